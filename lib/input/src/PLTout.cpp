#include "input/PLTout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "utils90/listout.h"

namespace {

struct PlotFile {
  int fd = -1;
  bool tab = true;
  std::string line;  // current line, not yet written
  bool at_line_start = true;
  int error = 0;     // errno of the first failed open, write or close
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

// After the first failure nothing more is written, so the file never gets a
// line after a gap; the failure stays for PLT_error.
void write_all(PlotFile& f, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0 && f.fd >= 0 && f.error == 0) {
    const ssize_t written = ::write(f.fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      f.error = written < 0 ? errno : EIO;
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

// Hands the current line, with its line end, to the file in one write.
void end_line(PlotFile& f) {
  f.line += '\n';
  write_all(f, f.line);
  f.line.clear();
  f.at_line_start = true;
}

void end_started_line(PlotFile& f) {
  if (!f.at_line_start) end_line(f);
}

void separator(PlotFile& f) {
  if (!f.at_line_start) f.line += f.tab ? '\t' : ' ';
  f.at_line_start = false;
}

std::string right_aligned(std::string_view text, int width) {
  const size_t w = static_cast<size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(w - text.size(), ' ') + std::string(text);
}

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// A formatted number that holds anything but digits, blanks, signs, the
// decimal point and exponent letters becomes "000" (cut to short widths).
std::string cleaned(const std::string& text) {
  for (char c : text) {
    const bool allowed = (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' ||
                         c == '.' || c == 'e' || c == 'E';
    if (!allowed) return text.size() < 4 ? std::string("000").substr(0, text.size()) : "000";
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

std::string overflow(int width) { return std::string(static_cast<size_t>(width), '*'); }

// Fixed point with `decimals` decimals in `width` characters; a field that
// is too narrow is filled with asterisks. With 0 decimals the decimal point
// is kept ("300.").
std::string fixed_point(double value, int width, int decimals) {
  if (!std::isfinite(value)) return right_aligned(std::isnan(value) ? "NaN" : "Inf", width);
  // to_chars rounds as printf's "%.*f" does, without its format parsing.
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
  std::string text(buffer, end);
  if (decimals == 0) text += '.';
  if (static_cast<int>(text.size()) > width) {
    // A leading zero is dropped before the field counts as too narrow.
    if (text.rfind("0.", 0) == 0) text.erase(0, 1);
    else if (text.rfind("-0.", 0) == 0) text.erase(1, 1);
  }
  if (static_cast<int>(text.size()) > width) return overflow(width);
  return right_aligned(text, width);
}

// Scientific notation with one digit before the point, `decimals` decimals
// and an exponent of exactly `exponent_digits` digits.
std::string scientific(double value, int width, int decimals, int exponent_digits) {
  if (!std::isfinite(value)) return right_aligned(std::isnan(value) ? "NaN" : "Inf", width);
  // to_chars rounds as printf's "%.*E" does ("d.ddde-05"); the exponent is
  // then written with exactly `exponent_digits` digits.
  char buffer[64];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, decimals).ptr;
  char* e = std::find(buffer, end, 'e');
  int exponent = 0;
  std::from_chars(e + 2, end, exponent);
  const int limit = exponent_digits == 2 ? 100 : 1000;
  if (exponent >= limit) return overflow(width);
  std::string text(buffer, e);
  text += 'E';
  text += e[1];
  if (exponent_digits == 3) text += static_cast<char>('0' + exponent / 100);
  text += static_cast<char>('0' + exponent / 10 % 10);
  text += static_cast<char>('0' + exponent % 10);
  if (static_cast<int>(text.size()) > width) return overflow(width);
  return right_aligned(text, width);
}

void write_raw(PlotFile& f, std::string_view text) {
  for (char c : trim(text)) f.line += c == '~' ? ' ' : c;
}

}  // namespace

std::string PLT_format_real(double value, int width) {
  const Notation n = notation(width);
  return right_aligned(cleaned(n.scientific ? scientific(value, width, n.decimals, n.exponent_digits)
                                            : fixed_point(value, width, n.decimals)),
                       width);
}

bool PLT_open(int handle, const std::string& name, bool append) {
  PlotFile* f = file(handle);
  if (!f) return false;
  if (f->fd >= 0) PLT_close(handle);
  const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  f->fd = ::open(name.c_str(), flags, 0644);
  f->error = f->fd < 0 ? errno : 0;
  f->tab = true;
  f->line.clear();
  f->at_line_start = true;
  return f->fd >= 0;
}

void PLT_title(int handle, std::string_view text) {
  PlotFile* f = file(handle);
  if (!f) return;
  end_started_line(*f);
  f->line = "TITLE = \"";
  f->line += text;
  f->line += '"';
  end_line(*f);
}

void PLT_variables(int handle) {
  PlotFile* f = file(handle);
  if (!f) return;
  end_started_line(*f);
  f->line = "VARIABLES =";
  end_line(*f);
}

void PLT_text(int handle, std::string_view text, int width) {
  PlotFile* f = file(handle);
  if (!f) return;
  separator(*f);
  if (width >= 1 && width <= 20) {
    const size_t last = text.find_last_not_of(' ');
    f->line += right_aligned(last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1), width);
  } else {
    write_raw(*f, text);
  }
}

void PLT_real(int handle, double value, int width) {
  PlotFile* f = file(handle);
  if (!f) return;
  separator(*f);
  if (width >= 1 && width <= 20) {
    f->line += PLT_format_real(value, width);
  } else {
    write_raw(*f, cleaned(LIST_real_text(value)).substr(0, 30));
  }
}

void PLT_int(int handle, long long value, int width) {
  PlotFile* f = file(handle);
  if (!f) return;
  separator(*f);
  const std::string text = std::to_string(value);
  if (width >= 1 && width <= 20) {
    f->line += right_aligned(static_cast<int>(text.size()) > width ? cleaned(overflow(width)) : text, width);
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
  f->line = "ZONE T=\"" + zone.title.value_or("zone1") + "\"";
  const std::pair<char, const std::optional<long long>*> counts[] = {
      {'I', &zone.I}, {'J', &zone.J}, {'K', &zone.K}, {'N', &zone.N}, {'E', &zone.E}};
  for (const auto& [letter, count] : counts) {
    if (!*count) continue;
    f->line += ", ";
    f->line += letter;
    f->line += '=';
    f->line += **count < 0 ? std::string(12, '#') : std::to_string(**count);
  }
  if (zone.ET) f->line += ", ET=" + *zone.ET;
  if (zone.F) f->line += ", F=" + *zone.F;
  if (zone.extra) f->line += "," + *zone.extra;
  end_line(*f);
}

void PLT_set_tab(int handle, bool on) {
  PlotFile* f = file(handle);
  if (f) f->tab = on;
}

void PLT_close(int handle) {
  PlotFile* f = file(handle);
  if (!f || f->fd < 0) return;
  end_started_line(*f);
  if (::close(f->fd) != 0 && f->error == 0) f->error = errno;
  f->fd = -1;
}

int PLT_error(int handle) {
  const PlotFile* f = file(handle);
  return f ? f->error : EBADF;
}
