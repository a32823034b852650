// The species map of an imported mechanism: pairs, comments, either name,
// plot-file column names, and every malformed line named with its number.
#include <gtest/gtest.h>

#include "plotfile/PLT_name_map.h"

TEST(SpeciesMap, PairsCommentsAndEitherName) {
  SpeciesMap map;
  std::string error;
  ASSERT_TRUE(PLT_parse_species_map("# written by oska-import\n\nC6H5CH2OH C6H5CH2O\r\n\t(Parens)   Parens  \n"
                                    "  # indented comment\nplus+ plus",
                                    "species.map", map, error))
      << error;
  ASSERT_EQ(map.entries.size(), 3u);
  EXPECT_EQ(map.entries[1].line, 4);
  EXPECT_EQ(map.original("Parens"), "(Parens)");
  EXPECT_EQ(map.original("H2"), "H2");
  EXPECT_EQ(map.native("(Parens)"), "Parens");
  EXPECT_EQ(map.native("Parens"), "Parens");
  EXPECT_EQ(map.native("H2"), "H2");
  // Plot-file columns: amounts, wall concentrations and coverages.
  const std::pair<const char*, const char*> columns[] = {
      {"C6H5CH2O", "C6H5CH2OH"}, {"cg_plus", "cg_plus+"}, {"c_s_plus", "c_s_plus+"},
      {"cov_Parens", "cov_(Parens)"}, {"mass", "mass"}, {"x_plus", "x_plus"}};
  for (const auto& [native, original] : columns) {
    EXPECT_EQ(PLT_column_original(map, native), original);
    if (std::string(native) != "x_plus") {
      EXPECT_EQ(PLT_column_native(map, original), native);
    }
    EXPECT_EQ(PLT_column_native(map, native), native);
  }
  EXPECT_TRUE(PLT_check_species_map(map, {"H2", "C6H5CH2O", "Parens", "plus"}, "species.map", error));
  EXPECT_FALSE(PLT_check_species_map(map, {"H2", "C6H5CH2O", "plus"}, "run/species.map", error));
  EXPECT_EQ(error, "run/species.map line 4: native name Parens (of (Parens)) is no species of the run");
}

TEST(SpeciesMap, MalformedLinesNameFileAndLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"A1 B1\nlonely\n", "m line 2: a line needs two names, ORIGINAL NATIVE, not 1 (lonely)"},
      {"A1 B1 C1\n", "m line 1: a line needs two names, ORIGINAL NATIVE, not 3 (A1 ...)"},
      {"A1 B1\n#\nA1 B2\n", "m line 3: original name A1 given twice (first on line 1)"},
      {"A1 B1\nA2 B1\n", "m line 2: native name B1 given twice (first on line 1)"},
      {"A1 B1\nB1 C1\n", "m line 2: name B1 is the original name on line 2 and the native name on line 1"},
  };
  for (const auto& [text, message] : cases) {
    SpeciesMap map;
    std::string error;
    EXPECT_FALSE(PLT_parse_species_map(text, "m", map, error)) << text;
    EXPECT_EQ(error, message);
  }
  // No file: no renamings.
  SpeciesMap map;
  std::string error;
  EXPECT_TRUE(PLT_read_species_map("/nonexistent/species.map", map, error));
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(PLT_species_map_beside("run/oska.plt"), "run/species.map");
}
