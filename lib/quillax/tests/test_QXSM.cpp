#include "quillax/QXSM.h"

#include <vector>

#include "quillax/QXSG.h"
#include "species_test_support.h"

class ThirdBodyTest : public SpeciesTest {
 protected:
  void SetUp() override {
    SpeciesTest::SetUp();
    load_data_set("h2o2");
    QXSG_add("H2");
    QXSG_add("O2");
    QXSG_add("N2");
  }
};

TEST_F(ThirdBodyTest, EfficienciesWeightTheTotalConcentration) {
  QXSM_add("M1");
  QXSM_add("M2");  // no efficiencies: the total
  const int m = QXSM_find("M1");
  QXSM_set_efficiency(m, 1, 2.5);
  QXSM_set_efficiency(m, 3, 0.4);
  QXSM_set_efficiency(m, 2, 1.0);  // stored, changes nothing
  EXPECT_EQ(QXSM_efficiency_count(m), 3);
  EXPECT_EQ(QXSM_efficiency_species(m, 2), 3);
  EXPECT_DOUBLE_EQ(QXSM_efficiency(m, 2), 0.4);
  std::vector<double> cr(QXS_count(), 0.0);
  QXSG_scatter_conc(cr, std::vector<double>{1.0, 2.0, 3.0}, 300.0, 101325.0);
  EXPECT_DOUBLE_EQ(cr[QXSM_registry_index(m) - 1], 6.0 + 1.5 * 1.0 - 0.6 * 3.0);
  EXPECT_DOUBLE_EQ(cr[QXSM_registry_index(2) - 1], 6.0);
  EXPECT_EQ(QXS_is_dummy(QXSM_registry_index(m)), true);
  EXPECT_EQ(QXS_cp(QXSM_registry_index(m), 300.0), 0.0);
}

TEST_F(ThirdBodyTest, RepeatedEfficiencyIsRejected) {
  QXSM_add("M");
  QXSM_set_efficiency(1, 2, 3.0);
  testing::internal::CaptureStdout();
  QXSM_set_efficiency(1, 2, 5.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: multiple definition of collision efficiency\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
  EXPECT_EQ(QXSM_efficiency_count(1), 1);
  EXPECT_DOUBLE_EQ(QXSM_efficiency(1, 1), 3.0);
}

TEST_F(ThirdBodyTest, NamesOfOtherSpeciesAndCapacity) {
  QXSM_add("M");
  QXSM_add("M");   // silently accepted
  QXSM_add("H2");  // already a gas species: not a third body
  EXPECT_EQ(QXSM_count(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(QXSM_find("H2"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: third-body species H2       unknown\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));

  arm_species_conditions();
  for (int i = 2; i <= 10; ++i) QXSM_add("M" + std::to_string(i));
  testing::internal::CaptureStdout();
  QXSM_add("M11");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: more than           10  third-body species defined\n increase QXSMMAX in <PARAMETERS>\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
  EXPECT_EQ(QXSM_count(), 10);
}
