// Plot-file writer: text tables for plotting programs.
//
// A file holds a title line, a "VARIABLES =" line, a line of variable names
// and one line per record. Items are written one at a time, separated by a
// tab (or a blank), right-aligned in a fixed width when one is given. Lines
// end only through PLT_row, PLT_title, PLT_variables, PLT_zone and PLT_close.
//
// Lines are assembled in memory and only complete lines are handed to the
// file. The first line after the open is written at once; later complete
// lines are gathered and written together, at most PLT_BATCH_BYTES (a page)
// in one write unless a single line is longer: before a line would carry
// the batch past that size, when a line ends PLT_BATCH_SECONDS or more after
// the last write, on PLT_flush, on PLT_close, when the process ends through
// exit(), and before a fork(). A process killed by a signal loses the lines
// gathered since the last write. The kernel may cut a write short at a page
// boundary of the file when a kill arrives in the middle of it; a write of
// at most a page crosses at most one such boundary, as a single line may.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Handles run from 1 to PLT_MAX_HANDLE; the handle is the file's channel number.
inline constexpr int PLT_MAX_HANDLE = 104;

// Bounds of a batch of complete lines kept in memory: its size in bytes and
// the wall time since the last write.
inline constexpr size_t PLT_BATCH_BYTES = 4096;
inline constexpr double PLT_BATCH_SECONDS = 0.1;

// Opens `name` for writing: created or truncated, or continued at its end
// when `append` is true. The separator becomes a tab. False when the file
// cannot be opened.
bool PLT_open(int handle, const std::string& name, bool append = false);

// Ends a started line, writes TITLE = "text" and ends the line.
void PLT_title(int handle, std::string_view text);

// Ends a started line, writes "VARIABLES =" and ends the line.
void PLT_variables(int handle);

// A text item: with 1 <= width <= 20 right-aligned in `width` characters
// (cut to its first `width` characters); otherwise raw (leading and trailing
// blanks dropped, '~' written as a blank).
void PLT_text(int handle, std::string_view text, int width = 0);

// A real item in the notation that belongs to `width` (1-20), or in free
// form without a width. A text that is not a number (overflow, NaN, Inf)
// is written as "000".
void PLT_real(int handle, double value, int width = 0);

// The items of PLT_real for each of `values` in turn, written together:
// with a width the line grows once and each field is formatted in place.
void PLT_reals(int handle, std::span<const double> values, int width = 0);

// An integer item, right-aligned in `width` (1-20) or in free form.
void PLT_int(int handle, long long value, int width = 0);

// Ends the current line if something has been written on it.
void PLT_row(int handle);

// Attributes of a ZONE line; absent ones are not written.
struct PltZone {
  std::optional<std::string> title;
  std::optional<long long> I, J, K, N, E;
  std::optional<std::string> ET, F, extra;
};
void PLT_zone(int handle, const PltZone& zone = {});

// Separator between items: tab when `on`, blank otherwise.
void PLT_set_tab(int handle, bool on);

// Writes every complete line gathered so far; a started line stays in
// memory until it ends.
void PLT_flush(int handle);

// Ends a started line, writes the gathered lines and closes the file.
void PLT_close(int handle);

// The errno of the first failed open, write or close of the file since it
// was last opened (kept after PLT_close), 0 when all went well. After a
// failure nothing more is written to the file, and a regular file is cut
// back to its last whole line. A failed write shows after the call that
// wrote the batch: the line end that sent it, PLT_flush or PLT_close.
int PLT_error(int handle);

// The formatted text of `value` for `width` (1-20) after cleaning, as it is
// written into the file; empty for other widths.
std::string PLT_format_real(double value, int width);
