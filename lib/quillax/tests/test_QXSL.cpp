#include "quillax/QXSL.h"

#include <unistd.h>

#include <vector>

#include "quillax/QXSG.h"
#include "registry_test_support.h"

class LiquidTest : public SpeciesTest {
 protected:
  void SetUp() override {
    SpeciesTest::SetUp();
    load_data_set("liquid-co2");
    QXSL_enable();
  }
};

TEST_F(LiquidTest, PhasesGroupTheirSpecies) {
  QXSG_add("CO2");  // registry 1
  QXSL_add_phase("LIQUID");
  EXPECT_EQ(QXSL_add("H2OL", 997.0), 1);  // registry 2
  QXSL_add_phase("organic");
  EXPECT_EQ(QXSL_add("CO2L", 1100.0), 2);  // registry 3
  EXPECT_EQ(QXSL_add("PRODL", 1200.0), 3);  // registry 4
  EXPECT_EQ(QXSL_phase_count(), 2);
  EXPECT_EQ(QXSL_phase_name(2), "organic         ");
  EXPECT_EQ(QXSL_phase_of(1), 1);
  EXPECT_EQ(QXSL_phase_of(3), 2);
  EXPECT_EQ(QXSL_find("CO2L"), 2);
  EXPECT_EQ(QXSL_name(4), "--------");

  std::vector<double> cr = {1.0, 2.0, 3.0, 4.0}, v(3, 0.0);
  QXSL_gather(cr, v, 2);
  EXPECT_EQ(v, (std::vector<double>{0.0, 3.0, 4.0}));
  QXSL_scatter(cr, std::vector<double>{7.0, 8.0, 9.0}, 1);
  EXPECT_EQ(cr, (std::vector<double>{1.0, 7.0, 3.0, 4.0}));
  QXSL_gather(cr, v);
  EXPECT_EQ(v, (std::vector<double>{7.0, 3.0, 4.0}));
}

TEST_F(LiquidTest, StandardConcentrationOfWater) {
  QXSL_add_phase("LIQUID");
  const int i = QXSL_add("H2OL", 997.0);
  EXPECT_NEAR(QXSL_molar_mass(i), 0.018015, 1e-6);
  EXPECT_NEAR(QXSL_c0(i), 55342.0, 1.0);
  EXPECT_DOUBLE_EQ(QXS_c0(QXSL_registry_index(i), 300.0), QXSL_c0(i));
  EXPECT_EQ(QXS_ConcDimension(QXSL_registry_index(i)), 3);
  EXPECT_GT(QXSL_cp(i, 300.0), 0.0);
}

TEST_F(LiquidTest, ErrorsAreCollected) {
  QXSG_add("CO2");
  testing::internal::CaptureStdout();
  EXPECT_EQ(QXSL_add("CO2", 1000.0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: CO2      defined more than once\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));

  arm_species_conditions();
  for (int p = 0; p < QXSL_PHASES_MAX; ++p) QXSL_add_phase("P" + std::to_string(p));
  testing::internal::CaptureStdout();
  QXSL_add_phase("ONE-TOO-MANY");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: more than           20  phases defined\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
  EXPECT_EQ(QXSL_phase_count(), QXSL_PHASES_MAX);
}

TEST_F(LiquidTest, CapacityIsSetOnceBeforeTheFirstSpecies) {
  QXSL_init(1);
  EXPECT_EQ(QXS_capacities().liquid, 1);
  QXSL_add_phase("LIQUID");
  QXSL_add("H2OL", 997.0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(QXSL_add("CO2L", 1100.0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: more than            1  liquid species defined\n increase parameter QXSLMAX\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        QXSL_init(5);
      },
      testing::ExitedWithCode(1), "Error initializing QXSL");
}

TEST(LiquidSupport, OffByDefault) {
  QXS_reset();
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        QXSL_init();
      },
      testing::ExitedWithCode(1), "ERROR: This code does not support module QXSL");
}

TEST_F(SpeciesInputTest, LiquidSectionsWithUnitsAndPhases) {
  use_data_set("liquid-co2");
  QXSL_enable();
  read_species(
      "<SPECIES> <GASPHASE> CO2 N2 </GASPHASE>\n"
      "  <LIQUID> QXSLMAX 3 H2OL 997 </LIQUID>\n"
      "  <PHASE> organic CO2L 1.1 [g/cm3] PRODL 1200 </PHASE>\n"
      "</SPECIES>\n");
  EXPECT_EQ(QXS_capacities().liquid, 3);
  EXPECT_EQ(QXSL_phase_name(1), "LIQUID          ");
  EXPECT_EQ(QXSL_phase_name(2), "organic         ");
  EXPECT_EQ(QXSL_phase_of(QXSL_find("PRODL")), 2);
  EXPECT_DOUBLE_EQ(QXSL_density(QXSL_find("CO2L")), 1100.0);
}

TEST_F(SpeciesInputTest, LiquidSectionErrors) {
  use_data_set("liquid-co2");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"<SPECIES> <LIQUID> H2OL CO2L 1000 </LIQUID> </SPECIES>", "Missing density of liquid species H2OL"},
      {"<SPECIES> <LIQUID> H2OL </LIQUID> </SPECIES>", "Missing density of liquid species H2OL"},
      {"<SPECIES> <PHASE> </PHASE> </SPECIES>", "Missing phase name"},
      {"<SPECIES> <LIQUID> H2OL 997 QXSLMAX 5 </LIQUID> </SPECIES>", "Error initializing QXSL"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          QXSL_enable();
          read_species(c.text);
        },
        testing::ExitedWithCode(1), c.message)
        << c.text;
  }
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        read_species("<SPECIES> <LIQUID> </LIQUID> </SPECIES>");
      },
      testing::ExitedWithCode(1), "ERROR: This code does not support module QXSL");
}
