#include "quillax/QXSG.h"

#include <unistd.h>

#include <cmath>
#include <vector>

#include "quillax/QXSM.h"
#include "quillax/atoms.h"
#include "registry_test_support.h"

using GasTest = SpeciesTest;

namespace {

// Two species of molar mass exactly 0.002 and 0.032 kg/mol.
void add_light_and_heavy() {
  ATOMS_add("Xa", 2.0);
  ATOMS_add("Xb", 32.0);
  auto lines = therm_record("LIGHT", "Xa  1");
  const auto heavy = therm_record("HEAVY", "Xb  1");
  lines.insert(lines.end(), heavy.begin(), heavy.end());
  THERMDATA_load_lines(lines);
  MOLDATA_load_lines(std::vector<std::string>{"LIGHT    0     2.000      38.0      2.92       0.0      0.79     280.0",
                      "HEAVY    0    32.000     107.4     3.458       0.0       1.6       3.8"});
  ASSERT_EQ(QXSG_add("LIGHT"), 1);
  ASSERT_EQ(QXSG_add("HEAVY"), 2);
}

}  // namespace

TEST_F(GasTest, ListAddsFindsAndRejectsDuplicates) {
  load_data_set("h2o2");
  EXPECT_EQ(QXSG_add("H2"), 1);
  EXPECT_EQ(QXSG_add("O2"), 2);
  EXPECT_EQ(QXSG_find("O2"), 2);
  EXPECT_EQ(QXSG_find("N2"), -1);
  EXPECT_EQ(QXSG_name(3), "--------");
  EXPECT_EQ(QXS_phase_index(QXSG_registry_index(2)), 2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(QXSG_add("H2"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR: H2       defined more than once\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
  EXPECT_EQ(QXSG_count(), 2);
  EXPECT_FALSE(COND_is_raised(QXS_ERR_MOLDATA()));
}

TEST_F(GasTest, GasListFullReportsQXSGMAX) {
  QXS_set_capacities(1, 1, 1, 1);
  QXS_init();
  load_data_set("h2o2");
  QXSG_add("H2");
  testing::internal::CaptureStdout();
  EXPECT_EQ(QXSG_add("O2"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " ERROR: more than            1  species defined\n increase QXSGMAX in <PARAMETERS>\n");
  EXPECT_EQ(QXS_count(), 1);
  EXPECT_TRUE(COND_caught(QXS_ERR_SPECIES()));
}

TEST_F(GasTest, MolecularDataConvertedToSI) {
  load_data_set("gri30");
  const int h2o = QXSG_add("H2O");
  const int n2 = QXSG_add("N2");
  const QXSG_Molecular w = QXSG_molecular(h2o);
  EXPECT_EQ(w.rot_f, 3);
  EXPECT_DOUBLE_EQ(w.epsilon, 572.4 * 1.38064852e-23);
  EXPECT_DOUBLE_EQ(w.sigma, 2.605e-10);
  EXPECT_DOUBLE_EQ(w.mu, 1.844 * 3.33564e-30);
  EXPECT_DOUBLE_EQ(w.zrot298, 4.0);
  const QXSG_Molecular n = QXSG_molecular(n2);
  EXPECT_EQ(n.rot_f, 2);
  EXPECT_DOUBLE_EQ(n.alpha, 1.76e-30);
}

TEST_F(GasTest, MolecularDataErrors) {
  THERMDATA_load_lines({});
  MOLDATA_load_lines(std::vector<std::string>{"ODD      3     2.000      38.0      2.92       0.0      0.79     280.0",
                      "BROKEN   1     2.000      38.0      x.92       0.0      0.79     280.0"});
  testing::internal::CaptureStdout();
  const int odd = QXSG_add("ODD");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find(" WARNING: species")),
            " Illegal structure constant in data file\n"
            " ODD      3     2.000      38.0      2.92       0.0      0.79     280.0\n");
  EXPECT_DOUBLE_EQ(QXSG_molecular(odd).sigma, 2.92e-10);  // read on after the bad constant
  EXPECT_TRUE(COND_caught(QXS_ERR_MOLDATA()));

  arm_species_conditions();
  testing::internal::CaptureStdout();
  QXSG_add("BROKEN");
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find(" WARNING: species")),
            " ERROR in moldata line:\n"
            " BROKEN   1     2.000      38.0      x.92       0.0      0.79     280.0\n");
  EXPECT_TRUE(COND_caught(QXS_ERR_MOLDATA()));

  arm_species_conditions();
  testing::internal::CaptureStdout();
  const int none = QXSG_add("NOENTRY");
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" WARNING: moldata for species NOENTRY  not found\n"), std::string::npos);
  EXPECT_EQ(none, 3);  // added and usable all the same
  EXPECT_TRUE(COND_caught(QXS_ERR_MOLDATA()));
}

TEST_F(GasTest, MoleMassConversions) {
  add_light_and_heavy();
  const std::vector<double> x = {0.5, 0.5};
  std::vector<double> w(2), back(2);
  QXSG_mole_to_mass(x, w);
  EXPECT_DOUBLE_EQ(w[0], 1.0 / 17.0);
  EXPECT_DOUBLE_EQ(w[1], 16.0 / 17.0);
  QXSG_mass_to_mole(w, back);
  EXPECT_DOUBLE_EQ(back[0], 0.5);
  EXPECT_DOUBLE_EQ(QXSG_mean_molar_mass_x(x), 0.017);
  EXPECT_DOUBLE_EQ(QXSG_mean_molar_mass_w(w), 0.017);

  std::vector<double> frac(2), c(2);
  QXSG_normalize(std::vector<double>{2.0, 6.0}, frac);
  EXPECT_EQ(frac, (std::vector<double>{0.25, 0.75}));
  QXSG_conc_from_mole(frac, 300.0, 101325.0, c);
  EXPECT_DOUBLE_EQ(c[0] + c[1], 101325.0 / (8.314459861448581 * 300.0));
  EXPECT_DOUBLE_EQ(c[1], 3.0 * c[0]);
}

TEST_F(GasTest, MixtureEnthalpyAndTemperatureFromEnthalpy) {
  load_data_set("gri30");
  QXSG_add("O2");
  QXSG_add("N2");
  const std::vector<double> x = {0.21, 0.79};
  std::vector<double> w(2);
  QXSG_mole_to_mass(x, w);
  const double M = QXSG_mean_molar_mass_x(x);
  EXPECT_NEAR(QXSG_mean_h_mass(w, 1500.0), QXSG_mean_h_molar(x, 1500.0) / M, 1e-9);
  // Entropy of mixing: -R/M * sum x ln x on top of the pure-species sum.
  const double pure = w[0] * QXSG_s_mass(1, 800.0) + w[1] * QXSG_s_mass(2, 800.0);
  EXPECT_NEAR(QXSG_mean_s_mass(x, w, 800.0) - pure,
              -8.314459861448581 / M * (0.21 * std::log(0.21) + 0.79 * std::log(0.79)), 1e-9);

  for (double target : {350.0, 1234.5, 3000.0}) {
    double T = 300.0;
    QXSG_T_from_h(w, QXSG_mean_h_mass(w, target), T);
    EXPECT_NEAR(T, target, 0.05) << target;
  }
  double T = 500.0;
  QXSG_T_from_h(w, -1e12, T);  // unreachable: the iteration ends at 0 K
  EXPECT_EQ(T, 500.0);
}

TEST_F(GasTest, StreamMerging) {
  struct Case {
    double F1, v1, F2, v2, F1_out, v1_out;
  };
  const Case cases[] = {
      {1.0, 2.0, 0.0, 5.0, 1.0, 2.0},                          // nothing to merge
      {0.0, 2.0, 3.0, 5.0, 3.0, 5.0},                          // empty first stream
      {1.0, 2.0, 1.0, 2.0, 2.0, 4.0 / (0.5 + 0.5)},            // (F1+F2)^2 / (F2^2/v2 + F1^2/v1)
      {2.0, 1.0, 1.0, 4.0, 3.0, 9.0 / (0.25 + 4.0)},
  };
  for (const auto& c : cases) {
    double F1 = c.F1, v1 = c.v1;
    QXSG_fluxsum(F1, v1, c.F2, c.v2);
    EXPECT_DOUBLE_EQ(F1, c.F1_out);
    EXPECT_DOUBLE_EQ(v1, c.v1_out);
  }
  double F1 = 1.0, v1 = 0.0;
  testing::internal::CaptureStdout();
  QXSG_fluxsum(F1, v1, 1.0, 3.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Error in subroutine QXSG_fluxsum - velocity output may be wrong\n");
  EXPECT_EQ(F1, 1.0);
}

TEST_F(GasTest, ScatterGatherAndThirdBodies) {
  load_data_set("h2o2");
  QXSM_add("M");   // registry 1, before the gas species
  QXSG_add("H2");  // registry 2
  QXSG_add("O2");  // registry 3
  std::vector<double> cr(3, -1.0), v(2);
  QXSG_scatter_conc(cr, std::vector<double>{1.0, 3.0}, 300.0, 101325.0);
  EXPECT_EQ(cr, (std::vector<double>{4.0, 1.0, 3.0}));
  cr[2] = 7.0;
  QXSG_gather(cr, v);
  EXPECT_EQ(v, (std::vector<double>{1.0, 7.0}));
  QXSG_scatter(cr, std::vector<double>{2.0, 2.0});
  EXPECT_EQ(cr, (std::vector<double>{4.0, 2.0, 2.0}));
}

TEST(CollisionIntegrals, GridValuesInterpolationAndLimits) {
  double o11, o22;
  QXS_collision_integrals(1.0, 0.0, o11, o22);  // Lennard-Jones values
  EXPECT_EQ(o11, static_cast<double>(1.44f));
  EXPECT_EQ(o22, static_cast<double>(1.593f));

  // Quadratic through the grid points 0.9, 1 and 1.2 (Lagrange form).
  const double x0 = 0.9f, x1 = 1.0f, x2 = 1.2f, t = 1.1;
  const double y0 = 1.517f, y1 = 1.44f, y2 = 1.32f;
  const double lagrange = y0 * (t - x1) * (t - x2) / ((x0 - x1) * (x0 - x2)) +
                          y1 * (t - x0) * (t - x2) / ((x1 - x0) * (x1 - x2)) +
                          y2 * (t - x0) * (t - x1) / ((x2 - x0) * (x2 - x1));
  QXS_collision_integrals(1.1, 0.005, o11, o22);  // delta* < 0.01 takes c0
  EXPECT_NEAR(o11, lagrange, 1e-12);

  // Above T* = 100 the cubic formulas hold whatever delta*.
  QXS_collision_integrals(200.0, 1.0, o11, o22);
  EXPECT_DOUBLE_EQ(o11, ((-3.43e-9 * 200 + 3.46e-6) * 200 - 0.00136) * 200 + 0.623);
  EXPECT_DOUBLE_EQ(o22, ((-3.43e-9 * 200 + 3.57e-6) * 200 - 0.00146) * 200 + 0.703);

  double r11, r22;
  QXS_collision_integrals(0.1, 0.3, r11, r22);
  testing::internal::CaptureStdout();
  QXS_collision_integrals(0.05, 0.3, o11, o22);
  QXS_collision_integrals(600.0, 0.0, o11, o22);
  QXS_collision_integrals(2.0, 3.0, o11, o22);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " WARNING: Reduced temperature too small\n"
            " WARNING: Reduced temperature too large\n"
            " WARNING: Reduced dipole moment exceeds interpolation limits\n");
  double l11, l22;
  QXS_collision_integrals(0.05, 0.3, l11, l22);
  EXPECT_EQ(l11, r11);
}

// The fitted rows against the tabulated Stockmayer integrals
// (collision_integrals/omega22.csv and astar.csv) at grid temperatures.
TEST(CollisionIntegrals, FitsFollowTabulatedStockmayerValues) {
  struct Case {
    double tstar, delta, omega22, astar;
  };
  const Case cases[] = {
      {0.5, 1.0, 2.665, 1.078},  {0.5, 2.5, 4.249, 1.084}, {2.5, 0.5, 1.119, 1.097},
      {2.5, 1.5, 1.304, 1.115},  {7.0, 2.0, 0.9505, 1.115}, {7.0, 0.25, 0.8741, 1.105},
  };
  for (const auto& c : cases) {
    double o11, o22;
    QXS_collision_integrals(c.tstar, c.delta, o11, o22);
    EXPECT_NEAR(o22, c.omega22, 0.015 * c.omega22) << c.tstar << " " << c.delta;
    EXPECT_NEAR(o11, c.omega22 / c.astar, 0.015 * c.omega22 / c.astar) << c.tstar << " " << c.delta;
  }
}

// Kinetic-theory values against measured properties at 300 K and 1 atm:
// N2 viscosity 17.9 uPa s and conductivity 0.0259 W/(m K), N2-O2 diffusion
// 0.21 cm2/s.
TEST_F(GasTest, TransportOfAir) {
  load_data_set("gri30");
  QXSG_add("N2");
  QXSG_add("O2");
  EXPECT_NEAR(QXSG_viscosity(1, 300.0), 17.9e-6, 0.03 * 17.9e-6);
  EXPECT_NEAR(QXSG_conductivity(1, 300.0, 101325.0), 0.0259, 0.05 * 0.0259);
  EXPECT_NEAR(QXSG_binary_diffusion(1, 2, 300.0, 101325.0), 0.21e-4, 0.06 * 0.21e-4);
  EXPECT_DOUBLE_EQ(QXSG_binary_diffusion(1, 2, 300.0, 101325.0), QXSG_binary_diffusion(2, 1, 300.0, 101325.0));

  const std::vector<double> x = {0.79, 0.21};
  std::vector<double> w(2), D(2);
  QXSG_mole_to_mass(x, w);
  double eta, lambda;
  QXSG_transport(x, w, 300.0, 101325.0, eta, lambda, D);
  EXPECT_NEAR(eta, 18.5e-6, 0.04 * 18.5e-6);  // air
  EXPECT_NEAR(lambda, 0.0263, 0.05 * 0.0263);
  EXPECT_DOUBLE_EQ(D[0], (1.0 - w[0]) / (x[1] / QXSG_binary_diffusion(1, 2, 300.0, 101325.0)));
}

TEST_F(GasTest, TransportAfterMoldataErrorEndsTheRun) {
  load_data_set("gri30");
  QXSG_add("N2");
  testing::internal::CaptureStdout();
  QXSG_add("NOENTRY");
  testing::internal::GetCapturedStdout();
  COND_caught(QXS_ERR_MOLDATA());  // caught by the loader: the stop still comes
  std::vector<double> x = {1.0, 0.0}, w = {1.0, 0.0}, D(2);
  double eta, lambda;
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        QXSG_transport(x, w, 300.0, 101325.0, eta, lambda, D);
      },
      testing::ExitedWithCode(1),
      "One or more errors have occured reading moldata information. Please check species error output.\n"
      " Program stopped.");
}

TEST_F(GasTest, TransportOfEmptyListIsInfinite) {
  double eta = 0.0, lambda = 0.0;
  QXSG_transport({}, {}, 300.0, 101325.0, eta, lambda, {});
  EXPECT_TRUE(std::isinf(eta));
  EXPECT_TRUE(std::isinf(lambda));
}

TEST_F(SpeciesInputTest, WithoutMoldataFileGasSpeciesOnlyWarn) {
  use_data_set("h2o2");
  std::filesystem::remove(dir_ + "/moldata");
  testing::internal::CaptureStdout();
  read_species("<SPECIES> <GASPHASE> H2 O2 </GASPHASE> </SPECIES>");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " WARNING: moldata for species H2       not found\n"
            " WARNING: moldata for species O2       not found\n");
  EXPECT_EQ(QXSG_count(), 2);
  EXPECT_GT(QXSG_cp(2, 300.0), 0.0);
  EXPECT_TRUE(COND_caught(QXS_ERR_MOLDATA()));
}
