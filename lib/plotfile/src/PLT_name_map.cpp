#include "plotfile/PLT_name_map.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "plotfile/PLT_reader.h"

namespace {

std::string at_line(const std::string& path, int number) { return path + " line " + std::to_string(number) + ": "; }

}  // namespace

std::string SpeciesMap::original(std::string_view native) const {
  const auto it = by_native.find(native);
  return it == by_native.end() ? std::string(native) : entries[it->second].original;
}

std::string SpeciesMap::native(std::string_view name) const {
  const auto it = by_original.find(name);
  return it == by_original.end() ? std::string(name) : entries[it->second].native;
}

bool PLT_parse_species_map(std::string_view text, const std::string& path, SpeciesMap& map, std::string& error) {
  map = SpeciesMap{};
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    const auto names = PLT_items(line);
    if (names.empty() || names[0].front() == '#') continue;
    if (names.size() != 2) {
      error = at_line(path, number) + "a line needs two names, ORIGINAL NATIVE, not " + std::to_string(names.size()) +
              " (" + std::string(names[0]) + (names.size() > 1 ? " ...)" : ")");
      return false;
    }
    const SpeciesMapEntry entry{std::string(names[0]), std::string(names[1]), number};
    const size_t index = map.entries.size();
    for (const auto& [table, name, what] : {std::tuple{&map.by_original, &entry.original, "original name "},
                                            std::tuple{&map.by_native, &entry.native, "native name "}}) {
      const auto [it, added] = table->emplace(*name, index);
      if (!added) {
        error = at_line(path, number) + what + *name + " given twice (first on line " +
                std::to_string(map.entries[it->second].line) + ")";
        return false;
      }
    }
    map.entries.push_back(entry);
  }
  // A name that is one species' original and another's native name would
  // make "either name" ambiguous.
  for (const SpeciesMapEntry& e : map.entries) {
    const auto it = map.by_native.find(e.original);
    if (it != map.by_native.end() && it->second != map.by_original.at(e.original)) {
      const SpeciesMapEntry& other = map.entries[it->second];
      error = at_line(path, std::max(e.line, other.line)) + "name " + e.original + " is the original name on line " +
              std::to_string(e.line) + " and the native name on line " + std::to_string(other.line);
      return false;
    }
  }
  return true;
}

bool PLT_read_species_map(const std::string& path, SpeciesMap& map, std::string& error) {
  map = SpeciesMap{};
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be opened";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return PLT_parse_species_map(text.str(), path, map, error);
}

std::string PLT_species_map_beside(const std::string& path) {
  return (std::filesystem::path(path).parent_path() / kSpeciesMapFile).string();
}

namespace {

// The column's species prefix ("" for an amount column).
std::string_view prefix_of(std::string_view column) {
  for (std::string_view prefix : {"cg_", "c_s_", "cov_"})
    if (column.starts_with(prefix)) return prefix;
  return "";
}

}  // namespace

std::string PLT_column_original(const SpeciesMap& map, std::string_view column) {
  const std::string_view prefix = prefix_of(column);
  return std::string(prefix) + map.original(column.substr(prefix.size()));
}

std::string PLT_column_native(const SpeciesMap& map, std::string_view column) {
  if (map.by_original.count(column)) return map.native(column);
  const std::string_view prefix = prefix_of(column);
  return std::string(prefix) + map.native(column.substr(prefix.size()));
}

bool PLT_check_species_map(const SpeciesMap& map, const std::vector<std::string>& names, const std::string& path,
                           std::string& error) {
  for (const SpeciesMapEntry& e : map.entries) {
    if (std::find(names.begin(), names.end(), e.native) == names.end()) {
      error = at_line(path, e.line) + "native name " + e.native + " (of " + e.original + ") is no species of the run";
      return false;
    }
  }
  return true;
}
