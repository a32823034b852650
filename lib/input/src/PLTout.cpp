#include "input/PLTout.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "utils90/listout.h"

namespace {

// Seconds on a monotonic clock; the coarse clock is read without a system
// call and is fine enough for the batch's time bound.
double monotonic_seconds() {
  timespec now{};
#ifdef CLOCK_MONOTONIC_COARSE
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
  clock_gettime(CLOCK_MONOTONIC, &now);
#endif
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

struct PlotFile {
  int fd = -1;
  bool tab = true;
  // Complete lines not yet written, followed by the started line.
  std::string text;
  size_t complete = 0;  // length of the complete lines at the front of `text`
  bool at_line_start = true;
  double last_write = 0.0;  // monotonic_seconds() of the last write
  int error = 0;            // errno of the first failed open, write or close
};

struct PlotState {
  std::array<PlotFile, PLT_MAX_HANDLE + 1> files;
};

PlotState& state() {
  static PlotState plot;
  return plot;
}

// Handles outside the range are a caller's fault; they are ignored rather
// than allowed to touch memory outside the table.
PlotFile* file(int handle) {
  if (handle < 1 || handle > PLT_MAX_HANDLE) return nullptr;
  return &state().files[static_cast<size_t>(handle)];
}

// A write that fails part-way (a full disk takes what fits, then refuses)
// leaves a cut line at the end of the file; a file that can be shortened is
// cut back to its last whole line.
void drop_cut_line(const PlotFile& f, std::string_view written) {
  const size_t whole = written.rfind('\n') + 1;  // 0 without a line end
  const off_t cut = static_cast<off_t>(written.size() - whole);
  if (cut == 0) return;
  const off_t end = ::lseek(f.fd, 0, SEEK_CUR);
  if (end < cut) return;  // no file position: a device or a pipe
  // Should the cut fail too, the write's failure is already kept.
  if (::ftruncate(f.fd, end - cut) != 0) return;
}

// Writes whole lines. After the first failure nothing more is written, so
// the file never gets a line after a gap; the failure stays for PLT_error.
void write_all(PlotFile& f, const char* data, size_t size) {
  size_t done = 0;
  while (done < size && f.fd >= 0 && f.error == 0) {
    const ssize_t written = ::write(f.fd, data + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      f.error = written < 0 ? errno : EIO;
      drop_cut_line(f, std::string_view(data, done));
      return;
    }
    done += static_cast<size_t>(written);
  }
}

// Hands the complete lines to the file; a started line stays.
void write_complete_lines(PlotFile& f) {
  if (f.complete == 0) return;
  write_all(f, f.text.data(), f.complete);
  f.text.erase(0, f.complete);
  f.complete = 0;
  f.last_write = monotonic_seconds();
}

void write_every_file() {
  for (PlotFile& f : state().files)
    if (f.fd >= 0) write_complete_lines(f);
}

// Lines gathered in memory reach the file when the process ends through
// exit(), and before a fork(), so that a child that ends through exit()
// does not write its parent's lines a second time. Registered after the
// state exists, so the exit hook runs before the state is destroyed.
void write_at_exit_and_fork() {
  static const bool registered = [] {
    state();
    const bool at_exit = std::atexit(write_every_file) == 0;
    const bool at_fork = pthread_atfork(write_every_file, nullptr, nullptr) == 0;
    return at_exit && at_fork;
  }();
  (void)registered;
}

// Ends the current line. A batch never grows past PLT_BATCH_BYTES: the
// lines gathered before are written first when this line would carry it
// past. A write of at most one page crosses at most one page boundary of
// the file, the only place where a kill can cut a write short, as a write of
// a single line might. The gathered lines are also written when the last
// write is long enough ago for someone watching the file; a file that
// cannot be written keeps nothing.
void end_line(PlotFile& f) {
  const size_t before = f.complete;
  f.text += '\n';
  f.at_line_start = true;
  if (f.fd < 0 || f.error != 0) {
    f.text.clear();
    f.complete = 0;
    return;
  }
  if (before > 0 && f.text.size() > PLT_BATCH_BYTES) {
    write_all(f, f.text.data(), before);
    f.text.erase(0, before);
    f.last_write = monotonic_seconds();
  }
  f.complete = f.text.size();
  if (f.complete >= PLT_BATCH_BYTES || monotonic_seconds() - f.last_write >= PLT_BATCH_SECONDS) {
    write_complete_lines(f);
  }
}

void end_started_line(PlotFile& f) {
  if (!f.at_line_start) end_line(f);
}

void separator(PlotFile& f) {
  if (!f.at_line_start) f.text += f.tab ? '\t' : ' ';
  f.at_line_start = false;
}

// `text` right-aligned in `width` characters, or its first `width`.
void append_right_aligned(std::string& out, std::string_view text, int width) {
  const size_t w = static_cast<size_t>(width);
  const size_t n = std::min(text.size(), w);
  const size_t at = out.size();
  out.resize(at + w, ' ');
  std::copy_n(text.data(), n, out.data() + at + (w - n));
}

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// What a field holds when its value is no number or does not fit: "000",
// cut to fields narrower than 3.
std::string_view not_a_number(int width) { return std::string_view("000").substr(0, static_cast<size_t>(width)); }

// A formatted number that holds anything but digits, blanks, signs, the
// decimal point and exponent letters becomes "000" (cut to short widths).
std::string cleaned(const std::string& text) {
  for (char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' ||
                         c == '.' || c == 'e' || c == 'E';
    if (!allowed) return std::string(not_a_number(static_cast<int>(std::min<size_t>(text.size(), 3))));
  }
  return text;
}

struct Notation {
  bool scientific;
  int decimals;
  int exponent_digits;
};

Notation notation(int width) {
  static constexpr std::array<Notation, 21> table = {{
      {false, 0, 0},  // unused
      {false, 0, 0}, {false, 0, 0}, {false, 0, 0}, {false, 0, 0},
      {false, 1, 0}, {false, 1, 0},
      {false, 2, 0}, {false, 2, 0},
      {true, 2, 2}, {true, 3, 2}, {true, 4, 2}, {true, 5, 2}, {true, 6, 2}, {true, 6, 2},
      {true, 6, 3}, {true, 7, 3}, {true, 8, 3}, {true, 9, 3}, {true, 10, 3}, {true, 10, 3},
  }};
  return table[static_cast<size_t>(width)];
}

// Room for any double in fixed point with 2 decimals (309 digits before the
// point) and for every scientific form.
using NumberBuffer = std::array<char, 400>;

// Fixed point with `decimals` decimals, at most `width` characters, in
// `buffer`. With 0 decimals the decimal point is kept ("300."). A leading
// zero is dropped before the field counts as too narrow.
std::string_view fixed_point(double value, int width, int decimals, NumberBuffer& buffer) {
  if (!std::isfinite(value)) return not_a_number(width);
  // to_chars rounds as printf's "%.*f" does, without its format parsing.
  char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size() - 1, value, std::chars_format::fixed,
                            decimals).ptr;
  if (decimals == 0) *end++ = '.';
  std::string_view text(buffer.data(), static_cast<size_t>(end - buffer.data()));
  const size_t w = static_cast<size_t>(width);
  if (text.size() > w) {
    if (text.starts_with("0.")) {
      text.remove_prefix(1);
    } else if (text.starts_with("-0.")) {
      buffer[1] = '-';
      text = std::string_view(buffer.data() + 1, text.size() - 1);
    }
  }
  return text.size() > w ? not_a_number(width) : text;
}

// A finite value in scientific notation, rounded to `decimals` decimals as
// printf's "%.*E" rounds (correctly, ties to even).
struct ScientificDigits {
  bool negative = false;
  std::array<char, 24> digits;  // 1 + decimals significant digits (written before use)
  int exponent = 0;
};

// "00" to "99", two characters each.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The N decimal digits of `value` (< 10^N), with leading zeros, into
// `out`, two at a time from the right, in 32-bit arithmetic; N fixed, so
// that the loop unrolls (a count known only at run time, or a division of
// 64 bits, costs several times more).
template <int N>
void write_digits_of(std::uint32_t value, char* out) {
  for (int k = N - 2; k >= 0; k -= 2) {
    const size_t pair = static_cast<size_t>(value % 100) * 2;
    value /= 100;
    out[k] = kDigitPairs[pair];
    out[k + 1] = kDigitPairs[pair + 1];
  }
  if constexpr (N % 2 == 1) out[0] = static_cast<char>('0' + value);
}

// The `count` (1 to 16) decimal digits of `value` (< 10^count).
void write_digits(unsigned long long value, int count, char* out) {
  constexpr unsigned long long kLow = 100000000;  // 10^8
  if (count > 9) {
    write_digits_of<8>(static_cast<std::uint32_t>(value % kLow), out + count - 8);
    value /= kLow;
    count -= 8;
  }
  const auto v = static_cast<std::uint32_t>(value);
  switch (count) {
    case 1: return write_digits_of<1>(v, out);
    case 2: return write_digits_of<2>(v, out);
    case 3: return write_digits_of<3>(v, out);
    case 4: return write_digits_of<4>(v, out);
    case 5: return write_digits_of<5>(v, out);
    case 6: return write_digits_of<6>(v, out);
    case 7: return write_digits_of<7>(v, out);
    case 8: return write_digits_of<8>(v, out);
    default: return write_digits_of<9>(v, out);
  }
}

// The exact digits: to_chars with a precision.
void exact_digits(double value, int decimals, ScientificDigits& d) {
  char text[64];
  char* const end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, decimals).ptr;
  const char* c = text;
  d.negative = *c == '-';
  if (d.negative) ++c;
  size_t k = 0;
  for (; *c != 'e'; ++c) {
    if (*c != '.') d.digits[k++] = *c;
  }
  std::from_chars(c + 1 + (c[1] == '+'), end, d.exponent);
}

// Powers of ten 1e-300 ... 1e300, correctly rounded (strtod).
const std::array<double, 601>& powers_of_ten() {
  static const std::array<double, 601> table = [] {
    std::array<double, 601> t{};
    for (int k = -300; k <= 300; ++k) t[static_cast<size_t>(k + 300)] = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    return t;
  }();
  return table;
}

// `value` rounded to `decimals` decimals in scientific notation by one
// product with a power of ten: m = |value| 10^(decimals - exponent) carries a
// relative error below 3 ulp, so rounding m to an integer gives the
// correctly rounded digits unless m lies within that error of a midpoint
// (or of the ends of its decade); those rare values, and magnitudes near
// the ends of the double range, take the exact digits.
void scientific_digits(double value, int decimals, ScientificDigits& d) {
  const double a = std::fabs(value);
  if (a == 0.0) {
    d.negative = std::signbit(value);
    d.exponent = 0;
    std::fill_n(d.digits.data(), decimals + 1, '0');
    return;
  }
  if (decimals > 13 || !(a > 1e-280 && a < 1e280)) {
    exact_digits(value, decimals, d);
    return;
  }
  const std::array<double, 601>& ten = powers_of_ten();
  // The decimal exponent from the binary one: floor(log10 a) or one less
  // (78913 / 2^18 is log10(2) to 1e-8; the shift rounds down).
  const int binary_exponent = static_cast<int>((std::bit_cast<unsigned long long>(a) >> 52) & 0x7ff) - 1023;
  int exponent = (binary_exponent * 78913) >> 18;
  if (a >= ten[static_cast<size_t>(exponent + 301)]) ++exponent;
  const double m = a * ten[static_cast<size_t>(decimals - exponent + 300)];
  const double low = ten[static_cast<size_t>(decimals + 300)], high = 10.0 * low;
  // m < 2^47: m + 0.5 is exact, and the ties never reach here; the signed
  // conversion is a single instruction.
  const double rounded = static_cast<double>(static_cast<long long>(m + 0.5));
  const double error = 8e-16 * m;
  if (!(m > low * (1.0 + 1e-15) && m < high * (1.0 - 1e-15)) || std::fabs(std::fabs(m - rounded) - 0.5) <= error) {
    exact_digits(value, decimals, d);
    return;
  }
  auto digits = static_cast<unsigned long long>(static_cast<long long>(rounded));
  if (rounded >= high) {  // 9.99...95 and above became 10.00...0
    digits /= 10;
    ++exponent;
  }
  write_digits(digits, decimals + 1, d.digits.data());
  d.negative = value < 0.0;
  d.exponent = exponent;
}

// Scientific notation with one digit before the point, `decimals` decimals
// and an exponent of exactly `exponent_digits` digits, at most `width`
// characters, in `buffer`.
std::string_view scientific(double value, int width, int decimals, int exponent_digits, NumberBuffer& buffer) {
  if (!std::isfinite(value)) return not_a_number(width);
  ScientificDigits d;
  scientific_digits(value, decimals, d);
  const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  if (magnitude >= (exponent_digits == 2 ? 100 : 1000)) return not_a_number(width);
  char* out = buffer.data();
  if (d.negative) *out++ = '-';
  *out++ = d.digits[0];
  if (decimals > 0) {
    *out++ = '.';
    out = std::copy_n(d.digits.data() + 1, decimals, out);
  }
  *out++ = 'E';
  *out++ = d.exponent < 0 ? '-' : '+';
  write_digits(static_cast<unsigned long long>(magnitude), exponent_digits, out);
  out += exponent_digits;
  const std::string_view text(buffer.data(), static_cast<size_t>(out - buffer.data()));
  return text.size() > static_cast<size_t>(width) ? not_a_number(width) : text;
}

// The text of `value` for a field of `width` (1-20), before alignment.
std::string_view real_text(double value, int width, NumberBuffer& buffer) {
  const Notation n = notation(width);
  return n.scientific ? scientific(value, width, n.decimals, n.exponent_digits, buffer)
                      : fixed_point(value, width, n.decimals, buffer);
}

bool is_field_width(int width) { return width >= 1 && width <= 20; }

void write_raw(PlotFile& f, std::string_view text) {
  for (char c : trim(text)) f.text += c == '~' ? ' ' : c;
}

}  // namespace

std::string PLT_format_real(double value, int width) {
  NumberBuffer buffer;
  std::string text;
  append_right_aligned(text, real_text(value, width, buffer), width);
  return text;
}

bool PLT_open(int handle, const std::string& name, bool append) {
  PlotFile* f = file(handle);
  if (!f) return false;
  if (f->fd >= 0) PLT_close(handle);
  write_at_exit_and_fork();
  const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  f->fd = ::open(name.c_str(), flags, 0644);
  f->error = f->fd < 0 ? errno : 0;
  f->tab = true;
  f->text.clear();
  f->complete = 0;
  f->at_line_start = true;
  // The first line is written at once: a file that cannot be written shows
  // so at its first line.
  f->last_write = -std::numeric_limits<double>::infinity();
  return f->fd >= 0;
}

void PLT_title(int handle, std::string_view text) {
  PlotFile* f = file(handle);
  if (!f) return;
  end_started_line(*f);
  f->text += "TITLE = \"";
  f->text += text;
  f->text += '"';
  end_line(*f);
}

void PLT_variables(int handle) {
  PlotFile* f = file(handle);
  if (!f) return;
  end_started_line(*f);
  f->text += "VARIABLES =";
  end_line(*f);
}

void PLT_text(int handle, std::string_view text, int width) {
  PlotFile* f = file(handle);
  if (!f) return;
  separator(*f);
  if (is_field_width(width)) {
    const size_t last = text.find_last_not_of(' ');
    append_right_aligned(f->text, last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1),
                         width);
  } else {
    write_raw(*f, text);
  }
}

void PLT_real(int handle, double value, int width) {
  PlotFile* f = file(handle);
  if (!f) return;
  separator(*f);
  if (is_field_width(width)) {
    NumberBuffer buffer;
    append_right_aligned(f->text, real_text(value, width, buffer), width);
  } else {
    write_raw(*f, cleaned(LIST_real_text(value)).substr(0, 30));
  }
}

void PLT_int(int handle, long long value, int width) {
  PlotFile* f = file(handle);
  if (!f) return;
  separator(*f);
  char buffer[24];
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  if (is_field_width(width)) {
    append_right_aligned(f->text, text.size() > static_cast<size_t>(width) ? not_a_number(width) : text, width);
  } else {
    write_raw(*f, text);
  }
}

void PLT_row(int handle) {
  PlotFile* f = file(handle);
  if (f) end_started_line(*f);
}

void PLT_zone(int handle, const PltZone& zone) {
  PlotFile* f = file(handle);
  if (!f) return;
  end_started_line(*f);
  std::string& line = f->text;
  line += "ZONE T=\"" + zone.title.value_or("zone1") + "\"";
  const std::pair<char, const std::optional<long long>*> counts[] = {
      {'I', &zone.I}, {'J', &zone.J}, {'K', &zone.K}, {'N', &zone.N}, {'E', &zone.E}};
  for (const auto& [letter, count] : counts) {
    if (!*count) continue;
    line += ", ";
    line += letter;
    line += '=';
    line += **count < 0 ? std::string(12, '#') : std::to_string(**count);
  }
  if (zone.ET) line += ", ET=" + *zone.ET;
  if (zone.F) line += ", F=" + *zone.F;
  if (zone.extra) line += "," + *zone.extra;
  end_line(*f);
}

void PLT_set_tab(int handle, bool on) {
  PlotFile* f = file(handle);
  if (f) f->tab = on;
}

void PLT_flush(int handle) {
  PlotFile* f = file(handle);
  if (f && f->fd >= 0) write_complete_lines(*f);
}

void PLT_close(int handle) {
  PlotFile* f = file(handle);
  if (!f || f->fd < 0) return;
  end_started_line(*f);
  write_complete_lines(*f);
  if (::close(f->fd) != 0 && f->error == 0) f->error = errno;
  f->fd = -1;
  f->text.clear();
}

int PLT_error(int handle) {
  const PlotFile* f = file(handle);
  return f ? f->error : EBADF;
}
