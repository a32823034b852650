// The steady-state solver on a flowing tank with a liquid phase and the
// energy balance, on the fixture's chemistry with a reversible uptake of
// CO2 into the water of the test's own: the steady state is known.
#include <cmath>
#include <vector>

#include "OSKA_steady.h"
#include "oska_fixture.h"

namespace {

// Interface: CO2 <=> CO2L with the flux ki (c_CO2 - K c_CO2L), mol/(m2 s).
constexpr double ki = 1e-3, K = 0.5;
bool undefined = false;  // the interface returns NaN
// In the water, H2OL <=> CO2L at the rate kb (c_H2OL - 2 c_CO2L), mol/(m3 s),
// when `isomer` (and then no uptake): their sum is kept.
constexpr double kb = 1e-2;
bool isomer = false;

size_t gas(int i) { return static_cast<size_t>(QXSG_registry_index(i) - 1); }
size_t liq(int j) { return static_cast<size_t>(QXSL_registry_index(j) - 1); }
int current = 0;

void bulk(std::span<const double> c, double, std::span<double> w) {
  std::fill(w.begin(), w.end(), 0.0);
  if (!isomer) return;
  const double r = kb * (c[liq(1)] - 2.0 * c[liq(2)]);
  w[liq(1)] = -r;
  w[liq(2)] = r;
}
void select(int id) { current = id; }
void uptake(std::span<const double> c, double, std::span<double> w) {
  std::fill(w.begin(), w.end(), 0.0);
  if (current != 1) return;
  if (isomer) return;
  const double flux = undefined ? std::nan("") : ki * (c[gas(1)] - K * c[liq(2)]);
  w[gas(1)] = -flux;
  w[liq(2)] = flux;
}
int by_name(std::string_view) { return 0; }

class SteadyLiquidTest : public OskaTest {
 protected:
  void SetUp() override {
    OskaTest::SetUp();
    EVA_set_rates(EvaRates{bulk, select, uptake, by_name});
    undefined = isomer = false;
  }
  // Reads the tank: water under CO2/N2 at 300 K, fed with 20 % CO2 at
  // 300 K, a residence time of 10 s, heat exchange with the surroundings;
  // prepares the model and returns the start vector.
  std::vector<double> tank() {
    read_oska(oska_body("<GASPHASE> CO2 0.5 N2 0.5 </GASPHASE> interface_area 1e-2 [m2] kW 10"
                        "<PHASE> WATER volume 1e-4 H2OL 1 </PHASE>"
                        "<INLET> <GASPHASE> T Textern volume_flux 1e-4 CO2 0.2 N2 0.8 </GASPHASE> </INLET>"
                        "<OUTLET> <GASPHASE> tau 10 [s] </GASPHASE> </OUTLET>",
                        "0 300 100 300"));
    EVA_prepare_model();
    EvaState& s = EVA_state();
    s.T = s.Textern = 300.0;
    s.H = EVA_enthalpy(s.T);
    std::vector<double> y(static_cast<size_t>(EVA_unknowns()));
    EVA_state_to_y(y);
    return y;
  }
};

}  // namespace

// At the steady state nothing crosses the interface: the gas is the feed,
// the water holds c_CO2 / K, T is that of the surroundings and the water
// itself is untouched. The start is far (no CO2 dissolved), so the solver
// must leave Newton for pseudo-transient steps or damp hard.
TEST_F(SteadyLiquidTest, UptakeComesToItsEquilibriumWithTheFeed) {
  std::vector<double> y = tank();
  const double water = y[2];
  const SteadyResult r = STEADY_solve(100.0, y);
  ASSERT_TRUE(r.converged) << r.reason;
  EXPECT_LT(r.residual_norm, STEADY_CONVERGED);
  EXPECT_GT(r.newton_iterations, 0);

  EVA_y_to_state(y);
  const EvaState& s = EVA_state();
  EXPECT_NEAR(s.T, 300.0, 1e-6 * 300.0);
  const double N = y[0] + y[1];
  EXPECT_NEAR(y[0] / N, 0.2, 1e-6 * 0.2);
  const double c_CO2 = y[0] / EVA_gas_volume();
  const double c_CO2L = y[3] / EVA_phase_volume(1);
  EXPECT_NEAR(c_CO2L, c_CO2 / K, 1e-6 * c_CO2 / K);
  EXPECT_NEAR(y[2], water, 1e-9 * water);
  EXPECT_EQ(y[4], 0.0);  // nothing makes PRODL
}

// A model that returns NaN: no steady state, the reason named.
TEST_F(SteadyLiquidTest, UndefinedModelIsAFailure) {
  std::vector<double> y = tank();
  undefined = true;
  const SteadyResult r = STEADY_solve(100.0, y);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.reason, "the pseudo-transient step fell below 1e-20 s (the model returned an infinite or undefined value)");
}

// A pair in the water that only turn into each other keeps its sum, which
// leaves f(y) = 0 singular: the solve ends with pseudo-transient steps so
// long that they no longer change the state, at two parts H2OL to one CO2L
// (the same volume holds both).
TEST_F(SteadyLiquidTest, KeptSumEndsWithLongPseudoTransientSteps) {
  isomer = true;
  std::vector<double> y = tank();
  const double water = y[2];
  const SteadyResult r = STEADY_solve(100.0, y);
  ASSERT_TRUE(r.converged) << r.reason;
  EXPECT_GT(r.pseudo_transient_steps, 0);
  EXPECT_NEAR(y[2] + y[3], water, 1e-9 * water);
  EXPECT_NEAR(y[3], water / 3.0, 1e-6 * water / 3.0);
  EXPECT_NEAR(y[0] / (y[0] + y[1]), 0.2, 1e-6 * 0.2);
}
