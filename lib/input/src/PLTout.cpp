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
#include <utility>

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

// `text` right-aligned in the `width` characters at `out`, or its first
// `width`.
void place_right_aligned(std::string_view text, size_t width, char* out) {
  const size_t n = std::min(text.size(), width);
  std::fill_n(out, width - n, ' ');
  std::copy_n(text.data(), n, out + (width - n));
}

// Room for `size` more characters at the end of `out`, to be written.
char* grow(std::string& out, size_t size) {
  const size_t at = out.size();
  out.resize(at + size);
  return out.data() + at;
}

void append_right_aligned(std::string& out, std::string_view text, int width) {
  const size_t w = static_cast<size_t>(width);
  place_right_aligned(text, w, grow(out, w));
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

// The notation of each field width (index 1 to 20).
constexpr std::array<Notation, 21> kNotations = {{
    {false, 0, 0},  // unused
    {false, 0, 0}, {false, 0, 0}, {false, 0, 0}, {false, 0, 0},
    {false, 1, 0}, {false, 1, 0},
    {false, 2, 0}, {false, 2, 0},
    {true, 2, 2}, {true, 3, 2}, {true, 4, 2}, {true, 5, 2}, {true, 6, 2}, {true, 6, 2},
    {true, 6, 3}, {true, 7, 3}, {true, 8, 3}, {true, 9, 3}, {true, 10, 3}, {true, 10, 3},
}};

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

// The N (1 to 17) decimal digits of `value` (< 10^N): past 9 digits the
// last 8 are written apart, so each part stays in 32 bits.
template <int N>
void write_long_digits_of(std::uint64_t value, char* out) {
  if constexpr (N <= 9) {
    write_digits_of<N>(static_cast<std::uint32_t>(value), out);
  } else {
    constexpr std::uint64_t kLow = 100000000;  // 10^8
    write_digits_of<N - 8>(static_cast<std::uint32_t>(value / kLow), out);
    write_digits_of<8>(static_cast<std::uint32_t>(value % kLow), out + N - 8);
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

using PowersOfTen = std::array<double, 601>;

// Powers of ten 1e-300 ... 1e300, correctly rounded (strtod).
const PowersOfTen& powers_of_ten() {
  static const PowersOfTen table = [] {
    PowersOfTen t{};
    for (int k = -300; k <= 300; ++k) t[static_cast<size_t>(k + 300)] = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    return t;
  }();
  return table;
}

constexpr double exact_power_of_ten(int n) {
  double p = 1.0;
  for (int k = 0; k < n; ++k) p *= 10.0;
  return p;
}

// The 1 + D significant digits of `a` (> 0) rounded to D decimals, and its
// decimal exponent, by one product with a power of ten: m = a 10^(D -
// exponent) carries a relative error below 3 ulp, so rounding m to an
// integer gives the correctly rounded digits unless m lies within that
// error of a midpoint (or of the ends of its decade). False for those rare
// values, for magnitudes near the ends of the double range and for values
// that are no number: they take the exact digits.
template <int D>
bool rounded_digits(double a, const PowersOfTen& ten, std::uint64_t& digits, int& exponent) {
  static_assert(D <= 13, "m + 0.5 stays exact below 2^52");
  if (!(a > 1e-280 && a < 1e280)) return false;
  // The decimal exponent from the binary one: floor(log10 a) or one less
  // (78913 / 2^18 is log10(2) to 1e-8; the shift rounds down).
  const int binary_exponent = static_cast<int>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7ff) - 1023;
  int e = (binary_exponent * 78913) >> 18;
  if (a >= ten[static_cast<size_t>(e + 301)]) ++e;
  const double m = a * ten[static_cast<size_t>(D - e + 300)];
  constexpr double low = exact_power_of_ten(D), high = 10.0 * low;
  // m < 2^47: m + 0.5 is exact, and the ties never reach here; the signed
  // conversion is a single instruction.
  const double rounded = static_cast<double>(static_cast<long long>(m + 0.5));
  const double error = 8e-16 * m;
  if (!(m > low * (1.0 + 1e-15) && m < high * (1.0 - 1e-15)) || std::fabs(std::fabs(m - rounded) - 0.5) <= error) {
    return false;
  }
  digits = static_cast<std::uint64_t>(static_cast<long long>(rounded));
  if (rounded >= high) {  // 9.99...95 and above became 10.00...0
    digits /= 10;
    ++e;
  }
  exponent = e;
  return true;
}

// `value` in the W characters at `out`, right-aligned, in scientific
// notation with one digit before the point, D decimals and an exponent of
// exactly E digits, or "000" when the value is no number or its exponent
// needs more digits. The text always fits: W holds its sign too.
template <int W, int D, int E>
void scientific_field(double value, const PowersOfTen& ten, char* out) {
  constexpr int kLength = D + 4 + E;  // "d.dddE+ee" without a sign
  static_assert(kLength < W);
  const double a = std::fabs(value);
  char* const mantissa = out + (W - kLength);
  // The 1 + D digits go one place to the right, and the first moves in
  // front of the point afterwards.
  int exponent = 0;
  std::uint64_t digits = 0;
  if (a == 0.0) {
    std::fill_n(mantissa + 1, D + 1, '0');
  } else if (rounded_digits<D>(a, ten, digits, exponent)) {
    write_long_digits_of<D + 1>(digits, mantissa + 1);
  } else if (std::isfinite(a)) {
    ScientificDigits d;
    exact_digits(value, D, d);
    std::copy_n(d.digits.data(), D + 1, mantissa + 1);
    exponent = d.exponent;
  } else {
    return place_right_aligned(not_a_number(W), W, out);
  }
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= static_cast<int>(exact_power_of_ten(E))) return place_right_aligned(not_a_number(W), W, out);
  std::fill_n(out, W - kLength, ' ');
  if (std::signbit(value)) mantissa[-1] = '-';
  mantissa[0] = mantissa[1];
  mantissa[1] = '.';
  char* const tail = mantissa + D + 2;
  tail[0] = 'E';
  tail[1] = exponent < 0 ? '-' : '+';
  write_digits_of<E>(static_cast<std::uint32_t>(magnitude), tail + 2);
}

// `value` in fixed point with D decimals in the W characters at `out`,
// right-aligned.
template <int W, int D>
void fixed_field(double value, char* out) {
  NumberBuffer buffer;
  place_right_aligned(fixed_point(value, W, D, buffer), W, out);
}

// Writes `count` real fields of W characters from `out` on, with
// `separator` between them: the notation and its digit counts are fixed
// for each width, so that every field is formatted in place without
// choosing among them.
template <int W>
void real_fields(const double* values, size_t count, char separator, char* out) {
  constexpr Notation n = kNotations[W];
  const PowersOfTen& ten = powers_of_ten();
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) *out++ = separator;
    if constexpr (n.scientific) {
      scientific_field<W, n.decimals, n.exponent_digits>(values[k], ten, out);
    } else {
      fixed_field<W, n.decimals>(values[k], out);
    }
    out += W;
  }
}

using FieldWriter = void (*)(const double*, size_t, char, char*);

// real_fields of each width, at index width - 1.
template <size_t... K>
constexpr std::array<FieldWriter, sizeof...(K)> field_writers(std::index_sequence<K...>) {
  return {real_fields<static_cast<int>(K) + 1>...};
}
constexpr std::array<FieldWriter, 20> kFieldWriters = field_writers(std::make_index_sequence<20>{});

bool is_field_width(int width) { return width >= 1 && width <= 20; }

// Writes `count` real items of `width` (1-20) on the current line, in room
// made once.
void append_reals(PlotFile& f, const double* values, size_t count, int width) {
  if (count == 0) return;
  const char separator = f.tab ? '\t' : ' ';
  const bool leading = !f.at_line_start;
  char* out = grow(f.text, count * (static_cast<size_t>(width) + 1) - (leading ? 0 : 1));
  if (leading) *out++ = separator;
  f.at_line_start = false;
  kFieldWriters[static_cast<size_t>(width - 1)](values, count, separator, out);
}

void write_raw(PlotFile& f, std::string_view text) {
  for (char c : trim(text)) f.text += c == '~' ? ' ' : c;
}

}  // namespace

std::string PLT_format_real(double value, int width) {
  if (!is_field_width(width)) return {};
  std::string text(static_cast<size_t>(width), ' ');
  kFieldWriters[static_cast<size_t>(width - 1)](&value, 1, ' ', text.data());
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
  if (is_field_width(width)) {
    append_reals(*f, &value, 1, width);
  } else {
    separator(*f);
    write_raw(*f, cleaned(LIST_real_text(value)).substr(0, 30));
  }
}

void PLT_reals(int handle, std::span<const double> values, int width) {
  PlotFile* f = file(handle);
  if (!f) return;
  if (is_field_width(width)) {
    append_reals(*f, values.data(), values.size(), width);
  } else {
    for (double value : values) PLT_real(handle, value, width);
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
