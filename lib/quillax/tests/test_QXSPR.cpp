#include "quillax/QXSPR.h"

#include <cmath>
#include <vector>

#include "quillax/QXSG.h"
#include "registry_test_support.h"

class PengRobinsonTest : public SpeciesTest {
 protected:
  void SetUp() override {
    SpeciesTest::SetUp();
    load_data_set("liquid-co2");
    QXSG_add("N2");
  }
};

// References: largest root of the cubic found by bisection and ln(phi) in
// its logarithmic form, computed separately for CO2 (Tc 304.13 K, pc
// 7.3773 MPa, omega 0.22394).
TEST_F(PengRobinsonTest, FugacityCoefficientOfCarbonDioxide) {
  EXPECT_EQ(QXSPR_add("CO2", 304.13, 7.3773e6, 0.22394), 2);
  EXPECT_EQ(QXSPR_gas_index(1), 2);
  EXPECT_NEAR(QXSPR_fugacity(1, 350.0, 5e6), 0.8455800304337586, 1e-12);
  EXPECT_NEAR(QXSPR_fugacity(1, 280.0, 4e6), 0.746605135576944, 1e-12);  // three real roots: vapour
  // One real root (liquid, Z = 0.1404303219403044) and a complex pair close
  // to the real axis, whose real part is no root.
  EXPECT_NEAR(QXSPR_fugacity(1, 290.0, 5.9e6), 0.6393429235444518, 1e-12);
  EXPECT_NEAR(QXSPR_fugacity(1, 300.0, 1.0), 1.0, 1e-7);                 // ideal gas as P -> 0
}

// d phi/dT against central differences of phi in T: vapour, the vapour
// root among three, the liquid root and a supercritical state; N2, no
// Peng-Robinson species, gets phi 1 and no slope.
TEST_F(PengRobinsonTest, FugacitySlopeInTemperature) {
  QXSPR_add("CO2", 304.13, 7.3773e6, 0.22394);
  const struct {
    double T, P;
  } states[] = {{350.0, 5e6}, {280.0, 4e6}, {290.0, 5.9e6}, {600.0, 3e7}, {300.0, 1e5}};
  std::vector<double> phi(2, -1.0), slope(2, -1.0);
  for (const auto& s : states) {
    SCOPED_TRACE(testing::Message() << "T " << s.T << " P " << s.P);
    QXSPR_fugacity_slopes(phi, slope, s.T, s.P);
    EXPECT_EQ(phi[0], 1.0);
    EXPECT_EQ(slope[0], 0.0);
    EXPECT_EQ(phi[1], QXSPR_fugacity(1, s.T, s.P));
    const double h = 1e-4 * s.T;
    const double central = (QXSPR_fugacity(1, s.T + h, s.P) - QXSPR_fugacity(1, s.T - h, s.P)) / (2.0 * h);
    EXPECT_NE(slope[1], 0.0);
    EXPECT_NEAR(slope[1], central, 1e-6 * std::fabs(central) + 1e-12);
  }
}

TEST_F(PengRobinsonTest, FugacityEntersOnlyTheRegistryConcentrations) {
  QXSPR_add("CO2", 304.13, 7.3773e6, 0.22394);
  const double phi = QXSPR_fugacity(1, 350.0, 5e6);
  std::vector<double> cr(2), cg = {1.0, 2.0};
  QXSG_scatter_conc(cr, cg, 350.0, 5e6);
  EXPECT_EQ(cr[0], 1.0);
  EXPECT_DOUBLE_EQ(cr[1], 2.0 * phi);
  EXPECT_EQ(cg[1], 2.0);  // the caller's vector is left alone
}

TEST_F(PengRobinsonTest, RejectedNameGetsNoRecord) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(QXSPR_add("N2", 126.2, 3.4e6, 0.0377), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: N2       defined more than once\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
  EXPECT_EQ(QXSPR_count(), 0);  // N2 concentrations stay unchanged
}

TEST_F(SpeciesInputTest, PengRobinsonSection) {
  use_data_set("liquid-co2");
  testing::internal::CaptureStdout();
  read_species(
      "<SPECIES> <PENG-ROBINSON> </PENG-ROBINSON>\n"
      "<PENG-ROBINSON> CO2 304.13 73.773 [bar] 0.22394 </PENG-ROBINSON> </SPECIES>\n");
  const std::string block =
      " !!! WARNING !!! WARNING !!! WARNING !!! WARNING !!! WARNING !!!\n"
      "    Use of Peng-Robinson model is limited\n"
      "    Only fugacity factors are modeled for chemical source terms\n"
      "    No modeling of density changes implemented yet\n"
      " !!! WARNING !!! WARNING !!! WARNING !!! WARNING !!! WARNING !!!\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), block + block);
  ASSERT_EQ(QXSPR_count(), 1);
  EXPECT_EQ(QXSG_find("CO2"), QXSPR_gas_index(1));
  EXPECT_NEAR(QXSPR_fugacity(1, 350.0, 5e6), 0.8455800304337586, 1e-9);  // 73.773 bar = 7.3773 MPa

  restart();
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        read_species("<SPECIES> <PENG-ROBINSON> CO2 304.13 7.3773e6 </PENG-ROBINSON> </SPECIES>");
      },
      testing::ExitedWithCode(1), "Missing acentric factor of species CO2");
}
