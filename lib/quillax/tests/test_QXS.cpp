/*
 * Tests the species registry: capacity defaults and their sum, the full-registry error,
 * 8-character exact names, and third bodies registered on lookup. It also covers standard
 * concentration by type, element and site balance checks through QXS_balance, and reading
 * <SPECIES> input. Errors are printed to stdout, which the tests capture. They also raise
 * condition objects, checked with COND_caught or COND_is_raised. Structural input errors end the
 * process with code 1.
 */
#include "quillax/QXS.h"

#include "quillax/QXSG.h"
#include "quillax/QXSM.h"
#include "quillax/QXSS.h"
#include "quillax/QXSL.h"
#include "registry_test_support.h"

using RegistryTest = SpeciesTest;

TEST_F(RegistryTest, CapacityDefaultsAndParameterSum) {
  const QXS_Capacities c = QXS_capacities();
  EXPECT_EQ(c.gas, 50);
  EXPECT_EQ(c.surface, 50);
  EXPECT_EQ(c.third_body, 10);
  EXPECT_EQ(c.surface_types, 3);
  // By default the species capacity is 50, not the sum of the other capacities.
  EXPECT_EQ(c.species, 50);
  EXPECT_EQ(c.liquid, 50);
  // Once set, species is gas + surface + third body: 50 + 50 + 10 = 110. The surface-type count is
  // not added.
  QXS_set_capacities(50, 50, 10, 3);  // an empty <PARAMETERS> section
  EXPECT_EQ(QXS_capacities().species, 110);
}

TEST_F(RegistryTest, RegistryFullReportsAndRejects) {
  QXS_set_capacities(1, 1, 0, 1);  // QXSMAX 2
  // Init follows the capacity change, so the registry starts empty with room for 1 + 1 + 0 = 2
  // species.
  QXS_init();
  EXPECT_EQ(QXS_register("A", 1, QXS_TYPE_GAS).index, 1);
  EXPECT_EQ(QXS_register("B", 1, QXS_TYPE_SURFACE).index, 2);
  // Registering a known name again returns its old index with found set. The new type is ignored,
  // since A stays a gas.
  const QXS_Registered again = QXS_register("A", 7, QXS_TYPE_LIQUID);
  EXPECT_TRUE(again.found);
  EXPECT_EQ(again.index, 1);
  EXPECT_EQ(QXS_type(1), QXS_TYPE_GAS);
  testing::internal::CaptureStdout();
  // The overflowing registration returns index 0, and the count stays at the capacity.
  const QXS_Registered full = QXS_register("C", 1, QXS_TYPE_GAS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: more than            2  species defined\n increase QXSMAX in <PARAMETERS>\n");
  EXPECT_EQ(full.index, 0);
  EXPECT_EQ(QXS_count(), 2);
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
}

TEST_F(RegistryTest, NamesAreEightCharactersComparedExactly) {
  // Names are cut to 8 characters on both registration and lookup, and the lookup is
  // case-sensitive.
  QXS_register("ABCDEFGHIJ", 1, QXS_TYPE_GAS);
  EXPECT_EQ(QXS_name(1), "ABCDEFGH");
  EXPECT_EQ(QXS_find("ABCDEFGHXX"), 1);  // cut to 8 characters
  EXPECT_EQ(QXS_find("abcdefgh"), -1);
  // Indices outside 1..count give a dashed name and a blank symbol.
  EXPECT_EQ(QXS_name(0), "--------");
  EXPECT_EQ(QXS_name(2), "--------");
  EXPECT_EQ(QXS_symbol(0), "        ");
  EXPECT_TRUE(QXS_is_dummy(1));  // registered without data
  EXPECT_EQ(QXS_molar_mass(1), 0.0);
}

TEST_F(RegistryTest, IndexRegistersThirdBodiesOnTheSpot) {
  // An unknown third-body name is registered on lookup, and repeated lookups return the same
  // index.
  const int m = QXS_index("M");
  EXPECT_GT(m, 0);
  EXPECT_TRUE(QXS_is_third_body(m));
  EXPECT_EQ(QXS_index("M"), m);
  EXPECT_EQ(QXS_index("M1"), m + 1);
  EXPECT_EQ(QXSM_count(), 2);
  testing::internal::CaptureStdout();
  // The lowercase name is not registered. It returns 0 with an error.
  EXPECT_EQ(QXS_index("m1"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: species m1 unknown\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
}

TEST_F(RegistryTest, StandardConcentrationAndDimensionByType) {
  const int g = QXS_register("G", 1, QXS_TYPE_GAS).index;
  const int m = QXS_register("M", 1, QXS_TYPE_THIRD_BODY).index;
  // c0 = P / (R T), about 40.6 mol/m3 at 300 K. Third bodies use the gas value and dimension.
  EXPECT_DOUBLE_EQ(QXS_c0(g, 300.0), 101325.0 / (8.314459861448581 * 300.0));
  EXPECT_EQ(QXS_c0(m, 300.0), QXS_c0(g, 300.0));
  EXPECT_EQ(QXS_ConcDimension(g), 3);
  EXPECT_EQ(QXS_ConcDimension(m), 3);

  // Type 5 is none of the known types, so both queries print an error and return zero.
  const int bad = QXS_register("BAD", 1, 5).index;
  testing::internal::CaptureStdout();
  EXPECT_EQ(QXS_c0(bad, 300.0), 0.0);
  EXPECT_EQ(QXS_ConcDimension(bad), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: QXS_c0 - wrong type\n ERROR: QXS_ConcDimension - wrong type\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
}

class BalanceTest : public SpeciesTest {
 protected:
  void SetUp() override {
    SpeciesTest::SetUp();
    load_data_set("pt-ch4");
    QXSG_add("H2");
    QXSG_add("O2");
    QXSG_add("H2O");
    QXSS_define_type(1, "PT", 2.7063e-5);
    QXSS_add("PT(S)", 1, 1);
    QXSS_add("H(S)", 1, 1);
    // Resets the data condition raised while the fixture was set up, so each test sees only its
    // own conditions.
    COND_reset(QXS_ERR_MOLDATA());
  }
};

TEST_F(BalanceTest, BalancedEquationRaisesNothing) {
  QXS_balance b;
  b.reset();
  // Coefficients are negative for reactants: 2 H2 + O2 -> 2 H2O sums to zero in each element.
  b.add_int(QXS_find("H2"), -2);
  b.add_int(QXS_find("O2"), -1);
  b.add(QXS_find("H2O"), 2.0);
  testing::internal::CaptureStdout();
  b.check();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(COND_is_raised(QXS_ERR_MECHANISM()));

  // Third bodies and unknown index 0 never enter a balance.
  b.add(QXS_index("M"), 3.0);
  b.add(0, 1.0);
  // The element sums stay zero after the third body and index 0 are added.
  for (int j = 1; j <= QXS_ATOMMAX; ++j) EXPECT_EQ(b.element_sum(j), 0.0);
}

TEST_F(BalanceTest, EveryImbalanceIsReported) {
  QXS_balance b;
  b.reset();
  // H: -2 + 1 = -1, and O: 0 + 2 = 2. Each unbalanced element gets its own three-line report.
  b.add(QXS_find("H2"), -1.0);  // H2 + PT(S) -> H(S) + O2: one H short, two O over
  b.add(QXS_find("PT(S)"), -1.0);
  b.add(QXS_find("H(S)"), 1.0);
  b.add(QXS_find("O2"), 1.0);
  testing::internal::CaptureStdout();
  b.check();
  const std::string slot_h = QXS_atom_type(1), slot_o = QXS_atom_type(2);
  EXPECT_EQ(slot_h, "H ");
  EXPECT_EQ(slot_o, "O ");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: Reaction equation not balanced in species H \n"
            " Difference is  -1.000000\n"
            " Check equation and species information in thermodynamic database\n"
            " ERROR: Reaction equation not balanced in species O \n"
            " Difference is   2.000000\n"
            " Check equation and species information in thermodynamic database\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_MECHANISM()));
}

TEST_F(BalanceTest, SiteCountIsTruncatedAfterEachAddition) {
  QXS_balance b;
  b.reset();
  // Each addition is truncated before it is summed. 0.5 gives 0, then 1 + 1 gives 2, whereas the
  // element sum for Pt keeps the 2.5.
  b.add(QXS_find("PT(S)"), 0.5);
  EXPECT_EQ(b.site_count(), 0);
  b.add(QXS_find("PT(S)"), 1.0);
  b.add(QXS_find("PT(S)"), 1.0);
  EXPECT_EQ(b.site_count(), 2);
  testing::internal::CaptureStdout();
  b.check();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: Reaction equation not balanced in species Pt\n"
            " Difference is   2.500000\n"
            " Check equation and species information in thermodynamic database\n"
            " ERROR: Reaction equation not balanced in number of surface sites.\n"
            " Difference is            2\n"
            " Check equation and surface species information\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_MECHANISM()));
}

TEST_F(SpeciesInputTest, WholeSpeciesSection) {
  use_data_set("pt-ch4");
  testing::internal::CaptureStdout();
  // Capacities 6 + 5 + 2 = 13 species with 2 surface types. The site density 2.72e-9 mol/cm2
  // becomes 2.72e-5 mol/m2. *2 gives O(S) two sites, and PT(S) * takes the rest, 1 - 0.3 - 0.2 =
  // 0.5.
  read_species(
      "<SPECIES>\n"
      "  <PARAMETERS> QXSGMAX 6 QXSSMAX 5 QXSMMAX 2 QXSStypesMAX 2 </PARAMETERS>\n"
      "  <GASPHASE> H2 O2 H2O\n"
      "    N2 </GASPHASE>\n"
      "  <THIRD-BODY> M1 2.5 H2 + O2 + 0.4 N2 </THIRD-BODY>\n"
      "  <SURFACE name PT mol/cm2 2.72e-9>\n"
      "    PT(S) O(S) *2 H(S)\n"
      "    <INITIAL> O(S) 0.3 H(S) 0.2 PT(S) * </INITIAL>\n"
      "  </SURFACE>\n"
      "  <INTRINSIC_SURFACE> mol/m2 1e-5 Z(S) <INITIAL> Z(S) 1 </INITIAL> </INTRINSIC_SURFACE>\n"
      "</SPECIES>\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");  // every species has its data; Z(S) reads none
  const QXS_Capacities c = QXS_capacities();
  EXPECT_EQ(c.species, 13);
  EXPECT_EQ(c.surface_types, 2);
  EXPECT_EQ(QXSG_count(), 4);
  EXPECT_EQ(QXSG_name(4), "N2      ");
  EXPECT_EQ(QXSM_count(), 1);
  EXPECT_EQ(QXSM_efficiency_count(1), 3);
  EXPECT_DOUBLE_EQ(QXSM_efficiency(1, 3), 0.4);
  EXPECT_EQ(QXSS_count(), 4);
  EXPECT_EQ(QXSS_type_count(), 2);
  EXPECT_EQ(QXSS_type_name(1), "PT      ");
  EXPECT_DOUBLE_EQ(QXSS_site_density(1), 2.72e-5);
  EXPECT_DOUBLE_EQ(QXSS_site_density(2), 1e-5);
  EXPECT_EQ(QXSS_sigma(2), 2);
  EXPECT_EQ(QXSS_sigma(3), 1);
  std::vector<double> theta(4);
  QXSS_initial_coverages(theta);
  EXPECT_DOUBLE_EQ(theta[0], 0.5);
  EXPECT_EQ(theta[3], 1.0);
  const int z = QXSS_registry_index(4);
  EXPECT_EQ(QXSS_type(4), 2);
  EXPECT_TRUE(QXS_is_dummy(z));
  EXPECT_TRUE(QXS_autoread());
  EXPECT_NEAR(QXS_molar_mass(QXS_find("H2O")), 0.018015, 1e-6);  // data read through the data path
  EXPECT_FALSE(COND_is_raised(QXS_ERR_SPECIES()) || COND_is_raised(QXS_ERR_THERMO()) ||
               COND_is_raised(QXS_ERR_MOLDATA()));
}

TEST_F(SpeciesInputTest, ParametersSetTheRegistryCapacity) {
  use_data_set("pt-ch4");
  // Without a <PARAMETERS> section the capacity stays at its default of 50.
  read_species("<SPECIES> <GASPHASE> H2 </GASPHASE> </SPECIES>");
  EXPECT_EQ(QXS_capacities().species, 50);
  restart();
  read_species("<SPECIES> <PARAMETERS> </PARAMETERS> </SPECIES>");
  EXPECT_EQ(QXS_capacities().species, 110);
}

TEST_F(SpeciesInputTest, StructuralErrorsEndTheRun) {
  use_data_set("pt-ch4");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"<SPECIES> <GASPHASE> H2 </GASPHASE> <PARAMETERS> </PARAMETERS> </SPECIES>",
       "ERROR: unknown option PARAMETERS"},
      {"<SPECIES> <GASPHASE> H2 </GASPHASE> <GASPHASE> O2 </GASPHASE> </SPECIES>",
       "Too many occurances of this option"},
      {"<SPECIES> <SURFACE> PT(S) <INITIAL> PT(S) 1 </INITIAL> </SURFACE> </SPECIES>",
       "Missing site density"},
      {"<SPECIES> <SURFACE> mol/m2 1e-5 PT(S) </SURFACE> </SPECIES>", "Missing <INITIAL"},
      {"<SPECIES> <PARAMETERS> QXSStypesMAX 1 </PARAMETERS>\n"
       " <SURFACE> mol/m2 1e-5 PT(S) <INITIAL> PT(S) 1 </INITIAL> </SURFACE>\n"
       " <INTRINSIC_SURFACE> mol/m2 1e-5 X(S) <INITIAL> X(S) 1 </INITIAL> </INTRINSIC_SURFACE> </SPECIES>",
       "More surface sections than surface types: increase QXSStypesMAX in <PARAMETERS>"},
  };
  for (const auto& c : cases) {
    // stdout is redirected to stderr so that EXPECT_EXIT can match the printed message. The first
    // case shows that <PARAMETERS> is rejected after another section.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          read_species(c.text);
        },
        testing::ExitedWithCode(1), c.message)
        << c.text;
  }
}

// The <SPECIES> sections of the example inputs, with their data files.
TEST_F(SpeciesInputTest, ExampleInputsReadWithoutComplaint) {
  struct Case {
    const char* set;
    int gas, surface;
  };
  const Case cases[] = {{"gri30", 53, 0}, {"pt-ch4", 32, 11}};
  for (const auto& c : cases) {
    restart();
    use_data_set(c.set);
    // The input is copied into the test directory, and lines are skipped until the SPECIES tag is
    // reached.
    std::filesystem::copy_file(std::string(OSKA_TEST_DATA_DIR) + "/" + c.set + "/oska.inp", dir_ + "/oska.inp",
                               std::filesystem::copy_options::overwrite_existing);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(INP_open(INP_MAIN_FILE, "oska.inp"));
    do INP_next(); while (!INP_tag("SPECIES", 1, 1));
    QXS_read_species();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.set;
    EXPECT_EQ(QXSG_count(), c.gas);
    EXPECT_EQ(QXSS_count(), c.surface);
    // Every species of each example must have thermodynamic data.
    for (int k = 1; k <= QXS_count(); ++k) EXPECT_TRUE(QXS_has_thermo(k)) << QXS_name(k);
    EXPECT_FALSE(COND_is_raised(QXS_ERR_SPECIES()) || COND_is_raised(QXS_ERR_THERMO()) ||
                 COND_is_raised(QXS_ERR_MOLDATA()));
  }
  // These checks see the last case, pt-ch4: bare platinum at coverage 1 and its site density.
  std::vector<double> theta(QXSS_count());
  QXSS_initial_coverages(theta);
  EXPECT_EQ(theta[QXSS_find("PT(S)") - 1], 1.0);
  EXPECT_DOUBLE_EQ(QXSS_site_density(1), 0.000027063);
}
