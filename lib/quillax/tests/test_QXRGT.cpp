#include "quillax/QXRGT.h"

#include "global_test_support.h"
#include "jacobian_test_support.h"
#include "quillax/QXSS.h"
#include "reaction_test_support.h"

namespace {

// Independent values: tests/data/reactions/kinds_reference.py.
constexpr double kLindemann = 5369056.4404572723;
constexpr double kTroe = 5204671.2506659022;
constexpr double kSri = 12621084.313365443;
constexpr double kPlogBetween = 1824733.3179114566;
constexpr double kPlogLow = 4666916.1608623751;
// lib/quillax/tools/arrhenius_reference.py.
constexpr double kLindemannLargeLow = 0.66928555817452474;

}  // namespace

// OH + OH (+M) = H2O2 (+M) on the collision partner M (a registry index)
// with the limits of the rate-law tests.
template <class Kind>
std::unique_ptr<Kind> oh_recombination(std::unique_ptr<Kind> r, int M, int reversible) {
  r->set_species({QXS_find("OH"), QXS_find("OH"), M, QXS_find("H2O2"), M, 0});
  r->low = {2.3e12, -0.9, -7112.8};
  r->high = {7.4e7, -0.37, 0.0};
  r->reversible = reversible;
  return r;
}

class RateLawTest : public ReactionTest {
 protected:
  void SetUp() override {
    ReactionTest::SetUp();
    load_shared("h2o2");
    add_gas({"H2", "H", "O", "O2", "OH", "H2O", "HO2", "H2O2", "AR", "N2"});
    M = QXS_index("M");
    c.assign(static_cast<size_t>(QXS_count()), 0.0);
  }
  template <class Kind>
  std::unique_ptr<Kind> falloff() {
    auto r = oh_recombination(std::make_unique<Kind>(), M, 0);
    r->prepare();
    return r;
  }
  QXR_Env env(double T) { return QXR_MakeEnv(c, T); }
  int M = 0;
  std::vector<double> c;
};

TEST_F(RateLawTest, ArrheniusBeyondTheExponentRange) {
  struct Case {
    double A, beta, Ea, T, k;
  };
  const double kMin = std::exp(-QXR_LN_RATE_MAX), kMax = std::exp(QXR_LN_RATE_MAX);
  const Case cases[] = {
      {2.0, 0.0, 200.0 * QXR_R * 300.0, 300.0, 2.0 * std::exp(-200.0)},         // x > 170: the true product
      {2.0, 0.0, -200.0 * QXR_R * 300.0, 300.0, 2.0 * std::exp(200.0)},         // x < -170
      {-2.0, 0.0, 200.0 * QXR_R * 300.0, 300.0, -2.0 * std::exp(-200.0)},       // the sign of A is kept
      {1e98, 0.0, 1000.0 * QXR_R * 300.0, 300.0, kMin},                          // below exp(-690): held there
      {1e-30, 0.0, -1000.0 * QXR_R * 300.0, 300.0, kMax},                       // above exp(690): held there
      {3.0, 0.0, 1000.0, 0.0, kMin},                                             // T = 0, no ln T: x infinite
      {3.0, 1.0, 0.0, 0.0, 3.0 * 1.4788975056432133e-74},                       // ln 0 taken: not a number
      {0.0, 0.0, 200.0 * QXR_R * 300.0, 300.0, 0.0},                            // A = 0 stays 0
      {1.5, 0.5, 10000.0, 1000.0, 1.5 * std::sqrt(1000.0) * std::exp(-10000.0 / (QXR_R * 1000.0))},
  };
  const int O = QXS_find("O"), H2 = QXS_find("H2"), OH = QXS_find("OH");
  for (const Case& cs : cases) {
    const double k = QXR_Arrhenius(cs.A, cs.beta, cs.Ea, env(cs.T));
    EXPECT_NEAR(k, cs.k, 1e-13 * std::fabs(cs.k)) << cs.A << " " << cs.Ea << " " << cs.T;
    EXPECT_TRUE(std::isfinite(k));
    EXPECT_EQ(k == 0.0, cs.A == 0.0);
    // A mechanism's evaluation (rate constants formed together) gives the
    // same k: O + H2 > OH + H at unit concentrations.
    QXR_Reset();
    QXR_Init();
    QXR_Slots slots{O, H2, 0, OH, QXS_find("H"), 0};
    QXR_SortSlots(slots);
    QXRG_AddArrhenius(slots, cs.A, cs.beta, cs.Ea, 0, ' ');
    std::vector<double> cc(c.size(), 0.0), w(c.size());
    cc[static_cast<size_t>(O - 1)] = cc[static_cast<size_t>(H2 - 1)] = 1.0;
    QXRG_ProductionRates(cc, cs.T, w);
    EXPECT_NEAR(w[static_cast<size_t>(OH - 1)], k, 1e-14 * std::fabs(k)) << cs.A << " " << cs.Ea << " " << cs.T;
  }
  // The table form: the same product beyond the range, and the former clamp
  // for a NaN (exp(170) with a temperature exponent, exp(-170) without).
  EXPECT_NEAR(QXR_TableArrhenius(2.0, 0.0, 200.0 * QXR_R * 300.0, 300.0), 2.0 * std::exp(-200.0),
              1e-13 * 2.0 * std::exp(-200.0));
  EXPECT_EQ(QXR_TableArrhenius(1e98, 0.0, 1000.0 * QXR_R * 300.0, 300.0), kMin);
  EXPECT_EQ(QXR_TableArrhenius(3.0, 1.0, 0.0, 0.0), 3.0 * QXR_EXP_PLUS170);
  EXPECT_EQ(QXR_TableArrhenius(3.0, 0.0, 0.0, 0.0), 3.0 * QXR_EXP_MINUS170);
}

// Published parameter sets (n-heptane mechanism) whose exponent
// Ea/(R T) - beta ln T lies beyond +-170: reverse-fitted rate constants with
// A up to 1e98 and beta near -21, and low-pressure limits of fall-offs.
// Independent values: lib/quillax/tools/arrhenius_reference.py.
TEST_F(RateLawTest, ArrheniusOfPublishedLargeParameterSets) {
  struct Case {
    double A, beta, Ea, T, k;
  };
  const Case cases[] = {
    // NC7H16 => H + C7H15-1
    {2.68e+88, -21.17, 597475.2000000001, 300.0, 9.11593555931413e-69},  // x = 360.3
    {2.68e+88, -21.17, 597475.2000000001, 700.0, 4.1126269950160099e-17},  // x = 241.3
    {2.68e+88, -21.17, 597475.2000000001, 1150.0, 3.1297291321730606e-4},  // x = 211.7
    {2.68e+88, -21.17, 597475.2000000001, 2500.0, 1.0242916213501992e+4},  // x = 194.4
    // H + C7H15-1 => NC7H16
    {7.264000000000003e+78, -20.81, 173887.04, 300.0, 1.0875281716077741e-3},  // x = 188.4
    {7.264000000000003e+78, -20.81, 173887.04, 700.0, 4.7788649966583679e+6},  // x = 166.2
    {7.264000000000003e+78, -20.81, 173887.04, 1150.0, 1.8621215934891369e+7},  // x = 164.8
    {7.264000000000003e+78, -20.81, 173887.04, 2500.0, 3.2880863480484884e+4},  // x = 171.2
    // NC7H16 => H + C7H15-2
    {1.3e+88, -21.01, 583668.0, 300.0, 2.7922232242537554e-66},  // x = 353.8
    {1.3e+88, -21.01, 583668.0, 700.0, 6.1014025495012387e-16},  // x = 237.9
    {1.3e+88, -21.01, 583668.0, 1150.0, 1.9868159709468094e-3},  // x = 209.1
    {1.3e+88, -21.01, 583668.0, 2500.0, 3.3758465033534868e+4},  // x = 192.5
    // H + C7H15-2 => NC7H16
    {2.2630000000000004e+77, -20.31, 170832.72, 300.0, 1.9966594899328569e-3},  // x = 184.3
    {2.2630000000000004e+77, -20.31, 170832.72, 700.0, 6.6572409618107527e+6},  // x = 162.4
    {2.2630000000000004e+77, -20.31, 170832.72, 1150.0, 2.7076628248049709e+7},  // x = 161.0
    {2.2630000000000004e+77, -20.31, 170832.72, 2500.0, 5.9324929959771191e+4},  // x = 167.1
    // IC4H10 => TC4H9 + H
    {2.51e+98, -23.81, 607935.2000000001, 300.0, 3.7198654899212422e-67},  // x = 379.5
    {2.51e+98, -23.81, 607935.2000000001, 700.0, 1.9682471958832976e-15},  // x = 260.4
    {2.51e+98, -23.81, 607935.2000000001, 1150.0, 8.1602672726157552e-3},  // x = 231.4
    {2.51e+98, -23.81, 607935.2000000001, 2500.0, 6.206623275541078e+4},  // x = 215.5
    // TC4H9 + H => IC4H10
    {1.131e+87, -22.873, 202463.76, 300.0, 1.3895452624414414e-5},  // x = 211.6
    {1.131e+87, -22.873, 202463.76, 700.0, 7.4095908859612234e+6},  // x = 184.6
    {1.131e+87, -22.873, 202463.76, 1150.0, 7.0811647492072636e+7},  // x = 182.4
    {1.131e+87, -22.873, 202463.76, 2500.0, 1.2653577600605131e+5},  // x = 188.7
    // IC4H10 => IC4H9 + H
    {9.850000000000001e+95, -23.11, 617558.4, 300.0, 1.67016286842552e-69},  // x = 379.4
    {9.850000000000001e+95, -23.11, 617558.4, 700.0, 1.449881734534312e-16},  // x = 257.5
    {9.850000000000001e+95, -23.11, 617558.4, 1150.0, 1.6250409244751926e-3},  // x = 227.5
    {9.850000000000001e+95, -23.11, 617558.4, 2500.0, 3.6653377933548108e+4},  // x = 210.5
    // IC4H9 + H => IC4H10
    {2.2480000000000003e+86, -22.752, 193970.24000000002, 300.0, 1.6586810609640947e-4},  // x = 207.5
    {2.2480000000000003e+86, -22.752, 193970.24000000002, 700.0, 1.4001251523473116e+7},  // x = 182.4
    {2.2480000000000003e+86, -22.752, 193970.24000000002, 1150.0, 8.02718414154946e+7},  // x = 180.6
    {2.2480000000000003e+86, -22.752, 193970.24000000002, 2500.0, 9.7534161242564731e+4},  // x = 187.3
    // C3H6 => C3H5-S + H
    {7.71e+69, -16.09, 585760.0, 300.0, 1.1021867070388164e-72},  // x = 326.6
    {7.71e+69, -16.09, 585760.0, 700.0, 2.5137327615185431e-20},  // x = 206.1
    {7.71e+69, -16.09, 585760.0, 1150.0, 1.0836330521851667e-6},  // x = 174.7
    {7.71e+69, -16.09, 585760.0, 2500.0, 9.4547369856656128e+2},  // x = 154.1
    // C3H6 => C3H5-T + H
    {5.62e+71, -16.58, 582831.2000000001, 300.0, 1.5888660402282126e-71},  // x = 328.2
    {5.62e+71, -16.58, 582831.2000000001, 700.0, 1.2230621950424266e-19},  // x = 208.8
    {5.62e+71, -16.58, 582831.2000000001, 1150.0, 3.3950795780185569e-6},  // x = 177.8
    {5.62e+71, -16.58, 582831.2000000001, 2500.0, 1.71606421953713e+3},  // x = 157.8
    // k_0 C2H5OH (+M) <=> CH2OH + CH3
    {3.11e+79, -18.84, 473210.39999999997, 300.0, 2.7047537424123167e-50},  // x = 297.2
    {3.11e+79, -18.84, 473210.39999999997, 700.0, 3.80538291364101e-10},  // x = 204.7
    {3.11e+79, -18.84, 473210.39999999997, 1150.0, 2.1663788682917549},  // x = 182.3
    {3.11e+79, -18.84, 473210.39999999997, 2500.0, 3.8776663622346381e+5},  // x = 170.2
    // k_0 C2H5OH (+M) <=> C2H5 + OH
    {5.11e+79, -18.8, 496933.68, 300.0, 4.1339231970108396e-54},  // x = 306.5
    {5.11e+79, -18.8, 496933.68, 700.0, 1.3792529778704319e-11},  // x = 208.5
    {5.11e+79, -18.8, 496933.68, 1150.0, 3.9472833996976244e-1},  // x = 184.5
    {5.11e+79, -18.8, 496933.68, 2500.0, 2.7828337908236522e+5},  // x = 171.0
    // k_0 C2H5OH (+M) <=> CH3CHO + H2
    {4.459999999999999e+81, -19.42, 483586.72000000003, 300.0, 2.2147705985952081e-51},  // x = 304.6
    {4.459999999999999e+81, -19.42, 483586.72000000003, 700.0, 2.053715809308296e-10},  // x = 210.3
    {4.459999999999999e+81, -19.42, 483586.72000000003, 1150.0, 1.7611888491443289},  // x = 187.4
    {4.459999999999999e+81, -19.42, 483586.72000000003, 2500.0, 3.6102936641581224e+5},  // x = 175.2
    // k_0 CH3COCH3 (+M) <=> CH3CO + CH3
    {7.013e+83, -20.38, 448315.60000000003, 300.0, 2.0183244085109022e-45},  // x = 296.0
    {7.013e+83, -20.38, 448315.60000000003, 700.0, 2.5687859309770811e-8},  // x = 210.5
    {7.013e+83, -20.38, 448315.60000000003, 1150.0, 1.2768468268328692e+1},  // x = 190.5
    {7.013e+83, -20.38, 448315.60000000003, 2500.0, 1.6944340056482314e+5},  // x = 181.0
  };
  for (const Case& cs : cases) {
    EXPECT_NEAR(QXR_Arrhenius(cs.A, cs.beta, cs.Ea, env(cs.T)), cs.k, 1e-12 * cs.k) << cs.A << " " << cs.T;
    EXPECT_NEAR(QXR_TableArrhenius(cs.A, cs.beta, cs.Ea, cs.T), cs.k, 1e-12 * cs.k) << cs.A << " " << cs.T;
  }
}

TEST_F(RateLawTest, FallOffLimitsAndBroadening) {
  const QXR_Env e = env(1200.0);
  auto lindemann = falloff<QXR_LindemannReaction>();
  auto troe = falloff<QXR_TroeReaction>();
  troe->alpha = 0.7346, troe->T3 = 94.0, troe->T1 = 1756.0, troe->T2 = 5182.0;
  auto sri = falloff<QXR_SriReaction>();
  sri->a = 0.45, sri->b = 797.0, sri->c = 979.0, sri->d = 1.2, sri->e = 0.1;
  EXPECT_EQ(lindemann->collider, M);
  EXPECT_EQ(lindemann->n_reactants, 2);
  EXPECT_EQ(lindemann->conc_exponent(), 3);

  EXPECT_EQ(troe->rate_constant(e), 0.0);  // no collision partner present
  c[static_cast<size_t>(M - 1)] = 8.0;
  EXPECT_NEAR(lindemann->rate_constant(e), kLindemann, 1e-12 * kLindemann);
  EXPECT_NEAR(troe->rate_constant(e), kTroe, 1e-12 * kTroe);
  EXPECT_NEAR(sri->rate_constant(e), kSri, 1e-12 * kSri);

  // Troe without T*** and T*: F_cent = exp(-T**/T); T** = 0 gives F = 1.
  troe->T3 = troe->T1 = troe->T2 = 0.0;
  EXPECT_DOUBLE_EQ(troe->rate_constant(e), lindemann->rate_constant(e));
  // Negligible high-pressure limit: k_0 [M].
  lindemann->high.A = 1e-60;
  EXPECT_DOUBLE_EQ(lindemann->rate_constant(e), QXR_Arrhenius(2.3e12, -0.9, -7112.8, e) * 8.0);
  // Negligible low-pressure limit: k_inf.
  troe->low.A = 1e-60;
  EXPECT_DOUBLE_EQ(troe->rate_constant(e), QXR_Arrhenius(7.4e7, -0.37, 0.0, e));
  // A low-pressure limit whose exponent lies beyond +-170 at every
  // temperature (C2H5OH (+M) <=> CH2OH + CH3 of the n-heptane mechanism).
  lindemann->low = {3.11e85 * 1e-6, -18.84, 473.2104 * 1e3};
  lindemann->high = {2.0e23, -1.68, 403.3376 * 1e3};
  c[static_cast<size_t>(M - 1)] = 10.0;
  EXPECT_NEAR(lindemann->rate_constant(env(1150.0)), kLindemannLargeLow, 1e-12 * kLindemannLargeLow);
}

TEST_F(RateLawTest, PressureTableInterpolation) {
  QXR_PlogReaction r;
  r.add_term(1e3, 1.0e6, 0.5, 20000.0);
  r.add_term(1e5, 3.0e7, 0.0, 25000.0);
  r.add_term(1e7, 5.0e8, -0.5, 30000.0);
  const double T = 1200.0;
  // The pressure is R T times the sum of the gas concentrations.
  const auto at = [&](double p) {
    c.assign(c.size(), 0.0);
    c[0] = p / (QXR_R * T);
    return r.rate_constant(env(T));
  };
  EXPECT_NEAR(at(3e5), kPlogBetween, 1e-12 * kPlogBetween);
  EXPECT_NEAR(at(10.0), kPlogLow, 1e-12 * kPlogLow);
  EXPECT_NEAR(at(1e7), 5.0e8 / std::sqrt(T) * std::exp(-30000.0 / (QXR_R * T)), 1e-6);
  // A second expression at the same pressure adds to the first.
  r.add_term(1e7, 1.0, 0.0, 0.0);
  EXPECT_NEAR(at(2e7), 1.0 + 5.0e8 / std::sqrt(T) * std::exp(-30000.0 / (QXR_R * T)), 1e-6);
}

// The pressure counts the gas species wherever the registry holds them: a
// third body and a surface species registered first take the first slots.
TEST_F(ReactionTest, PressureTableSumsTheGasWhateverTheRegistryOrder) {
  load_shared("h2o2");
  QXSM_add("M");
  QXSS_define_type(1, "PT", 2.7063e-5);
  QXSS_add("PT(S)", 1, 1);
  add_gas({"H2", "O2", "N2"});
  ASSERT_EQ(QXSG_registry_index(1), 3);
  QXR_PlogReaction r;
  r.add_term(1e3, 1.0e6, 0.5, 20000.0);
  r.add_term(1e5, 3.0e7, 0.0, 25000.0);
  r.add_term(1e7, 5.0e8, -0.5, 30000.0);
  const double T = 1200.0, p = 3e5;
  std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
  c[static_cast<size_t>(QXS_find("H2") - 1)] = 0.25 * p / (QXR_R * T);
  c[static_cast<size_t>(QXS_find("N2") - 1)] = 0.75 * p / (QXR_R * T);
  c[static_cast<size_t>(QXS_find("PT(S)") - 1)] = 1e3;  // no part of the gas pressure
  EXPECT_NEAR(QXR_MakeEnv(c, T).p, p, 1e-9 * p);
  EXPECT_NEAR(r.rate_constant(QXR_MakeEnv(c, T)), kPlogBetween, 1e-12 * kPlogBetween);
}

TEST_F(RateLawTest, PressureTableMisuseIsReported) {
  QXR_PlogReaction r;
  const std::string out = captured([&] {
    for (int i = 1; i <= 21; ++i) r.add_term(i * 1000.0, 1.0, 0.0, 0.0);
    r.add_term(20000.0, 2.0, 0.0, 0.0);
    r.add_term(20000.0, 3.0, 0.0, 0.0);
    r.add_term(500.0, 1.0, 0.0, 0.0);
  });
  EXPECT_EQ(r.n_terms, 20);
  // Each message is the second record of an input position report.
  const std::string messages[] = {
      "More than MAX_PLOG terms defined",
      "More than two definitions for this pressure. Reaction has already been marked as duplicate.",
      "Pressures must be in ascending order"};
  size_t at = 0;
  for (const std::string& m : messages) {
    at = out.find(" Error: line", at);
    ASSERT_NE(at, std::string::npos) << m;
    at = out.find('\n', at) + 1;
    EXPECT_EQ(out.substr(at, m.size() + 2), " " + m + "\n");
  }
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
}

TEST_F(RateLawTest, EquilibriumAndConcentrationProducts) {
  const int H = QXS_find("H"), O2 = QXS_find("O2"), O = QXS_find("O"), OH = QXS_find("OH"), HO2 = QXS_find("HO2");
  QXR_ArrheniusReaction equal_moles;
  equal_moles.set_species({O2, H, 0, OH, O, 0});
  equal_moles.reversible = 1;
  equal_moles.A = 1.0;
  equal_moles.prepare();
  const QXR_Env e = env(1500.0);
  EXPECT_NEAR(equal_moles.kc(e), equal_moles.kp(e), 1e-14 * equal_moles.kp(e));
  const double dg = QXS_h(O, 1500.0) + QXS_h(OH, 1500.0) - QXS_h(O2, 1500.0) - QXS_h(H, 1500.0) -
                    1500.0 * (QXS_s(O, 1500.0) + QXS_s(OH, 1500.0) - QXS_s(O2, 1500.0) - QXS_s(H, 1500.0));
  EXPECT_NEAR(equal_moles.delta_g(e), dg, 1e-9 * std::fabs(dg));

  // H + O2 = HO2 changes the moles: kc = kp / c0.
  QXR_ArrheniusReaction assoc;
  assoc.set_species({O2, H, 0, HO2, 0, 0});
  assoc.reversible = 1;
  assoc.A = 2.0;
  assoc.prepare();
  EXPECT_NEAR(assoc.kc(e), assoc.kp(e) * 1500.0 / 12186.600415236922, 1e-12 * assoc.kc(e));
  EXPECT_NEAR(assoc.reverse_rate_constant(e), 2.0 / assoc.kc(e), 1e-12 * 2.0 / assoc.kc(e));

  // Without products the reverse term vanishes; orders 1 and 2 keep signs,
  // any other order gives 0 for a concentration that is not positive.
  c[static_cast<size_t>(H - 1)] = -2.0;
  c[static_cast<size_t>(O2 - 1)] = 3.0;
  EXPECT_DOUBLE_EQ(assoc.net_rate(env(1500.0)), 2.0 * -2.0 * 3.0);
  assoc.reactants = {{H, 2.0, 2.0}, {O2, 1.0, 1.0}};
  assoc.prepare();
  EXPECT_DOUBLE_EQ(assoc.forward_product(c.data()), 4.0 * 3.0);
  assoc.reactants = {{H, 1.0, 1.5}, {O2, 1.0, 1.0}};
  assoc.prepare();
  EXPECT_EQ(assoc.forward_product(c.data()), 0.0);
}

// ---- global gas-phase reactions ------------------------------------------------------
// Independent values: lib/quillax/tools/global_reference.py.

class GasGlobalTest : public GlobalTest {
 protected:
  std::vector<double> rates(const std::vector<double>& c) {
    std::vector<double> w(c.size(), 7.0);
    QXRG_ProductionRates(c, kGlobalT, w);
    return w;
  }
  double w_of(const std::vector<double>& w, const std::string& name) { return w[static_cast<size_t>(sp(name) - 1)]; }
};

TEST_F(GasGlobalTest, ProductsWithOrderStayInTheReactantList) {
  read(R"(
<GLOBAL> 2 CO + O2 > 2 CO2 <Arrhenius> A/SIunits 1e-3 beta 0.5 Ea 30000 </Arrhenius> </GLOBAL>
<GLOBAL> CO + H2O > CO2 + H2 <Arrhenius> A/SIunits 4 Ea 10000 CO2 1 </Arrhenius> </GLOBAL>
)",
       QXRG_AddGlobal);
  expect_no_errors();
  ASSERT_EQ(QXR_GasMechanism().size(), 2);
  const auto& first = QXR_GasMechanism().at(1);
  ASSERT_EQ(first.reactants.size(), 2u);
  EXPECT_EQ(first.reactants[0].species, sp("CO"));
  EXPECT_EQ(first.reactants[0].coefficient, 2.0);
  EXPECT_EQ(first.reactants[0].order, 2.0);
  ASSERT_EQ(first.products.size(), 1u);
  EXPECT_EQ(first.products[0].coefficient, 2.0);
  EXPECT_EQ(first.products[0].order, 0.0);
  const auto& second = QXR_GasMechanism().at(2);
  ASSERT_EQ(second.reactants.size(), 3u);
  EXPECT_EQ(second.reactants[2].species, sp("CO2"));
  EXPECT_EQ(second.reactants[2].coefficient, -1.0);
  EXPECT_EQ(second.reactants[2].order, 1.0);

  const double g1 = 0.0010310229467354595, g2 = 0.13454465296495813;
  const auto w = rates(reference_state());
  struct Expect {
    const char* name;
    double value;
  };
  const Expect expected[] = {{"CO", -2 * g1 - g2}, {"O2", -g1},  {"CO2", 2 * g1 + g2},
                             {"H2O", -g2},         {"H2", g2},   {"AR", 0.0}};
  for (const auto& e : expected) {
    EXPECT_NEAR(w_of(w, e.name), e.value, std::fabs(e.value) * 1e-12) << e.name;
  }
}

TEST_F(GasGlobalTest, ReactantOfOrderZeroNeedsAPositiveConcentration) {
  read("<GLOBAL> CO + H2O > CO2 + H2 <Arrhenius> A/SIunits 2 H2O 0 </Arrhenius> </GLOBAL>", QXRG_AddGlobal);
  auto c = reference_state();
  EXPECT_NEAR(w_of(rates(c), "H2"), 2.0 * 1.5, 1e-15);
  c[static_cast<size_t>(sp("H2O") - 1)] = 0.0;
  EXPECT_EQ(w_of(rates(c), "H2"), 0.0);
}

TEST_F(GasGlobalTest, ReversibleGlobalReactionIsElementary) {
  // Reversible global reactions need every order equal to the coefficient,
  // products included; they then run like elementary reactions.
  read("<GLOBAL> CO + H2O = CO2 + H2 <Arrhenius> A/SIunits 4 Ea 10000 CO2 1 H2 1 </Arrhenius> </GLOBAL>",
       QXRG_AddGlobal);
  expect_no_errors();
  const auto& r = QXR_GasMechanism().at(1);
  EXPECT_EQ(r.reversible, 1);
  ASSERT_EQ(r.reactants.size(), 2u);
  ASSERT_EQ(r.products.size(), 2u);
  EXPECT_EQ(r.products[0].coefficient, 1.0);
  EXPECT_EQ(r.products[0].order, 1.0);
  const double g4 = 0.50007160203416545;
  EXPECT_NEAR(w_of(rates(reference_state()), "CO2"), g4, g4 * 1e-12);

  for (const char* orders : {"", "CO 2 CO2 1 H2 1"}) {
    COND_reset(QXS_ERR_MECHANISM());
    arm_species_conditions();
    const std::string out = captured([&] {
      read(std::string("<GLOBAL> CO + H2O = CO2 + H2 <Arrhenius> ") + orders + " </Arrhenius> </GLOBAL>",
           QXRG_AddGlobal);
    });
    EXPECT_NE(out.find(" ERROR: non-elementary global reactions cannot be reversible\n"), std::string::npos)
        << orders << ": " << out;
    EXPECT_TRUE(QXS_ERR_MECHANISM().raised()) << orders;
  }
}

TEST_F(GasGlobalTest, InhibitionFactorEndsTheRun) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        read("<GLOBAL> CO + H2O > CO2 + H2 inhibition-factor 1 </GLOBAL>", QXRG_AddGlobal);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "\n Inhibition factors in gas-phase reactions not supported by this version\n");
}

TEST_F(GasGlobalTest, UserRatesDeliverZero) {
  QXR_SetMonitor(1);
  const std::string out = captured([&] { read("<GLOBAL> CO + H2O > CO2 + H2 userID 3 </GLOBAL>", QXRG_AddGlobal); });
  QXR_SetMonitor(0);
  EXPECT_EQ(out,
            " Global : user rate #           3\n"
            "CO         -1     1.0\n"
            "H2O        -1     1.0\n"
            "CO2         1     0.0\n"
            "H2          1     0.0\n");
  EXPECT_TRUE(QXR_UsesUserRates());
  EXPECT_NE(dynamic_cast<const QXR_UserRateReaction*>(&QXR_GasMechanism().at(1)), nullptr);
  // The user-rate routine refills the table before each use.
  QXR_UserRates()[2] = 5.0;
  for (double x : rates(reference_state())) EXPECT_EQ(x, 0.0);
  EXPECT_EQ(QXR_UserRates()[2], 0.0);
  expect_no_errors();

  const std::string over =
      captured([&] { read("<GLOBAL> CO + H2O > CO2 + H2 userID 11 </GLOBAL>", QXRG_AddGlobal); });
  EXPECT_EQ(over, " ERROR: user rate number           11  exceeds QXRGUMAX\n increase QXRGUMAX in <PARAMETERS>\n"
                  " WARNING: multiply defined reaction\n");
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
}

// The h2o2 data's gas with the collision partner M registered before it.
class H2O2GasTest : public ReactionTest {
 protected:
  int M = 0;

  void load_h2o2_gas() {
    load_shared("h2o2");
    QXSM_add("M");
    add_gas({"H2", "H", "O", "O2", "OH", "H2O", "HO2", "H2O2", "AR", "N2"});
    M = QXS_find("M");
  }

  // Concentrations over the registry with every gas species present.
  static std::vector<double> state_with_every_gas() {
    std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
    const double cg[] = {0.3, 0.02, 0.01, 0.2, 0.03, 0.4, 0.05, 0.06, 0.5, 0.9};
    for (int i = 1; i <= QXSG_count(); ++i) c[static_cast<size_t>(QXSG_registry_index(i) - 1)] = cg[i - 1];
    return c;
  }
};

// dw/dc of each gas-phase reaction kind alone against central differences,
// in a registry whose third body M comes before the gas species.
TEST_F(H2O2GasTest, JacobianOfEachReactionKindAlone) {
  load_h2o2_gas();
  ASSERT_EQ(M, 1);
  const auto k = [](const char* name) { return QXS_find(name); };
  const auto arrhenius = [&](QXR_Slots slots, int reversible) {
    auto r = std::make_unique<QXR_ArrheniusReaction>();
    r->set_species(slots);
    r->A = 3.9e7, r->beta = 0.5, r->Ea = 2.6e4;
    r->reversible = reversible;
    QXR_GasMechanism().add(std::move(r));
  };
  // OH + OH (+M) = H2O2 (+M) with the limits of the rate-law tests.
  const auto falloff = [&](auto r) { return oh_recombination(std::move(r), M, 1); };
  // H2 + O = OH + H over pressures p1 < p2 (Pa), a second expression at p2.
  const auto table = [&](double p1, double p2) {
    auto r = std::make_unique<QXR_PlogReaction>();
    r->set_species({k("H2"), k("O"), 0, k("OH"), k("H"), 0});
    r->add_term(p1, 1.0e6, 0.5, 20000.0);
    r->add_term(p2, 3.0e7, 0.0, 25000.0);
    r->add_term(p2, 2.0e5, 0.3, 15000.0);
    r->reversible = 1;
    QXR_GasMechanism().add(std::move(r));
  };
  struct Case {
    const char* name;
    std::function<void()> add;
  };
  const Case cases[] = {
      {"mass action", [&] { arrhenius({k("H2"), k("O"), 0, k("OH"), k("H"), 0}, 0); }},
      {"reversible", [&] { arrhenius({k("H2"), k("O"), 0, k("OH"), k("H"), 0}, 1); }},
      {"reversible, a squared reactant", [&] { arrhenius({k("OH"), k("OH"), 0, k("H2O"), k("O"), 0}, 1); }},
      {"third body", [&] { arrhenius({k("H"), k("O2"), M, k("HO2"), M, 0}, 1); }},
      {"Lindemann", [&] { QXR_GasMechanism().add(falloff(std::make_unique<QXR_LindemannReaction>())); }},
      {"Troe",
       [&] {
         auto r = falloff(std::make_unique<QXR_TroeReaction>());
         r->alpha = 0.7346, r->T3 = 94.0, r->T1 = 1756.0, r->T2 = 5182.0;
         QXR_GasMechanism().add(std::move(r));
       }},
      {"Troe without T**",
       [&] {
         auto r = falloff(std::make_unique<QXR_TroeReaction>());
         r->alpha = 0.5, r->T3 = 100.0, r->T1 = 1500.0;
         QXR_GasMechanism().add(std::move(r));
       }},
      {"SRI",
       [&] {
         auto r = falloff(std::make_unique<QXR_SriReaction>());
         r->a = 0.45, r->b = 797.0, r->c = 979.0, r->d = 1.2, r->e = 0.1;
         QXR_GasMechanism().add(std::move(r));
       }},
      {"pressure table, between its pressures", [&] { table(1e3, 1e6); }},
      {"pressure table, below its first pressure", [&] { table(1e6, 1e7); }},
      {"global, fractional orders",
       [&] {
         QXRG_AddGlobal(3, std::vector<int>{k("H2"), k("O2"), k("H2O")}, std::vector<int>{-2, -1, 2},
                        std::vector<double>{1.5, 0.25, 0.0}, 1e4, 0.0, 5e4, 0, 0, 0);
       }},
      {"global, a product with an order of its own",
       [&] {
         QXRG_AddGlobal(3, std::vector<int>{k("H2"), k("O2"), k("H2O")}, std::vector<int>{-2, -1, 2},
                        std::vector<double>{1.0, 0.5, 0.4}, 1e4, 0.0, 5e4, 0, 0, 0);
       }},
  };
  std::vector<double> c = state_with_every_gas();
  c[static_cast<size_t>(M - 1)] = 3.0;
  for (const Case& cs : cases) {
    QXR_Reset();
    QXR_Init();
    captured(cs.add);
    EXPECT_FALSE(QXS_ERR_MECHANISM().raised()) << cs.name;
    for (double T : {800.0, 1600.0}) {
      EXPECT_LT(jacobian_deviation(QXRG_ProductionRates, QXRG_Jacobian, c, T).dc, 1e-6) << cs.name << " at " << T;
      EXPECT_EQ(sparse_mismatches(c, T), 0) << cs.name << " at " << T;
    }
  }
}

// A Troe fall-off's derivatives in each regime of its rate constant: both
// limits in range, a low-pressure limit beyond the exponent clamp (ln k0
// held: log10 Pr is then formed from Pr itself), a negligible limit, and the
// collision partner absent.
TEST_F(H2O2GasTest, TroeJacobianInEachRegimeOfItsRateConstant) {
  load_h2o2_gas();
  struct Case {
    const char* name;
    QXR_ArrheniusParams low, high;
    double cM;
  };
  const QXR_ArrheniusParams low{2.3e12, -0.9, -7112.8}, high{7.4e7, -0.37, 0.0};
  // x = Ea/(R T) = 200 at 1600 K and 400 at 800 K, ln A = 207: k0 = e^7 at
  // 1600 K, negligible at 800 K.
  const QXR_ArrheniusParams held{1e90, 0.0, 200.0 * QXR_R * 1600.0};
  const Case cases[] = {
      {"both limits in range", low, high, 3.0},
      {"low-pressure limit held", held, high, 3.0},
      {"negligible high-pressure limit", low, {1e-50, 0.0, 0.0}, 3.0},
      {"negligible low-pressure limit", {1e-60, 0.0, 0.0}, high, 3.0},
      {"no collision partner", low, high, 0.0},
  };
  std::vector<double> c = state_with_every_gas();
  for (const Case& cs : cases) {
    QXR_Reset();
    QXR_Init();
    captured([&] {
      auto r = oh_recombination(std::make_unique<QXR_TroeReaction>(), M, 1);
      r->low = cs.low;
      r->high = cs.high;
      r->alpha = 0.7346, r->T3 = 94.0, r->T1 = 1756.0, r->T2 = 5182.0;
      QXR_GasMechanism().add(std::move(r));
    });
    c[static_cast<size_t>(M - 1)] = cs.cM;
    for (double T : {800.0, 1600.0}) {
      const JacobianDeviation d = jacobian_deviation(QXRG_ProductionRates, QXRG_Jacobian, c, T);
      EXPECT_LT(d.dc, 1e-6) << cs.name << " at " << T;
      EXPECT_LT(d.dT, 1e-6) << cs.name << " at " << T;
      EXPECT_EQ(sparse_mismatches(c, T), 0) << cs.name << " at " << T;
    }
  }
}

namespace {

// A mechanism that mixes the kinds, the widths of the concentration
// products and the coefficients, on the collision partner M: mass action,
// reversible and irreversible, a third body, first-order and constant
// reactions, coefficients 2 and 3, Troe (with and without T***), Lindemann
// and SRI fall-offs, a pressure table and a global reaction of fractional
// orders.
void add_mixed_mechanism(int M) {
  const auto k = [](const char* name) { return QXS_find(name); };
  QXR_Mechanism& mech = QXR_GasMechanism();
  const auto arrhenius = [&](QXR_Slots slots, int reversible, double A, double beta, double Ea) {
    auto r = std::make_unique<QXR_ArrheniusReaction>();
    r->set_species(slots);
    r->A = A, r->beta = beta, r->Ea = Ea;
    r->reversible = reversible;
    return r;
  };
  mech.add(arrhenius({k("H2"), k("O"), 0, k("OH"), k("H"), 0}, 1, 3.9e7, 0.5, 2.6e4));
  mech.add(arrhenius({k("H2"), k("O"), 0, k("OH"), k("H"), 0}, 0, 1.1e6, 0.0, 1.0e4), false);
  mech.add(arrhenius({k("H"), k("O2"), M, k("HO2"), M, 0}, 1, 2.8e6, -0.86, 0.0));
  mech.add(arrhenius({k("H2O2"), 0, 0, k("OH"), k("OH"), 0}, 1, 3.0e14, 0.0, 2.0e5));
  mech.add(arrhenius({k("H2O2"), M, 0, k("OH"), k("OH"), M}, 0, 1.2e11, 0.0, 1.9e5));
  mech.add(arrhenius({k("O2"), 0, 0, k("O"), k("O"), 0}, 1, 5.0, 0.0, 0.0));  // constant
  // Coefficients 2 (a squared concentration) and 3 (a general order).
  auto squared = arrhenius({k("OH"), 0, 0, k("H2O"), k("O"), 0}, 1, 3.5e4, 2.4, -8.8e3);
  squared->reactants = {{k("OH"), 2.0, 2.0}};
  mech.add(std::move(squared));
  auto cubed = arrhenius({k("H"), 0, 0, k("H2"), k("H"), 0}, 1, 2.0e-2, 0.0, 0.0);
  cubed->reactants = {{k("H"), 3.0, 3.0}};
  cubed->products = {{k("H2"), 1.0, 1.0}, {k("H"), 1.0, 1.0}};
  mech.add(std::move(cubed));
  // Fall-offs on M: Troe with all terms and without T** and T***,
  // Lindemann, SRI; a pressure table; a global reaction of fractional
  // orders.
  const auto falloff = [&](auto r) { return oh_recombination(std::move(r), M, 1); };
  auto troe = falloff(std::make_unique<QXR_TroeReaction>());
  troe->alpha = 0.7346, troe->T3 = 94.0, troe->T1 = 1756.0, troe->T2 = 5182.0;
  mech.add(std::move(troe), false);
  auto troe2 = falloff(std::make_unique<QXR_TroeReaction>());
  troe2->alpha = 0.5, troe2->T3 = 0.0, troe2->T1 = 1500.0;
  mech.add(std::move(troe2), false);
  mech.add(falloff(std::make_unique<QXR_LindemannReaction>()), false);
  auto sri = falloff(std::make_unique<QXR_SriReaction>());
  sri->a = 0.45, sri->b = 797.0, sri->c = 979.0, sri->d = 1.2, sri->e = 0.1;
  mech.add(std::move(sri), false);
  auto table = std::make_unique<QXR_PlogReaction>();
  table->set_species({k("H2"), k("O"), 0, k("OH"), k("H"), 0});
  table->add_term(1e3, 1.0e6, 0.5, 20000.0);
  table->add_term(1e6, 3.0e7, 0.0, 25000.0);
  table->reversible = 1;
  mech.add(std::move(table), false);
  QXRG_AddGlobal(3, std::vector<int>{k("H2"), k("O2"), k("H2O")}, std::vector<int>{-2, -1, 2},
                 std::vector<double>{1.5, 0.25, 0.0}, 1e4, 0.0, 5e4, 0, 0, 0);
}

}  // namespace

// The production rates of the mixed mechanism equal the sum of every
// reaction's own production (its operations, the reference), at new and
// at repeated temperatures, with the collision partner present and absent.
TEST_F(H2O2GasTest, ProductionRatesSumEveryReactionsOwnProduction) {
  load_h2o2_gas();
  add_mixed_mechanism(M);
  const auto k = [](const char* name) { return QXS_find(name); };
  QXR_Mechanism& mech = QXR_GasMechanism();
  ASSERT_FALSE(QXS_ERR_MECHANISM().raised());

  std::vector<double> c = state_with_every_gas();
  struct Step {
    double T, cM, scale_H;  // temperature, [M], factor on [H]
  };
  const Step steps[] = {{800.0, 3.0, 1.0}, {1600.0, 3.0, 1.0}, {1600.0, 3.0, 1.7}, {1600.0, 0.0, 1.7},
                        {800.0, 0.0, 0.5}, {800.0, 2.0, 0.5}};
  for (const Step& s : steps) {
    c[static_cast<size_t>(M - 1)] = s.cM;
    c[static_cast<size_t>(k("H") - 1)] *= s.scale_H;
    std::vector<double> w(c.size(), 0.0), ref(c.size(), 0.0);
    QXRG_ProductionRates(c, s.T, w);
    const QXR_Env env = QXR_MakeEnv(c, s.T);
    for (int j = 1; j <= mech.size(); ++j) mech.at(j).add_production(env, ref);
    double largest = 0.0;
    for (const double v : ref) largest = std::max(largest, std::fabs(v));
    ASSERT_GT(largest, 0.0);
    for (size_t i = 0; i < c.size(); ++i) {
      EXPECT_NEAR(w[i], ref[i], 1e-11 * largest) << "species " << i + 1 << " at T " << s.T << ", [M] " << s.cM;
    }
  }
}

// dw/dc and dw/dT of the mixed mechanism and a UDF reaction against
// central differences, the sparse values bit for bit those of the dense
// Jacobian, the same values at positions of the caller's choice, and the
// production rates it hands back those of QXRG_ProductionRates, with the
// collision partner present and absent.
TEST_F(H2O2GasTest, JacobianOfAMechanismMixingTheKinds) {
  load_h2o2_gas();
  add_mixed_mechanism(M);
  // A UDF reaction, differenced over every entry of the layout.
  QXR_Mechanism& gas = QXR_GasMechanism();
  std::string message;
  QXR_BeginUdf(gas);
  ASSERT_TRUE(QXR_AddUdfStatement(gas, "k = 2e-3*c_H2^2*c_O2*T", message)) << message;
  QXR_EndUdf(gas);
  auto udf = std::make_unique<QXR_UdfReaction>();
  udf->reactants = {{QXS_find("H2"), 2.0, 2.0}, {QXS_find("O2"), 1.0, 1.0}};
  udf->products = {{QXS_find("H2O"), 2.0, 2.0}};
  ASSERT_TRUE(QXR_AddUdfReaction(gas, std::move(udf), "k"));
  ASSERT_FALSE(QXS_ERR_MECHANISM().raised());
  std::vector<double> c = state_with_every_gas();
  QXR_JacobianLayout layout, moved;
  QXRG_JacobianPattern(static_cast<int>(c.size()), layout);
  moved = layout;
  // Value q at nnz - 1 - q.
  const size_t nnz = static_cast<size_t>(layout.nnz());
  std::vector<int> to(nnz);
  for (size_t q = 0; q < nnz; ++q) to[q] = static_cast<int>(nnz - 1 - q);
  QXR_RedirectLayout(moved, to);
  for (const double cM : {3.0, 0.0}) {
    c[static_cast<size_t>(M - 1)] = cM;
    for (const double T : {800.0, 1600.0}) {
      const JacobianDeviation d = jacobian_deviation(QXRG_ProductionRates, QXRG_Jacobian, c, T);
      EXPECT_LT(d.dc, 1e-6) << "[M] " << cM << " at " << T;
      EXPECT_LT(d.dT, 1e-6) << "[M] " << cM << " at " << T;
      EXPECT_EQ(sparse_mismatches(c, T), 0) << "[M] " << cM << " at " << T;
      std::vector<double> values(nnz), at(nnz, -1.0), dwdT(c.size());
      QXRG_SparseJacobian(c, T, layout, values, dwdT);
      std::vector<double> w(c.size(), 7.0), w_alone(c.size());
      QXRG_SparseJacobian(c, T, moved, at, dwdT, w);
      for (size_t q = 0; q < nnz; ++q) EXPECT_EQ(at[nnz - 1 - q], values[q]) << q;
      QXRG_ProductionRates(c, T, w_alone);
      for (size_t k = 0; k < c.size(); ++k) EXPECT_EQ(w[k], w_alone[k]) << k;
    }
  }
}
