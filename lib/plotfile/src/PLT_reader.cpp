#include "plotfile/PLT_reader.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Items of a comma-separated line, blanks around them removed.
std::vector<std::string_view> csv_items_of(std::string_view line) {
  std::vector<std::string_view> items;
  if (line.empty()) return items;
  for (size_t start = 0;;) {
    const size_t comma = line.find(',', start);
    std::string_view item = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!item.empty() && is_blank(item.front())) item.remove_prefix(1);
    while (!item.empty() && is_blank(item.back())) item.remove_suffix(1);
    items.push_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

bool read_number(std::string_view item, double& value) {
  // The plot writer's mark for a value that was not a finite number, and
  // the CSV writer's.
  if (item == "000" || item == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!item.empty() && item.front() == '+') item.remove_prefix(1);
  const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
  return ec == std::errc() && end == item.data() + item.size();
}

std::string at_line(const std::string& path, size_t number) { return path + ", line " + std::to_string(number) + ": "; }

// The complete lines of a text; a last line without its line end is left
// out and marked in the table.
std::vector<std::string_view> lines_of(std::string_view text, PlotTable& table) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      table.cut_off = true;  // no line end: an unfinished write
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);  // a copy with CR LF line ends
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The rows of lines[first..]: as many numbers each as the table has names.
bool read_rows(const std::vector<std::string_view>& lines, size_t first, const std::string& path, PlotTable& table,
               std::string& error, std::vector<std::string_view> (*split)(std::string_view)) {
  for (size_t n = first; n < lines.size(); ++n) {
    const std::vector<std::string_view> items = split(lines[n]);
    if (items.size() != table.names.size()) {
      error = at_line(path, n + 1) + std::to_string(items.size()) + " items where the header names " +
              std::to_string(table.names.size()) + " columns";
      return false;
    }
    std::vector<double>& row = table.rows.emplace_back(items.size());
    for (size_t k = 0; k < items.size(); ++k) {
      if (!read_number(items[k], row[k])) {
        error = at_line(path, n + 1) + "item " + std::to_string(k + 1) + " (\"" + std::string(items[k]) +
                "\") is not a number";
        return false;
      }
    }
  }
  return true;
}

// Reads the file `path` whole and hands its text to `reader`.
bool read_file_with(const std::string& path, PlotTable& table, std::string& error,
                    bool (*reader)(std::string_view, const std::string&, PlotTable&, std::string&)) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    table = PlotTable{};
    error = path + ": cannot be opened";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return reader(text.str(), path, table, error);
}

}  // namespace

// Items of a line, separated by runs of tabs and blanks.
std::vector<std::string_view> PLT_items(std::string_view line) {
  std::vector<std::string_view> items;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) items.push_back(line.substr(start, i - start));
  }
  return items;
}

bool PLT_read_text(std::string_view text, const std::string& path, PlotTable& table, std::string& error) {
  table = PlotTable{};
  const std::vector<std::string_view> lines = lines_of(text, table);
  const std::string_view title_prefix = "TITLE = \"";
  if (lines.empty() || !lines[0].starts_with(title_prefix) || !lines[0].ends_with("\"")) {
    error = at_line(path, 1) + "not a plot file (no TITLE line)";
    return false;
  }
  table.title = std::string(lines[0].substr(title_prefix.size(), lines[0].size() - title_prefix.size() - 1));
  if (lines.size() < 2 || PLT_items(lines[1]) != std::vector<std::string_view>{"VARIABLES", "="}) {
    error = at_line(path, 2) + "not a plot file (no VARIABLES line)";
    return false;
  }
  if (lines.size() < 3 || PLT_items(lines[2]).empty()) {
    error = at_line(path, 3) + "no column names";
    return false;
  }
  // Names are right-aligned between tabs and hold no blanks of their own.
  for (std::string_view name : PLT_items(lines[2])) table.names.emplace_back(name);
  return read_rows(lines, 3, path, table, error, PLT_items);
}

bool PLT_read_csv_text(std::string_view text, const std::string& path, PlotTable& table, std::string& error) {
  table = PlotTable{};
  const std::vector<std::string_view> lines = lines_of(text, table);
  if (lines.empty() || csv_items_of(lines[0]).empty()) {
    error = at_line(path, 1) + "no column names";
    return false;
  }
  for (std::string_view name : csv_items_of(lines[0])) table.names.emplace_back(name);
  return read_rows(lines, 1, path, table, error, csv_items_of);
}

int PlotTable::column(std::string_view name) const {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

bool PLT_read_file(const std::string& path, PlotTable& table, std::string& error) {
  return read_file_with(path, table, error, PLT_read_text);
}

bool PLT_read_csv_file(const std::string& path, PlotTable& table, std::string& error) {
  return read_file_with(path, table, error, PLT_read_csv_text);
}
