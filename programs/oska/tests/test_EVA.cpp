// Reactor state: external temperature, volumes, masses, enthalpy,
// concentrations and the solution vector.
#include <cmath>

#include "oska_fixture.h"

namespace {

using StateTest = OskaTest;

double M_liq(int j) { return QXSL_molar_mass(j); }

TEST_F(StateTest, ExternalTemperatureIsHeldOutsideAndLinearInside) {
  EvaState& s = EVA_state();
  s.profile_t = {1, 2, 4, 5};
  s.profile_T = {300, 400, 400, 200};
  const std::pair<double, double> cases[] = {{0, 300},   {1, 300},   {1.5, 350}, {2, 400}, {3, 400},
                                             {4.5, 300}, {5, 200},   {6, 200},   {4, 400}};
  for (auto [t, T] : cases) EXPECT_DOUBLE_EQ(EVA_textern(t), T) << t;
  s.profile_t = {0};
  s.profile_T = {700};
  EXPECT_EQ(EVA_textern(-1), 700);
  EXPECT_EQ(EVA_textern(1), 700);
  // A step at t = 1: the earlier entry holds up to it, the later one after it.
  s.profile_t = {0, 1, 1, 2};
  s.profile_T = {300, 300, 500, 500};
  EXPECT_EQ(EVA_textern(1), 300);
  EXPECT_EQ(EVA_textern(1.0000001), 500);
}

// The piece of an integration segment: the segment that starts at a jump
// sees the later value at its start; the one that ends there the earlier.
TEST_F(StateTest, ChosenPieceGivesTheSegmentsSideOfAJump) {
  EvaState& s = EVA_state();
  s.profile_t = {0, 1, 1, 2, 3};
  s.profile_T = {300, 300, 500, 700, 700};
  struct Case {
    double from, t, T, slope;
  } cases[] = {{0.0, 1.0, 300, 0},    {0.0, 0.5, 300, 0},   {1.0, 1.0, 500, 200}, {1.0, 2.0, 700, 200},
               {1.0, 1.5, 600, 200},  {2.0, 2.0, 700, 0},   {2.0, 2.5, 700, 0},   {3.0, 3.0, 700, 0},
               {3.0, 4.0, 700, 0},    {-1.0, -0.5, 300, 0}, {1.5, 1.0, 500, 200}};
  for (const Case& c : cases) {
    EVA_select_profile_piece(c.from);
    EXPECT_EQ(EVA_textern(c.t), c.T) << "from " << c.from << " at " << c.t;
    EXPECT_EQ(EVA_profile_slope(c.t), c.slope) << "from " << c.from << " at " << c.t;
  }
  // Outside the chosen piece the whole profile answers, the earlier value at a jump.
  EVA_select_profile_piece(2.0);
  EXPECT_EQ(EVA_textern(1.0), 300);
  EXPECT_EQ(EVA_textern(1.5), 600);
}

TEST_F(StateTest, SizesAndSolutionVectorLayout) {
  EvaState& s = EVA_state();
  EXPECT_EQ(s.ng, 2);
  EXPECT_EQ(s.nl, 3);
  EXPECT_EQ(s.ns, 1);
  EXPECT_EQ(s.nphases, 2);
  // The wall-side concentrations are unknowns with wall chemistry only.
  for (const bool surfchem : {false, true}) {
    SCOPED_TRACE(surfchem);
    EVA_reset();
    EVA_allocate();
    EvaState& t = EVA_state();
    t.surfchem = surfchem;
    EXPECT_EQ(EVA_unknowns(), surfchem ? 2 * 2 + 3 + 1 + 2 : 2 + 3 + 1 + 2);
    t.ngas = {1, 2};
    t.nliq = {3, 4, 5};
    t.cov = {0.5};
    t.H = -7;
    t.T = 350;
    t.c_s = {8, 9};
    std::vector<double> y(static_cast<size_t>(EVA_unknowns()));
    EVA_state_to_y(y);
    EXPECT_EQ(y, surfchem ? (std::vector<double>{1, 2, 3, 4, 5, 0.5, -7, 350, 8, 9})
                          : (std::vector<double>{1, 2, 3, 4, 5, 0.5, -7, 350}));
    EVA_reset();
    EVA_allocate();
    EVA_state().surfchem = surfchem;
    EVA_y_to_state(y);
    EXPECT_EQ(EVA_state().ngas, (std::vector<double>{1, 2}));
    EXPECT_EQ(EVA_state().nliq, (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(EVA_state().cov, (std::vector<double>{0.5}));
    EXPECT_EQ(EVA_state().H, -7);
    EXPECT_EQ(EVA_state().T, 350);
    EXPECT_EQ(EVA_state().c_s, surfchem ? (std::vector<double>{8, 9}) : (std::vector<double>{0, 0}));
  }
}

TEST_F(StateTest, VolumesMassesAndFilm) {
  EvaState& s = EVA_state();
  s.T = 400;
  s.p = 2e5;
  s.A = 0.5;
  s.ngas = {0.1, 0.3};
  s.nliq = {2, 1, 0.5};
  const double Vg = 0.4 * EVA_R * 400 / 2e5;
  const double Vw = 2 * M_liq(1) / kRhoH2OL + 1 * M_liq(2) / kRhoCO2L;
  const double Vo = 0.5 * M_liq(3) / kRhoPRODL;
  EXPECT_DOUBLE_EQ(EVA_gas_volume(), Vg);
  EXPECT_DOUBLE_EQ(EVA_phase_volume(1), Vw);
  EXPECT_DOUBLE_EQ(EVA_phase_volume(2), Vo);
  EXPECT_DOUBLE_EQ(EVA_total_volume(), Vg + Vw + Vo);
  EXPECT_NEAR(EVA_film_thickness(), (Vw + Vo) / 0.5, 1e-12 * (Vw + Vo));
  EXPECT_DOUBLE_EQ(EVA_phase_mass(1), 2 * M_liq(1) + M_liq(2));
  EXPECT_DOUBLE_EQ(EVA_phase_mass(2), 0.5 * M_liq(3));
  EXPECT_DOUBLE_EQ(EVA_total_mass(), 0.1 * QXSG_molar_mass(1) + 0.3 * QXSG_molar_mass(2) + 2 * M_liq(1) +
                                         M_liq(2) + 0.5 * M_liq(3));
  // Without liquid the film is empty; without an area it is not a number.
  s.nliq = {0, 0, 0};
  EXPECT_EQ(EVA_film_thickness(), 0.0);
  s.A = 0;
  EXPECT_FALSE(std::isfinite(EVA_film_thickness()));
}

TEST_F(StateTest, EnthalpyAndGasHeatCapacityAgree) {
  EvaState& s = EVA_state();
  s.ngas = {0.2, 0.7};
  s.nliq = {0, 0, 0};
  const double T = 800, dT = 1e-3;
  const double C = (EVA_enthalpy(T + dT) - EVA_enthalpy(T - dT)) / (2 * dT);
  EXPECT_NEAR(EVA_gas_heat_capacity(T), C, 1e-6 * C);
  EXPECT_DOUBLE_EQ(EVA_enthalpy(T), 0.2 * QXSG_h(1, T) + 0.7 * QXSG_h(2, T));
  // Liquids count for the enthalpy, not for the gas heat capacity.
  s.nliq = {1, 0, 0};
  EXPECT_DOUBLE_EQ(EVA_enthalpy(T), 0.2 * QXSG_h(1, T) + 0.7 * QXSG_h(2, T) + QXSL_h(1, T));
  EXPECT_NEAR(EVA_gas_heat_capacity(T), C, 1e-6 * C);
}

TEST_F(StateTest, ConcentrationsPerPhaseWithAnEmptyPhase) {
  EvaState& s = EVA_state();
  s.T = 300;
  s.ngas = {0.01, 0.03};
  s.nliq = {1, 0.5, 0};  // the OIL phase is empty
  EVA_concentrations();
  const double Vw = EVA_phase_volume(1);
  const double V_reg = 1e-10 * EVA_total_volume();
  const double Vg = EVA_gas_volume();
  EXPECT_DOUBLE_EQ(s.cg[0], 0.01 / (Vg + V_reg));
  EXPECT_DOUBLE_EQ(s.cg[1], 0.03 / (Vg + V_reg));
  EXPECT_DOUBLE_EQ(s.cl[0], 1 / (Vw + V_reg));
  EXPECT_DOUBLE_EQ(s.cl[1], 0.5 / (Vw + V_reg));
  EXPECT_EQ(s.cl[2], 0.0);
  const auto at = [&](int k) { return s.c[static_cast<size_t>(k - 1)]; };
  EXPECT_EQ(at(QXSG_registry_index(2)), s.cg[1]);
  EXPECT_EQ(at(QXSL_registry_index(2)), s.cl[1]);
  EXPECT_EQ(at(QXSL_registry_index(3)), 0.0);
  // All empty: every concentration is 0.
  s.ngas = {0, 0};
  s.nliq = {0, 0, 0};
  EVA_concentrations();
  for (double c : s.cg) EXPECT_EQ(c, 0.0);
  for (double c : s.cl) EXPECT_EQ(c, 0.0);
}

}  // namespace
