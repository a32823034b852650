#include "quillax/QXSS.h"

#include <cmath>
#include <limits>
#include <vector>

#include "quillax/QXSG.h"
#include "registry_test_support.h"

class SurfaceTest : public SpeciesTest {
 protected:
  void SetUp() override {
    SpeciesTest::SetUp();
    load_data_set("pt-ch4");
    QXSG_add("O2");                       // registry 1
    QXSS_define_type(1, "PT", 2.72e-5);
    QXSS_add("PT(S)", 1, 1);              // registry 2
    QXSS_add("O(S)", 2, 1);               // registry 3, two sites
    QXSS_define_type(2, "RH", 1.0e-5);
    QXSS_add("H(S)", 0, 2);               // registry 4, occupancy 0
  }
};

TEST_F(SurfaceTest, CoveragesAndConcentrations) {
  EXPECT_EQ(QXSS_count(), 3);
  EXPECT_EQ(QXSS_type_count(), 2);
  EXPECT_EQ(QXSS_find("O(S)"), 2);
  EXPECT_EQ(QXSS_type(3), 2);
  EXPECT_DOUBLE_EQ(QXSS_c0(2), 1.36e-5);
  EXPECT_DOUBLE_EQ(QXSS_c0(3), 1.0e-5);  // occupancy 0: Gamma alone
  EXPECT_DOUBLE_EQ(QXS_c0(3, 500.0), 1.36e-5);
  EXPECT_EQ(QXS_ConcDimension(3), 2);

  std::vector<double> cr(4, -1.0), theta(3);
  QXSS_coverages_to_conc(cr, std::vector<double>{0.2, 0.5, 0.3});
  EXPECT_EQ(cr[0], -1.0);  // gas entry untouched
  EXPECT_DOUBLE_EQ(cr[1], 0.2 * 2.72e-5);
  EXPECT_DOUBLE_EQ(cr[2], 6.8e-6);
  EXPECT_DOUBLE_EQ(cr[3], 0.3e-5);
  QXSS_conc_to_coverages(cr, theta);
  EXPECT_DOUBLE_EQ(theta[1], 0.5);
  EXPECT_DOUBLE_EQ(theta[2], 0.3);
  EXPECT_DOUBLE_EQ(QXSS_coverage_from_conc(2, 6.8e-6), 0.5);
}

TEST_F(SurfaceTest, CoverageIsLimitedToTheUnitInterval) {
  struct Case {
    double c, theta;
  };
  const Case cases[] = {{1.2 * 1.36e-5, 1.0}, {-1e-6, 0.0}, {0.0, 0.0}, {0.5 * 1.36e-5, 0.5},
                        {std::numeric_limits<double>::quiet_NaN(), 0.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(QXS_coverage(3, c.c), c.theta) << c.c;
}

TEST_F(SurfaceTest, RegistryLevelQueries) {
  int t = 7;
  QXS_surface_type(1, t);  // gas species: unchanged
  EXPECT_EQ(t, 7);
  QXS_surface_type(4, t);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(QXS_site_occupancy(3), 2);
  EXPECT_EQ(QXS_site_occupancy(1), 0);
  QXSS_set_area_factor_all(3.0);
  EXPECT_EQ(QXSS_area_factor(2), 3.0);
  EXPECT_EQ(QXS_area_factor(1, 1), 3.0);  // gas species
  EXPECT_EQ(QXS_area_factor(2, 1), 1.0);  // surface species
}

TEST_F(SurfaceTest, NonInertExchange) {
  const bool inert[4] = {false, false, true, false};  // O(S) inert
  QXSS_set_noninert(inert);
  EXPECT_FALSE(QXSS_noninert(2));
  std::vector<double> cr = {9.0, 1.0, 2.0, 3.0}, x(3, 0.0);
  int n = 0;
  QXSS_gather_noninert(cr, x, n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(x, (std::vector<double>{1.0, 3.0, 0.0}));
  QXSS_scatter_noninert(cr, std::vector<double>{5.0, 6.0});
  EXPECT_EQ(cr, (std::vector<double>{9.0, 5.0, 2.0, 6.0}));
}

TEST_F(SurfaceTest, DuplicateAndCapacity) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(QXSS_add("O2", 1, 1), 0);  // a gas species of that name exists
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: O2       defined more than once\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
  EXPECT_EQ(QXSS_count(), 3);

  QXS_reset();
  arm_species_conditions();
  QXS_set_capacities(5, 1, 1, 1);
  QXS_init();
  load_data_set("pt-ch4");
  QXSS_define_type(1, "PT", 2.72e-5);
  QXSS_add("PT(S)", 1, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(QXSS_add("O(S)", 1, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: more than            1  species defined\n increase QXSSMAX in <PARAMETERS>\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
  EXPECT_EQ(QXS_count(), 1);
}

TEST_F(SurfaceTest, IntrinsicSpeciesReadNoData) {
  QXS_set_autoread(false);
  const int i = QXSS_add("X(S)", 1, 2);
  QXS_set_autoread(true);
  const int k = QXSS_registry_index(i);
  EXPECT_TRUE(QXS_is_dummy(k));
  EXPECT_EQ(QXS_molar_mass(k), 0.0);
  QXS_balance b;
  b.reset();
  b.add(k, 1.0);
  EXPECT_EQ(b.site_count(), 0);  // never enters a balance
}

TEST_F(SpeciesInputTest, SurfaceSectionsCountTypesAndCheckCoverages) {
  use_data_set("pt-ch4");
  testing::internal::CaptureStdout();
  read_species(
      "<SPECIES>\n"
      "  <SURFACE> sites 2.72e-9 [mol/cm2] name PT\n"
      "    PT(S) O(S) * 2 <INITIAL> PT(S) 0.7 O(S) 0.29999 </INITIAL> </SURFACE>\n"
      "  <SURFACE> name RH mol/m2 1e-5 H(S) C(S)\n"
      "    <INITIAL> H(S) 0.7 C(S) 0.5 </INITIAL> </SURFACE>\n"
      "  <SURFACE> mol/m2 1e-5 OH(S) CO(S)\n"
      "    <INITIAL> OH(S) 0.7 PT(S) 0.5 CO(S) * </INITIAL> </SURFACE>\n"
      "</SPECIES>\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " ERROR: Initial coverages do not add to unity\n");  // the second section only
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
  EXPECT_DOUBLE_EQ(QXSS_site_density(1), 2.72e-5);
  EXPECT_EQ(QXSS_sigma(QXSS_find("O(S)")), 2);
  EXPECT_EQ(QXSS_type(QXSS_find("C(S)")), 2);
  EXPECT_EQ(QXSS_type_count(), 3);
  std::vector<double> theta(QXSS_count());
  QXSS_initial_coverages(theta);
  EXPECT_DOUBLE_EQ(theta[QXSS_find("O(S)") - 1], 0.29999);  // kept as given
  EXPECT_DOUBLE_EQ(theta[QXSS_find("PT(S)") - 1], 0.5);     // redefined by the third section
  EXPECT_NEAR(theta[QXSS_find("CO(S)") - 1], 0.3, 1e-15);   // 1 - 0.7 over its own type
}

TEST_F(SpeciesInputTest, OccupancyBeforeAnySpeciesOfTheSectionIsRejected) {
  use_data_set("pt-ch4");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        read_species("<SPECIES> <SURFACE> mol/m2 1e-5 *2 PT(S) <INITIAL> PT(S) 1 </INITIAL> </SURFACE> </SPECIES>");
      },
      testing::ExitedWithCode(1), "Site occupancy given before a species of this section");
}

TEST_F(SpeciesInputTest, AreaFactorsByTypeName) {
  use_data_set("pt-ch4");
  read_species(
      "<SPECIES> <SURFACE> name PT mol/m2 1e-5 PT(S) <INITIAL> PT(S) 1 </INITIAL> </SURFACE>\n"
      "<SURFACE> name RH mol/m2 1e-5 H(S) <INITIAL> H(S) 1 </INITIAL> </SURFACE> </SPECIES>\n"
      "<AREA> RH 2.5 </AREA>\n");
  INP_next();
  ASSERT_TRUE(INP_tag("AREA", 1, 1));
  INP_section_begin("");
  do {
    INP_next();
    QXSS_read_area_factors();
  } while (!INP_check_end());
  INP_section_end();
  EXPECT_EQ(QXSS_area_factor(1), 1.0);
  EXPECT_EQ(QXSS_area_factor(2), 2.5);
}
