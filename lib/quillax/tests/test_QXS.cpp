#include "quillax/QXS.h"

#include "quillax/QXSG.h"
#include "quillax/QXSM.h"
#include "quillax/QXSS.h"
#include "species_test_support.h"

using RegistryTest = SpeciesTest;

TEST_F(RegistryTest, CapacityDefaultsAndParameterSum) {
  const QXS_Capacities c = QXS_capacities();
  EXPECT_EQ(c.gas, 50);
  EXPECT_EQ(c.surface, 50);
  EXPECT_EQ(c.third_body, 10);
  EXPECT_EQ(c.surface_types, 3);
  EXPECT_EQ(c.species, 50);
  EXPECT_EQ(c.liquid, 50);
  QXS_set_capacities(50, 50, 10, 3);  // an empty <PARAMETERS> section
  EXPECT_EQ(QXS_capacities().species, 110);
}

TEST_F(RegistryTest, RegistryFullReportsAndRejects) {
  QXS_set_capacities(1, 1, 0, 1);  // QXSMAX 2
  QXS_init();
  EXPECT_EQ(QXS_register("A", 1, QXS_TYPE_GAS).index, 1);
  EXPECT_EQ(QXS_register("B", 1, QXS_TYPE_SURFACE).index, 2);
  const QXS_Registered again = QXS_register("A", 7, QXS_TYPE_LIQUID);
  EXPECT_TRUE(again.found);
  EXPECT_EQ(again.index, 1);
  EXPECT_EQ(QXS_type(1), QXS_TYPE_GAS);
  testing::internal::CaptureStdout();
  const QXS_Registered full = QXS_register("C", 1, QXS_TYPE_GAS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: more than            2  species defined\n increase QXSMAX in <PARAMETERS>\n");
  EXPECT_EQ(full.index, 0);
  EXPECT_EQ(QXS_count(), 2);
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
}

TEST_F(RegistryTest, NamesAreEightCharactersComparedExactly) {
  QXS_register("ABCDEFGHIJ", 1, QXS_TYPE_GAS);
  EXPECT_EQ(QXS_name(1), "ABCDEFGH");
  EXPECT_EQ(QXS_find("ABCDEFGHXX"), 1);  // cut to 8 characters
  EXPECT_EQ(QXS_find("abcdefgh"), -1);
  EXPECT_EQ(QXS_name(0), "--------");
  EXPECT_EQ(QXS_name(2), "--------");
  EXPECT_EQ(QXS_symbol(0), "        ");
  EXPECT_TRUE(QXS_is_dummy(1));  // registered without data
  EXPECT_EQ(QXS_molar_mass(1), 0.0);
}

TEST_F(RegistryTest, IndexRegistersThirdBodiesOnTheSpot) {
  const int m = QXS_index("M");
  EXPECT_GT(m, 0);
  EXPECT_TRUE(QXS_is_third_body(m));
  EXPECT_EQ(QXS_index("M"), m);
  EXPECT_EQ(QXS_index("M1"), m + 1);
  EXPECT_EQ(QXSM_count(), 2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(QXS_index("m1"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: species m1 unknown\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
}

TEST_F(RegistryTest, StandardConcentrationAndDimensionByType) {
  const int g = QXS_register("G", 1, QXS_TYPE_GAS).index;
  const int m = QXS_register("M", 1, QXS_TYPE_THIRD_BODY).index;
  EXPECT_DOUBLE_EQ(QXS_c0(g, 300.0), 101325.0 / (8.314459861448581 * 300.0));
  EXPECT_EQ(QXS_c0(m, 300.0), QXS_c0(g, 300.0));
  EXPECT_EQ(QXS_ConcDimension(g), 3);
  EXPECT_EQ(QXS_ConcDimension(m), 3);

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
    COND_reset(QXS_ERR_MOLDATA());
  }
};

TEST_F(BalanceTest, BalancedEquationRaisesNothing) {
  QXS_balance b;
  b.reset();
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
  for (int j = 1; j <= QXS_ATOMMAX; ++j) EXPECT_EQ(b.element_sum(j), 0.0);
}

TEST_F(BalanceTest, EveryImbalanceIsReported) {
  QXS_balance b;
  b.reset();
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
