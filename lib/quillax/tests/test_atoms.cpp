/*
 * Tests the atom table: symbols by index, weights by symbol, redefinition, unknown symbols, the
 * exit on too many atoms, and the <ATOMS> section of species input. Each test starts from the
 * built-in entries 0 to 111. ATOMS_add appends from index 112 and blanks any earlier slot with the
 * same symbol. ATOMS_weight prints a message for an unknown symbol and raises the thermo
 * condition.
 */
#include "quillax/atoms.h"

#include <unistd.h>

#include "registry_test_support.h"

using AtomsTest = SpeciesTest;

TEST_F(AtomsTest, BuiltInTableHoldsSinglePrecisionWeights) {
  struct Case {
    int index;
    const char* symbol;
    float weight;
  };
  // Symbols are two characters padded with a blank. Weights are compared with EXPECT_EQ as floats,
  // so each must equal the single-precision constant exactly.
  const Case cases[] = {{0, "e ", 0.0f},      {1, "H ", 1.00797f}, {6, "C ", 12.011f}, {78, "Pt", 195.08f},
                        {105, "Ha", 262.0f}, {110, "D ", 2.014f}, {111, "T ", 3.016f}};
  for (const auto& c : cases) {
    EXPECT_EQ(ATOMS_symbol(c.index), c.symbol);
    EXPECT_EQ(ATOMS_weight(c.symbol), c.weight) << c.symbol;
  }
  // Slot 112, the first after the built-in entries, is blank until an atom is added.
  EXPECT_EQ(ATOMS_symbol(112), "  ");
  EXPECT_EQ(ATOMS_weight("pt"), 195.08f);  // case-insensitive
  EXPECT_EQ(ATOMS_weight("Pt "), 195.08f);
}

TEST_F(AtomsTest, RedefinitionBlanksOldEntryAndAppends) {
  // "O" already sits at index 8, so that slot is blanked and the new entry goes to 112.
  ATOMS_add("O", 16.0);
  EXPECT_EQ(ATOMS_symbol(8), "  ");
  EXPECT_EQ(ATOMS_symbol(112), "O ");
  EXPECT_EQ(ATOMS_weight("o"), 16.0f);
  ATOMS_add("Xx", 0.1);
  EXPECT_EQ(ATOMS_weight("XX"), 0.1f);  // rounded to single precision
}

TEST_F(AtomsTest, UnknownAtomReportsAndRaisesThermo) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(ATOMS_weight("Qq"), 0.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: Atom Qq is unknow\n        Check species composition in file thermdata\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_THERMO()));
}

TEST_F(AtomsTest, FortiethNewAtomEndsTheRun) {
  // The 39 new atoms fill 112 to 150. The last, i = 38, gives 'a'+12 and 'A'+1, which is "mB".
  // dup2 sends stdout to stderr so the death test can match the message.
  for (int i = 0; i < 39; ++i) ATOMS_add(std::string(1, 'a' + i % 26) + std::string(1, 'A' + i / 26), 1.0);
  EXPECT_EQ(ATOMS_symbol(150), "mB");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        ATOMS_add("Zz", 1.0);
      },
      testing::ExitedWithCode(1), "ERROR: More than          150  atoms defined");
}

TEST_F(SpeciesInputTest, AtomsSectionMustPrecedeTheSpeciesUsingThem) {
  write_file("thermdata", [] {
    std::string text;
    for (const auto& line : therm_record("HX", "H   1Xx  1")) text += line + "\n";
    return text;
  }());
  write_file("moldata", "HX       1     3.000      38.0      2.92       0.0      0.79     280.0\n");
  // A weight followed by "[g/mol]" is still read as 3. Masses are in kg/mol: H 1.00797 plus Xx
  // 2.0, each times 0.001.
  read_species("<SPECIES> <ATOMS> Xx 2.0 Yy 3 [g/mol] Zz </ATOMS> <GASPHASE> HX </GASPHASE> </SPECIES>");
  EXPECT_EQ(ATOMS_weight("Yy"), 3.0f);
  EXPECT_DOUBLE_EQ(QXS_molar_mass(1), static_cast<double>(1.00797f) * 0.001 + 0.002);
  // Xx took 112 and Yy 113, so 114 would have been Zz.
  EXPECT_EQ(ATOMS_symbol(114), "  ");  // Zz without a weight defines nothing

  restart();
  testing::internal::CaptureStdout();
  // Here <GASPHASE> comes first, so HX is read while Xx is still unknown.
  read_species("<SPECIES> <GASPHASE> HX </GASPHASE> <ATOMS> Xx 2.0 </ATOMS> </SPECIES>");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Atom Xx is unknow"), std::string::npos);
  EXPECT_TRUE(COND_caught(QXS_ERR_THERMO()));
}
