// Species names of an imported mechanism: the file "species.map" that the
// importer writes beside oska.inp when it gave species native names that
// differ from the mechanism's own (names longer than 8 characters, or with
// characters the native files cannot hold).
//
// One pair a line, ORIGINAL NATIVE, separated by blanks or tabs; blank
// lines and lines that start with "#" are skipped. Names compare exactly.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The file name the importer writes and the readers look for.
inline constexpr const char* kSpeciesMapFile = "species.map";

struct SpeciesMapEntry {
  std::string original, native;
  int line = 0;  // line in the file
};

struct SpeciesMap {
  std::vector<SpeciesMapEntry> entries;  // in file order

  bool empty() const { return entries.empty(); }
  // The mechanism's own name of a native name, or the name itself.
  std::string original(std::string_view native) const;
  // The native name of an original name, or the name itself (so that
  // either name may be given).
  std::string native(std::string_view name) const;

  // Name to entry, both directions.
  std::map<std::string, size_t, std::less<>> by_original, by_native;
};

// Reads `path`. A file that does not exist gives an empty map. A line
// without exactly two names, or an original or native name given twice, is
// an error: false with a message that names the file and the line.
bool PLT_read_species_map(const std::string& path, SpeciesMap& map, std::string& error);
// The same for the file's text; `path` only names it in messages.
bool PLT_parse_species_map(std::string_view text, const std::string& path, SpeciesMap& map, std::string& error);

// The species map that lies beside the file `path` (in the same folder).
std::string PLT_species_map_beside(const std::string& path);

// A plot-file column name (a species, or "cg_", "c_s_" or "cov_" and a
// species) with the species' original name, and back: the column name of
// a species given by either name. Other names are returned as they are.
std::string PLT_column_original(const SpeciesMap& map, std::string_view column);
std::string PLT_column_native(const SpeciesMap& map, std::string_view column);

// Checks that every native name of the map is one of `names`; false with a
// message naming the file and the line of the first that is not.
bool PLT_check_species_map(const SpeciesMap& map, const std::vector<std::string>& names, const std::string& path,
                           std::string& error);
