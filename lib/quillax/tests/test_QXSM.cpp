#include "quillax/QXSM.h"

#include <vector>

#include "quillax/QXSG.h"
#include "registry_test_support.h"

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

TEST_F(SpeciesInputTest, ThirdBodySectionTerms) {
  use_data_set("h2o2");
  read_species(
      "<SPECIES> <GASPHASE> H2 O2 N2 </GASPHASE>\n"
      "  <THIRD-BODY> M 2.5 H2 + O2 </THIRD-BODY>\n"
      "  <THIRD-BODY> M 0.4 N2 </THIRD-BODY> </SPECIES>\n");
  ASSERT_EQ(QXSM_count(), 1);  // the repeated name adds to the same species
  EXPECT_EQ(QXSM_efficiency_count(1), 3);
  EXPECT_DOUBLE_EQ(QXSM_efficiency(1, 1), 2.5);
  EXPECT_DOUBLE_EQ(QXSM_efficiency(1, 2), 1.0);
  EXPECT_DOUBLE_EQ(QXSM_efficiency(1, 3), 0.4);
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        restart();
        read_species("<SPECIES> <GASPHASE> H2 O2 </GASPHASE> <THIRD-BODY> M H2 O2 </THIRD-BODY> </SPECIES>");
      },
      testing::ExitedWithCode(1), "ERROR: unknown option O2");
}

TEST_F(SpeciesInputTest, CollisionBlockOfAMechanismFile) {
  use_data_set("h2o2");
  read_species("<SPECIES> <GASPHASE> H2 O2 H2O N2 </GASPHASE> </SPECIES>");
  QXSM_add("M1");
  QXSM_add("M2");
  write_file("mech",
             "REACTIONS\n"
             "END\n"
             "collision efficiencies\n"
             "*****************************************\n"
             "M1       H2       H2O\n"
             "         2.5      12.0\n"
             "M2       O2\n"
             "         0.8\n"
             "M1       N2\n"
             "         0.7\n"
             "END\n");
  const int handle = INP_open_data("mech");
  testing::internal::CaptureStdout();
  QXSM_read_coll_block(handle, true);
  const std::string out = testing::internal::GetCapturedStdout();
  INP_close_data(handle);
  EXPECT_EQ(QXSM_efficiency_count(1), 3);
  EXPECT_DOUBLE_EQ(QXSM_efficiency(1, 2), 12.0);
  EXPECT_EQ(QXSM_efficiency_species(1, 3), QXSG_find("N2"));
  EXPECT_DOUBLE_EQ(QXSM_efficiency(2, 1), 0.8);
  EXPECT_EQ(out.substr(0, out.find('\n')), " Collision efficiency: M1      H2       2.5000000000000000");
  EXPECT_FALSE(COND_is_raised(QXS_ERR_MECHANISM()));
}

TEST_F(SpeciesInputTest, CollisionBlockErrors) {
  use_data_set("h2o2");
  read_species("<SPECIES> <GASPHASE> H2 O2 </GASPHASE> </SPECIES>");
  QXSM_add("M1");
  struct Case {
    const char* file;
    const char* output;
  };
  const Case cases[] = {
      {"END\n", " WARNING: no collision efficiencies defined - using default\n"},
      {"COLL\nM1       H2\n         2.0\n",
       " GASINP ERROR: Unexpected end of file\n          2.0\n"
       " WARNING: no collision efficiencies defined - using default\n"},
      {"COLL\nM1       O2\n         x.5\nEND\n", " GASINP ERROR: Wrong numerical expression\n          x.5\n"},
      {"COLL\nM1       AR\n         1.5\nEND\n",
       " GASINP ERROR: Unknown gas-phase species AR in collision efficiencies\n M1       AR\n"},
  };
  for (const auto& c : cases) {
    write_file("mech", c.file);
    const int handle = INP_open_data("mech");
    testing::internal::CaptureStdout();
    QXSM_read_coll_block(handle, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.file;
    INP_close_data(handle);
    arm_species_conditions();
  }
  EXPECT_EQ(QXSM_efficiency_count(1), 1);  // H2 2.0 stored before the end of the file
}
