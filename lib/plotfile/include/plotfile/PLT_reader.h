// Plot-file reader: the table of a file written by the plot-file writer
// ("oska.plt"): title, column names and one row of numbers per record.
//
// Items are separated by tabs or blanks and may be padded with blanks. An
// item the writer could not format ("000" for a value that was not a finite
// number) reads as NaN. A last line without its line
// end (a file copied or cut while it was written) is left out and marked,
// since the writer ends every record with one write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PlotTable {
  std::string title;                       // text between the quotes of the TITLE line
  std::vector<std::string> names;          // column names, blanks removed
  std::vector<std::vector<double>> rows;   // one per record, names.size() values each
  bool cut_off = false;                    // an incomplete last line was left out

  // 0-based index of the column `name` (exact match), or -1.
  int column(std::string_view name) const;
};

// Items of a line, separated by runs of tabs and blanks (a CR counts as a
// blank).
std::vector<std::string_view> PLT_items(std::string_view line);

// Reads the file `path`. On failure returns false and sets `error` to a
// message that names the file and, for a bad line, its number.
bool PLT_read_file(const std::string& path, PlotTable& table, std::string& error);

// The same for the file's text; `path` only names it in messages.
bool PLT_read_text(std::string_view text, const std::string& path, PlotTable& table, std::string& error);

// A comma-separated table ("oska.csv"): a line of column names, then one
// row of numbers per line ("nan" reads as NaN). The title stays empty and
// the names are kept whole ("x_H2 [-]"). Errors as for the plot file.
bool PLT_read_csv_file(const std::string& path, PlotTable& table, std::string& error);
bool PLT_read_csv_text(std::string_view text, const std::string& path, PlotTable& table, std::string& error);
