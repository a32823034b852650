/*
 * Checks that gas-phase mechanisms are read, converted to SI values and evaluated consistently.
 * Mechanisms come from fixed-column files through QXRG_ReadGasinp, from tagged mechanism elements,
 * or from reactions built by hand, and all of them land in the shared mechanism returned by
 * QXR_GasMechanism(). The evaluation checks compare QXRG_ProductionRates with reference rates,
 * with the sum of each reaction's add_production, and with element balances. QXRG_Jacobian is
 * compared with central differences. The reading checks compare stored values, printed listings
 * and error messages. Between cases the shared state is rebuilt with TearDown/SetUp, restart() or
 * QXR_Reset/QXR_Init, so no case sees the reactions of another.
 */
#include "quillax/QXRG_ReadGasinp.h"

#include <functional>

#include "quillax/QXRGT.h"
#include "jacobian_test_support.h"
#include "reaction_test_support.h"

namespace {

// Position in these lists is the species index used everywhere below: the reference files list c
// and w in this order, and w[i] is compared with st.w[i] by position.
const std::vector<std::string> kH2O2 = {"H2", "H", "O", "O2", "OH", "H2O", "HO2", "H2O2", "AR", "N2"};
// The GRI-Mech 3.0 species, 53 names, in the order of the gri30 reference file.
const std::vector<std::string> kGri30 = {
    "H2",   "H",     "O",    "O2",    "OH",   "H2O",   "HO2",   "H2O2", "C",    "CH",   "CH2",
    "CH2(S)", "CH3", "CH4",  "CO",    "CO2",  "HCO",   "CH2O",  "CH2OH", "CH3O", "CH3OH", "C2H",
    "C2H2", "C2H3",  "C2H4", "C2H5",  "C2H6", "HCCO",  "CH2CO", "HCCOH", "N",    "NH",   "NH2",
    "NH3",  "NNH",   "NO",   "NO2",   "N2O",  "HNO",   "CN",    "HCN",  "H2CN", "HCNN", "HCNO",
    "HOCN", "HNCO",  "NCO",  "N2",    "AR",   "C3H7",  "C3H8",  "CH2CHO", "CH3CHO"};

// One reference state: the temperature, then concentrations c and production rates w, both in the
// species order of the list being checked.
struct RefState {
  double T;
  std::vector<double> c, w;
};

// Reads the doubles that follow a two-character prefix such as "w ", stopping at the first token
// that is not a number; "w 1.5 -2e3" gives {1.5, -2000}.
std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line.substr(2));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// A "T" line opens a new state and the "c" and "w" lines that follow fill it, so the file must
// begin with a "T" line. A blank line has line[0] equal to the terminating null character and
// matches no branch.
std::vector<RefState> reference(const std::string& file) {
  std::ifstream in(std::string(OSKA_TEST_DATA_DIR) + "/reactions/" + file);
  // EXPECT rather than ASSERT: a missing file yields no states, and the later size check of three
  // states reports it.
  EXPECT_TRUE(in.good()) << file;
  std::vector<RefState> states;
  for (std::string line; std::getline(in, line);) {
    if (line[0] == 'T') states.push_back({std::stod(line.substr(2)), {}, {}});
    if (line[0] == 'c') states.back().c = numbers(line);
    if (line[0] == 'w') states.back().w = numbers(line);
  }
  return states;
}

// Largest relative imbalance of the elements in the production rates.
double element_imbalance(const std::vector<double>& w) {
  double worst = 0.0;
  for (int j = 1; j <= QXS_ATOMMAX; ++j) {
    double sum = 0.0, scale = 0.0;
    for (int k = 1; k <= QXS_count(); ++k) {
      const double a = QXS_natom(k, j) * w[static_cast<size_t>(k - 1)];
      sum += a;
      scale += std::fabs(a);
    }
    if (scale > 0.0) worst = std::max(worst, std::fabs(sum) / scale);
  }
  return worst;
}

}  // namespace

class GasMechanismTest : public ReactionTest {};

// For each mechanism it resets the fixture, registers the species and reads the file, then checks
// the reaction count. At each of the three reference states it compares the rates with the
// reference rates, checks element balance, and checks that the flat evaluation equals the
// per-reaction sum.
TEST_F(GasMechanismTest, RealMechanismsMatchIndependentRates) {
  struct Case {
    std::string set, file, reference;
    const std::vector<std::string>* species;
    int reactions;
  };
  const Case cases[] = {{"h2o2", "h2o2.mech", "h2o2_rates.txt", &kH2O2, 29},
                        {"gri30", "gri30.mech", "gri30_rates.txt", &kGri30, 325}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.set);
    // TearDown then SetUp inside one test body, so the second mechanism starts from the fixture's
    // fresh state instead of adding to the first.
    TearDown();
    SetUp();
    load_shared(cs.set);
    add_gas(*cs.species);
    // captured collects what the reader prints; expect_no_errors then checks that no error was
    // raised.
    captured([&] { read_shared_mechanism(cs.set, cs.file); });
    expect_no_errors();
    ASSERT_EQ(QXR_GasMechanism().size(), cs.reactions);
    const auto states = reference(cs.reference);
    ASSERT_EQ(states.size(), 3u);
    for (const RefState& st : states) {
      ASSERT_EQ(st.w.size(), cs.species->size());
      // registry_conc maps the concentrations, given in list order, onto the registry's layout; cr
      // also sizes the rate vectors.
      const auto cr = registry_conc(st.c);
      std::vector<double> w(cr.size());
      QXRG_ProductionRates(cr, st.T, w);
      double scale = 0.0;
      // scale is the largest reference rate in magnitude. The last tolerance passed to close is a
      // fraction of it, so rates many orders below the dominant ones are not held to a purely
      // relative bound.
      for (double x : st.w) scale = std::max(scale, std::fabs(x));
      for (size_t i = 0; i < st.w.size(); ++i) {
        EXPECT_TRUE(close(w[i], st.w[i], 1e-9, 1e-12 * scale))
            << (*cs.species)[i] << " T=" << st.T << ": " << w[i] << " vs " << st.w[i];
      }
      EXPECT_LT(element_imbalance(w), 1e-12);
      // The flat evaluation equals the reactions' own operations.
      std::vector<double> w_objects(cr.size(), 0.0);
      // The same concentrations and temperature go into one environment. Each reaction, taken by
      // 1-based index, adds its own contribution into w_objects, which therefore has to start at
      // zero.
      const QXR_Env env = QXR_MakeEnv(cr, st.T);
      for (int i = 1; i <= QXR_GasMechanism().size(); ++i) QXR_GasMechanism().at(i).add_production(env, w_objects);
      for (size_t i = 0; i < w.size(); ++i) EXPECT_TRUE(close(w_objects[i], w[i], 1e-12, 1e-13 * scale)) << i;
    }
  }
}

// Rate constants and equilibrium constants are kept while T is unchanged:
// a sequence of states that changes T, returns to an earlier T and changes
// only the concentrations must give what the reactions' own operations
// give, at low temperatures too, where the equilibrium constants of large
// stoichiometric sums are formed from the exponent.
TEST_F(GasMechanismTest, KeptRateConstantsFollowTemperatureAndConcentrations) {
  // Cycles T through 1500, 300, 1500, 1500, 2800, 250, 250, 1500. The changes of T, the returns to
  // earlier values and the repeats (1500 and 250 twice in a row) take every path of constants kept
  // per temperature.
  load_shared("gri30");
  add_gas(kGri30);
  captured([&] { read_shared_mechanism("gri30", "gri30.mech"); });
  expect_no_errors();
  const double temperatures[] = {1500.0, 300.0, 1500.0, 1500.0, 2800.0, 250.0, 250.0, 1500.0};
  for (size_t step = 0; step < std::size(temperatures); ++step) {
    const double T = temperatures[step];
    std::vector<double> cg(kGri30.size());
    // The index (3i+5·step) mod 17 shifts with the step, so repeated temperatures still see new
    // concentrations. For i=0 it gives 0.1 at step 0 and 0.1+0.03·15 = 0.55 at step 3.
    for (size_t i = 0; i < cg.size(); ++i) cg[i] = 0.1 + 0.03 * static_cast<double>((3 * i + 5 * step) % 17);
    const auto cr = registry_conc(cg);
    std::vector<double> w(cr.size()), w_objects(cr.size(), 0.0);
    // The flat evaluation runs first at the new T, while its kept constants still belong to the
    // previous step.
    QXRG_ProductionRates(cr, T, w);
    const QXR_Env env = QXR_MakeEnv(cr, T);
    for (int i = 1; i <= QXR_GasMechanism().size(); ++i) QXR_GasMechanism().at(i).add_production(env, w_objects);
    double scale = 0.0;
    // Here the per-reaction sum is the reference, so the absolute tolerance scales with its
    // largest entry.
    for (double x : w_objects) scale = std::max(scale, std::fabs(x));
    for (size_t i = 0; i < w.size(); ++i) {
      EXPECT_TRUE(close(w[i], w_objects[i], 1e-12, 1e-13 * scale)) << "T=" << T << " step " << step << " species " << i;
    }
  }
}


// Derivatives of the production rates: Arrhenius, third bodies, Lindemann
// and Troe fall-offs, reverse rates (GRI-Mech 3.0), and one small mechanism
// per further kind: SRI, pressure table, a global reaction of fractional
// order, a UDF reaction. The sparse layout's values equal the dense ones bit
// for bit and its pattern holds every non-zero.
TEST_F(GasMechanismTest, JacobianAgreesWithCentralDifferences) {
  load_shared("gri30");
  add_gas(kGri30);
  captured([&] { read_shared_mechanism("gri30", "gri30.mech"); });
  expect_no_errors();
  // Three temperatures on GRI-Mech 3.0; d.dc and d.dT are the deviations of the concentration and
  // temperature derivatives.
  for (double T : {900.0, 1500.0, 2400.0}) {
    std::vector<double> cg(kGri30.size());
    // Concentrations from 0.02 to 0.12; for i=2, (14 mod 11)=3 gives 0.05.
    for (size_t i = 0; i < cg.size(); ++i) cg[i] = 0.02 + 0.01 * static_cast<double>((7 * i) % 11);
    const JacobianDeviation d = jacobian_deviation(QXRG_ProductionRates, QXRG_Jacobian, registry_conc(cg), T);
    EXPECT_LT(d.dc, 1e-6) << T;
    EXPECT_LT(d.dT, 1e-6) << T;
    // Concentrations are rebuilt here, so the sparse comparison sees the same state as the dense
    // one.
    EXPECT_EQ(sparse_mismatches(registry_conc(cg), T), 0) << T;
  }
}

// Each kind is added alone and checked at 1300 K; check ends with QXR_Reset and QXR_Init so the
// next kind starts with an empty mechanism.
TEST_F(GasMechanismTest, JacobianOfEveryFurtherKind) {
  load_shared("h2o2");
  add_gas(kH2O2);
  const int M = QXS_index("M");
  const auto sp = [](const char* name) { return QXS_find(name); };
  const std::vector<double> cg = {0.3, 0.02, 0.01, 0.2, 0.03, 0.4, 0.05, 0.06, 0.5, 0.9};
  const auto check = [&](const char* kind) {
    auto c = registry_conc(cg);
    // The collider M gets a concentration of 3.0 so the third-body terms matter; the guard skips
    // this when M is not registered (index 0).
    if (M > 0) c[static_cast<size_t>(M - 1)] = 3.0;
    const JacobianDeviation d = jacobian_deviation(QXRG_ProductionRates, QXRG_Jacobian, c, 1300.0);
    EXPECT_LT(d.dc, 1e-6) << kind;
    EXPECT_LT(d.dT, 1e-6) << kind;
    EXPECT_EQ(sparse_mismatches(c, 1300.0), 0) << kind;
    QXR_Reset();
    QXR_Init();
  };
  QXR_Init();
  {
    auto sri = std::make_unique<QXR_SriReaction>();
    // Six slots, three reactants then three products, with 0 for an empty slot: OH + OH + M = H2O2
    // + M.
    sri->set_species({sp("OH"), sp("OH"), M, sp("H2O2"), M, 0});
    sri->low = {2.3e12, -0.9, -7112.8};
    sri->high = {7.4e7, -0.37, 0.0};
    sri->a = 0.45, sri->b = 797.0, sri->c = 979.0, sri->d = 1.2, sri->e = 0.1;
    sri->reversible = 1;
    QXR_GasMechanism().add(std::move(sri));
  }
  check("SRI");
  {
    auto plog = std::make_unique<QXR_PlogReaction>();
    plog->set_species({sp("H2"), sp("O"), 0, sp("OH"), sp("H"), 0});
    // Two pressures in ascending order, each with its own rate expression; reading rejects
    // pressures that are not ascending.
    plog->add_term(1e4, 1.0e6, 0.5, 20000.0);
    plog->add_term(1e6, 3.0e7, 0.0, 25000.0);
    plog->reversible = 1;
    QXR_GasMechanism().add(std::move(plog));
  }
  check("pressure table");
  // H2 and O2 carry negative entries (consumed) and H2O a positive one. The fractional entries 1.5
  // and 0.25 are what makes this a global reaction of fractional order.
  QXRG_AddGlobal(3, std::vector<int>{sp("H2"), sp("O2"), sp("H2O")}, std::vector<int>{-2, -1, 2},
                 std::vector<double>{1.5, 0.25, 0.0}, 1e4, 0.0, 5e4, 0, 0, 0);
  check("global reaction of fractional order");
  // Within captured, since defining a UDF may print. The statement defines k, QXR_EndUdf closes
  // the block, and only then is a reaction bound to k.
  captured([&] {
    QXR_Mechanism& gas = QXR_GasMechanism();
    std::string message;
    ASSERT_TRUE(QXR_AddUdfStatement(gas, "k = 2e-3*c_H2^2*c_O2*T", message)) << message;
    QXR_EndUdf(gas);
    auto udf = std::make_unique<QXR_UdfReaction>();
    udf->reactants = {{sp("H2"), 2.0, 2.0}, {sp("O2"), 1.0, 1.0}};
    udf->products = {{sp("H2O"), 2.0, 2.0}};
    ASSERT_TRUE(QXR_AddUdfReaction(gas, std::move(udf), "k"));
  });
  check("UDF reaction");
}

// dw/dT at fixed concentrations against central differences of the
// production rates, one small mechanism per reaction kind, from low
// temperatures (thermodynamic data held below their range, fall-off centre
// moving) to high ones; the per-temperature constants and a UDF block's
// values stay those of T afterwards.
TEST_F(GasMechanismTest, TemperatureDerivativeOfEveryKind) {
  // Every case is checked at 250, 700, 1300, 2500 and 6000 K, so the low end lies below the range
  // of the thermodynamic data.
  load_shared("h2o2");
  add_gas(kH2O2);
  const int M = QXS_index("M");
  // ASSERT because c[M−1] is written below; an unregistered M would index before the vector.
  ASSERT_GT(M, 0);
  const auto sp = [](const char* name) { return QXS_find(name); };
  // QXR_SortSlots orders the six slots before the reaction is added, as the stored reactions keep
  // them sorted (see the monitor listing).
  const auto arrhenius = [](QXR_Slots slots, double A, double beta, double Ea, int reversible) {
    QXR_SortSlots(slots);
    QXRG_AddArrhenius(slots, A, beta, Ea, reversible, ' ');
  };
  // Generic lambda: it takes a unique_ptr to any fall-off kind, gives it the common OH + OH + M =
  // H2O2 + M slots with its own low and high expressions, and moves it into the mechanism. high.Ea
  // is nonzero here, so both limits depend on T.
  const auto falloff = [&](auto reaction, int reversible) {
    reaction->set_species({sp("OH"), sp("OH"), M, sp("H2O2"), M, 0});
    reaction->low = {2.3e12, -0.9, -7112.8};
    reaction->high = {7.4e7, -0.37, 4000.0};
    reaction->reversible = reversible;
    QXR_GasMechanism().add(std::move(reaction));
  };
  struct Case {
    const char* kind;
    std::function<void()> add;
  };
  const Case cases[] = {
      {"mass action", [&] { arrhenius({sp("H2"), sp("O"), 0, sp("OH"), sp("H"), 0}, 3.87e-2, 2.7, 26191.84, 0); }},
      {"reversible", [&] { arrhenius({sp("H"), sp("O2"), 0, sp("OH"), sp("O"), 0}, 2.65e10, -0.6707, 71299.5, 1); }},
      {"third body", [&] { arrhenius({sp("H"), sp("O2"), M, sp("HO2"), M, 0}, 2.8e6, -0.86, 0.0, 1); }},
      {"beyond the exponent range",
       [&] {
         arrhenius({sp("H2"), sp("O2"), 0, sp("OH"), sp("OH"), 0}, 1e20, 0.0, 3.5e6, 1);   // exp(lnA - x)
         arrhenius({sp("H2O"), sp("O"), 0, sp("OH"), sp("OH"), 0}, 1e98, 0.0, 2.5e7, 0);  // held at exp(-690)
       }},
      {"Lindemann", [&] { falloff(std::make_unique<QXR_LindemannReaction>(), 1); }},
      {"Troe",
       [&] {
         auto troe = std::make_unique<QXR_TroeReaction>();
         troe->alpha = 0.7346, troe->T3 = 94.0, troe->T1 = 1756.0, troe->T2 = 5182.0;
         falloff(std::move(troe), 1);
       }},
      {"SRI",
       [&] {
         auto sri = std::make_unique<QXR_SriReaction>();
         sri->a = 0.45, sri->b = 797.0, sri->c = 979.0, sri->d = 1.2, sri->e = 0.1;
         falloff(std::move(sri), 0);
       }},
      {"pressure table",
       [&] {
         auto plog = std::make_unique<QXR_PlogReaction>();
         plog->set_species({sp("H2"), sp("O"), 0, sp("OH"), sp("H"), 0});
         plog->add_term(1e4, 1.0e6, 0.5, 20000.0);
         plog->add_term(1e6, 3.0e7, 0.0, 25000.0);
         // A second term at 1e6 repeats a pressure and so adds a second expression to that term
         // instead of a new term.
         plog->add_term(1e6, 2.0e5, 1.0, 5000.0);
         plog->add_term(1e8, 1.0e8, -0.5, 30000.0);
         plog->reversible = 1;
         QXR_GasMechanism().add(std::move(plog));
       }},
      {"global of fractional orders",
       [&] {
         QXRG_AddGlobal(3, std::vector<int>{sp("H2"), sp("O2"), sp("H2O")}, std::vector<int>{-2, -1, 2},
                        std::vector<double>{1.5, 0.25, 0.0}, 1e4, 0.5, 5e4, 0, 0, 0);
       }},
      {"UDF reaction",
       [&] {
         QXR_Mechanism& gas = QXR_GasMechanism();
         std::string message;
         ASSERT_TRUE(QXR_AddUdfStatement(gas, "k = 2e-3*c_H2^2*c_O2*T*exp(-3000/T)", message)) << message;
         QXR_EndUdf(gas);
         auto udf = std::make_unique<QXR_UdfReaction>();
         udf->reactants = {{sp("H2"), 2.0, 2.0}, {sp("O2"), 1.0, 1.0}};
         udf->products = {{sp("H2O"), 2.0, 2.0}};
         ASSERT_TRUE(QXR_AddUdfReaction(gas, std::move(udf), "k"));
         // A reversible Arrhenius reaction next to the UDF reaction, so the UDF block is evaluated
         // alongside another kind.
         arrhenius({sp("H"), sp("O2"), 0, sp("OH"), sp("O"), 0}, 2.65e10, -0.6707, 71299.5, 1);
       }},
  };
  const std::vector<double> cg = {0.3, 0.02, 0.01, 0.2, 0.03, 0.4, 0.05, 0.06, 0.5, 0.9};
  for (const Case& cs : cases) {
    QXR_Reset();
    QXR_Init();
    captured(cs.add);
    expect_no_errors();
    auto c = registry_conc(cg);
    c[static_cast<size_t>(M - 1)] = 3.0;
    const size_t n = c.size();
    for (double T : {250.0, 700.0, 1300.0, 2500.0, 6000.0}) {
      SCOPED_TRACE(std::string(cs.kind) + " at T=" + std::to_string(T));
      std::vector<double> J(n * n), dwdT(n), hi(n), lo(n), before(n), after(n);
      // Rates before and after QXRG_Jacobian must be equal bit for bit: the derivative evaluation
      // must leave the constants and UDF values of T as they were.
      QXRG_ProductionRates(c, T, before);
      QXRG_Jacobian(c, T, J, dwdT);
      QXRG_ProductionRates(c, T, after);
      EXPECT_EQ(after, before);
      // Central differences of steps h and h/2, extrapolated (error h^4):
      // small steps lose the digits of nearly balanced forward and reverse
      // rates.
      std::vector<double> D(n, 0.0);
      for (const double h : {1e-2, 5e-3}) {
        QXRG_ProductionRates(c, T + h, hi);
        QXRG_ProductionRates(c, T - h, lo);
        // The exact comparison h == 1e-2 picks the weight, giving D = (4/3)·D(h/2) − (1/3)·D(h).
        // With D(h) = d + a·h² and D(h/2) = d + a·h²/4 this yields d exactly, which cancels the h²
        // error.
        for (size_t i = 0; i < n; ++i) D[i] = (h == 1e-2 ? -1.0 / 3.0 : 4.0 / 3.0) * (hi[i] - lo[i]) / (2.0 * h) + D[i];
      }
      double scale = 0.0;
      for (double d : D) scale = std::max(scale, std::fabs(d));
      ASSERT_GT(scale, 0.0);
      // The tolerance is 1e-7 of the largest derivative, so the entries of small species are
      // judged against the dominant ones.
      for (size_t i = 0; i < n; ++i) EXPECT_NEAR(dwdT[i], D[i], 1e-7 * scale) << "species " << i;
    }
  }
}

TEST_F(GasMechanismTest, NDodecaneIsReadAndConservesElements) {
  load_shared("ndodecane");
  std::vector<std::string> species;
  {
    // One species name per line; the registry order follows the file.
    std::ifstream in(shared_data("ndodecane/gas_names.txt"));
    for (std::string name; std::getline(in, name);) species.push_back(name);
  }
  ASSERT_EQ(species.size(), 100u);
  captured([&] { add_gas(species); });
  captured([&] { read_shared_mechanism("ndodecane", "ndodecane.mech"); });
  expect_no_errors();
  EXPECT_EQ(QXR_GasMechanism().size(), 543);
  for (double T : {700.0, 1200.0, 2400.0}) {
    std::vector<double> cg(species.size());
    // Concentrations from 0.05 to 0.17; for i=3, (15 mod 13)=2 gives 0.07.
    for (size_t i = 0; i < cg.size(); ++i) cg[i] = 0.05 + 0.01 * static_cast<double>((5 * i) % 13);
    const auto cr = registry_conc(cg);
    std::vector<double> w(cr.size());
    QXRG_ProductionRates(cr, T, w);
    // A looser bound than for GRI-Mech (1e-11) for 100 species and 543 reactions.
    EXPECT_LT(element_imbalance(w), 1e-11) << T;
  }
}

namespace {

// An 80-column gas-phase line: equation in columns 1-45, numbers right-aligned
// in 46-55, 56-62 and 63-72.
std::string card(const std::string& equation, const std::string& A, const std::string& beta,
                 const std::string& Ea) {
  // The fields take 45+10+7+10 = 72 columns when the values fit their widths. snprintf cuts
  // anything longer at 95 characters, and resize pads or cuts the result to exactly 80.
  char text[96];
  std::snprintf(text, sizeof text, "%-45s%10s%7s%10s", equation.c_str(), A.c_str(), beta.c_str(), Ea.c_str());
  std::string line(text);
  line.resize(80, ' ');
  return line;
}

// Auxiliary LOW and TROE lines that are shorter than 80 columns. The reader echoes lines padded to
// 80, which is why the expected messages append spaces.
const std::string kLow = "                                    LOW          2.3E18   -0.9   -7.1128";
const std::string kTroeLine = "                                    TROE  0.7346    94.0  1756.0  5182.0";

}  // namespace

class GasFileTest : public ReactionTest {
 protected:
  // Every GasFileTest starts with the h2o2 data and its species registered.
  void SetUp() override {
    ReactionTest::SetUp();
    load_shared("h2o2");
    add_gas(kH2O2);
  }
  std::string read(const std::vector<std::string>& lines) {
    // LineFeed hands the lines to QXRG_ReadGasinp as its source; the returned string is everything
    // printed.
    LineFeed feed(lines);
    return captured([&] { QXRG_ReadGasinp(feed.source()); });
  }
  const QXR_ArrheniusReaction& arrhenius(int i) {
    // A reference dynamic_cast, so a reaction of another kind throws std::bad_cast.
    return dynamic_cast<const QXR_ArrheniusReaction&>(QXR_GasMechanism().at(i));
  }
};

TEST_F(GasFileTest, UnitsOfTheHeaders) {
  struct Case {
    std::string header, A, Ea;
    double A_si, Ea_si;
  };
  // "1.0E13" for a bimolecular reaction becomes 1e7 (factor 1e-6), and Ea 10.0 becomes 10000.0.
  // Under MOLECULAR UNITS, A is multiplied by Avogadro's number times 1e-6 and Ea by QXR_R. The
  // second case shows that the header is accepted in lower case and with text after it.
  const Case cases[] = {{"MECHANISM", "1.0E13", "10.0", 1e7, 10000.0},
                        {"mechanism in lower case", "1.0E13", "10.0", 1e7, 10000.0},
                        {"MOLECULAR UNITS", "1.0E-10", "1000.0", 1e-10 * 6.022140857000001e17, 1000.0 * QXR_R}};
  for (const Case& cs : cases) {
    TearDown();
    SetUp();
    // A leading "!" line is passed over before the header; "=" makes the reaction reversible.
    read({"! first line", cs.header, card("O       +H2      =H       +OH", cs.A, "0.0", cs.Ea), "END"});
    expect_no_errors();
    ASSERT_EQ(QXR_GasMechanism().size(), 1) << cs.header;
    EXPECT_DOUBLE_EQ(arrhenius(1).A, cs.A_si) << cs.header;
    EXPECT_DOUBLE_EQ(arrhenius(1).Ea, cs.Ea_si) << cs.header;
    EXPECT_EQ(arrhenius(1).reversible, 1);
  }
}

TEST_F(GasFileTest, FallOffGroupsInEitherOrder) {
  const std::string reaction = card("OH      +OH      +M       =H2O2    +M", "7.4E13", "-0.37", "0.0");
  // The same reaction with its LOW and TROE lines in both orders must give the same Troe reaction.
  for (const auto& group : {std::vector<std::string>{reaction, kLow, kTroeLine},
                            std::vector<std::string>{reaction, kTroeLine, kLow}}) {
    TearDown();
    SetUp();
    std::vector<std::string> lines = {"MECH"};
    lines.insert(lines.end(), group.begin(), group.end());
    lines.push_back("END");
    read(lines);
    expect_no_errors();
    ASSERT_EQ(QXR_GasMechanism().size(), 1);
    const auto& troe = dynamic_cast<const QXR_TroeReaction&>(QXR_GasMechanism().at(1));
    EXPECT_DOUBLE_EQ(troe.high.A, 7.4e7);   // (1e-6)^(3-2)
    EXPECT_DOUBLE_EQ(troe.low.A, 2.3e6);    // (1e-6)^(3-1)
    EXPECT_DOUBLE_EQ(troe.low.Ea, -7112.8);
    EXPECT_DOUBLE_EQ(troe.T2, 5182.0);
    // M becomes the collider and leaves the reactant list, so only the two OH remain.
    EXPECT_EQ(troe.collider, QXS_find("M"));
    EXPECT_EQ(troe.n_reactants, 2);
  }
}

TEST_F(GasFileTest, MessagesOfBadFiles) {
  const std::string good = card("O       +H2      =H       +OH", "38700.0", "2.7", "26.19184");
  const std::string bad = card("OH      +OH      +M       =H2O2    +M", "7.4E13", "", "0.0");
  const std::string not_low = "                                    HIGH         2.3E18   -0.9   -7.1128";
  struct Case {
    std::vector<std::string> lines;
    std::string output;
    int stored;
  };
  // With no header nothing is read. A missing END reports the last line but keeps its reaction. An
  // empty beta rejects the reaction, and each of its LOW and TROE lines is reported as well, so
  // nothing is stored. A line that is neither LOW nor TROE drops the group's reaction but keeps
  // the later one.
  const Case cases[] = {
      {{"nothing"},
       " GASINP ERROR: no mechanism found\n File must start with \"MECHANISM\" or \"MOLECULAR UNITS\"\n", 0},
      {{"MECH", good}, " GASINP ERROR: Unexpected end of mechanism file\n " + good + "\n", 1},
      {{"MECH", bad, kLow, kTroeLine, "END"},
       " GASINP ERROR: Missing or wrong parameter\n " + bad + "\n GASINP ERROR: Missing or wrong parameter\n " + kLow +
           std::string(80 - kLow.size(), ' ') + "\n GASINP ERROR: Missing or wrong parameter\n " + kTroeLine +
           std::string(80 - kTroeLine.size(), ' ') + "\n",
       0},
      {{"MECH", good, not_low, good, "END"},
       " GASINP ERROR: LOW or TROE expected\n " + not_low + std::string(80 - not_low.size(), ' ') +
           "\n",
       1},  // the group's reaction is dropped; reading resumes after the bad line
      {{"MECH", good, "ENDX", "END"}, "", 1},  // ENDX is a reaction line: unknown species
  };
  for (const Case& cs : cases) {
    TearDown();
    SetUp();
    const std::string out = read(cs.lines);
    // The ENDX case is checked only for its species message, since the rest of the output is not
    // fixed here.
    if (cs.lines.size() > 2 && cs.lines[2] == "ENDX") {
      EXPECT_NE(out.find("ERROR: species ENDX unknown"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, cs.output);
    }
    EXPECT_EQ(QXR_GasMechanism().size(), cs.stored) << cs.lines.back();
  }
}

TEST_F(GasFileTest, MonitorListing) {
  // Monitor level 1 makes the reader print the listing of what it stored.
  QXR_SetMonitor(1);
  const std::string out =
      read({"MECH", "**** comment", card("H       +O2      +M       =HO2     +M", "2.8E18", "-0.86", "0.0"),
            card("OH      +OH      +M       =H2O2    +M", "7.4E13", "-0.37", "0.0"), kLow, kTroeLine, "END"});
  // The six slots as stored (sorted in descending registry order), the
  // values after conversion, the LOW and TROE values under them.
  EXPECT_EQ(out, " GAS-PHASE MECHANISM:\n**** comment" + std::string(60, ' ') +
                     "\n"
                     "M       +O2      +H       =M       +HO2                 2.80E+06 -0.86  0.00E+00\n"
                     "M       +OH      +OH      =M       +H2O2                7.40E+07 -0.37  0.00E+00\n" +
                     std::string(54, ' ') + "  2.30E+06 -0.90 -7.11E+03\n" + std::string(50, ' ') +
                     "    0.73   94.00 1756.00 5182.00\n");
}

// ---- gas-phase sections of <MECHANISM> --------------------------------------------------

namespace {

// A reaction line of the fixed-column file: five species fields, each
// followed by its operator, then A, beta and Ea.
std::string card(std::array<const char*, 5> species, const char* ops, double A, double beta, double Ea) {
  std::string line;
  for (size_t i = 0; i < 5; ++i) {
    std::string field = species[i];
    field.resize(8, ' ');
    line += field;
    line += ops[i];
  }
  char rate[64];
  std::snprintf(rate, sizeof rate, "%10.3E%7.2f%10.3f", A, beta, Ea);
  return line + rate + "\n";
}

template <class Kind>
const Kind& gas_reaction(int i) {
  // On a kind mismatch it records a failure and returns a static default-built Kind, so the field
  // checks that follow still run without a null dereference; Kind must be default-constructible.
  const auto* r = dynamic_cast<const Kind*>(&QXR_GasMechanism().at(i));
  EXPECT_NE(r, nullptr) << "reaction " << i;
  static const Kind none{};
  return r ? *r : none;
}

}  // namespace

class GasSectionTest : public MechanismInputTest {};

TEST_F(GasSectionTest, TaggedElementsConvertTheirOptions) {
  // In reaction 1, 2.0e14 in cm units becomes 2.0e8 and 70 kJ/mol becomes 70000. In reaction 3,
  // three reactants scale 1e18 by 1e-12. In the Troe element the nonzero cm value 7.4e13 wins over
  // the later SI value 9. SRI keeps d=1 and e=0 when they are not given. The first PLOG term is
  // read before p_unit changes: 1 becomes 101325 and 1e13 becomes 1e7. Then 10 bar gives 1e6, and
  // the last term repeats that pressure with the values as written.
  read_mechanism(
      "<GASPHASE>\n"
      "<REACTION> H + O2 = O + OH  A/cm_units 2.0e14 beta 0.5 Ea/kJ_mol 70 cflag D </REACTION>\n"
      "<REACTION> 2 OH > H2O + O  A/SIunits 5 A/cm_units 0 Ea/R 1000 </REACTION>\n"
      "<REACTION> H + H + M > H2 + M  A/cm_units 1e18 Ea 10 [kJ/mol] </REACTION>\n"
      "</GASPHASE> <HOMOGENEOUS>\n"
      "<TROE> OH + OH + M = H2O2 + M  A_inf/cm_units 7.4e13 A_inf/SIunits 9 beta_inf -0.37\n"
      "  A_0/cm_units 2.3e18 beta_0 -0.9 Ea_0/kJ_mol -7 alpha 0.7346 T*** 94 T* 1756 T** 5182 </TROE>\n"
      "<SRI> H + O2 + M > HO2 + M  A_inf/SIunits 1 A_0/SIunits 2 Ea_inf/J_mol 3 a 0.5 b 100 c 1000 </SRI>\n"
      "<LINDEMANN> H + OH + M > H2O + M  A_inf/SIunits 3 A_0/SIunits 4 Ea_0 2 [kJ/mol] </LINDEMANN>\n"
      "<PLOG-Reaction> H2 + O > H + OH  PLOG 1 1e13 0 50  p_unit 1 [bar] PLOG 10 2e13 0 60\n"
      "  c_unit 1 Ea_unit 1 PLOG 10 3 0.5 70 </PLOG-Reaction>\n"
      "</HOMOGENEOUS>");
  expect_no_errors();
  ASSERT_EQ(QXR_GasMechanism().size(), 7);

  const auto& a = gas_reaction<QXR_ArrheniusReaction>(1);
  EXPECT_DOUBLE_EQ(a.A, 2.0e8);
  EXPECT_EQ(a.beta, 0.5);
  EXPECT_EQ(a.Ea, 70000.0);
  EXPECT_EQ(a.reversible, 1);
  EXPECT_EQ(a.cflag, 'D');
  // A zero cm-based value leaves the SI value; a coefficient is also the order.
  const auto& b = gas_reaction<QXR_ArrheniusReaction>(2);
  EXPECT_EQ(b.A, 5.0);
  EXPECT_DOUBLE_EQ(b.Ea, 1000.0 * QXR_R);
  EXPECT_EQ(b.reversible, 0);
  ASSERT_EQ(b.reactants.size(), 1u);
  EXPECT_EQ(b.reactants[0].coefficient, 2.0);
  EXPECT_EQ(b.reactants[0].order, 2.0);
  // A third body in an Arrhenius reaction is an ordinary reactant.
  const auto& c = gas_reaction<QXR_ArrheniusReaction>(3);
  EXPECT_DOUBLE_EQ(c.A, 1e6);
  EXPECT_DOUBLE_EQ(c.Ea, 10000.0);
  EXPECT_EQ(c.reactants.size(), 3u);

  // Fall-off: the collision partner leaves the lists; k_0 carries one
  // concentration order more than k_inf.
  const auto& troe = gas_reaction<QXR_TroeReaction>(4);
  EXPECT_EQ(troe.collider, sp("M"));
  EXPECT_EQ(troe.reactants.size(), 2u);
  EXPECT_EQ(troe.products.size(), 1u);
  EXPECT_DOUBLE_EQ(troe.high.A, 7.4e7);
  EXPECT_EQ(troe.high.beta, -0.37);
  EXPECT_DOUBLE_EQ(troe.low.A, 2.3e6);
  EXPECT_DOUBLE_EQ(troe.low.Ea, -7000.0);
  EXPECT_EQ(troe.alpha, 0.7346);
  EXPECT_EQ(troe.T3, 94.0);
  EXPECT_EQ(troe.T1, 1756.0);
  EXPECT_EQ(troe.T2, 5182.0);
  const auto& sri = gas_reaction<QXR_SriReaction>(5);
  EXPECT_EQ(sri.high.Ea, 3.0);
  EXPECT_EQ(sri.a, 0.5);
  EXPECT_EQ(sri.c, 1000.0);
  EXPECT_EQ(sri.d, 1.0);
  EXPECT_EQ(sri.e, 0.0);
  const QXR_Reaction& lindemann = QXR_GasMechanism().at(6);
  EXPECT_EQ(typeid(lindemann), typeid(QXR_LindemannReaction));
  EXPECT_EQ(gas_reaction<QXR_LindemannReaction>(6).low.Ea, 2000.0);

  // Units in force when a term is read; a repeated pressure adds a second
  // expression to its term.
  const auto& plog = gas_reaction<QXR_PlogReaction>(7);
  ASSERT_EQ(plog.n_terms, 2);
  EXPECT_EQ(plog.pressures[0], 101325.0);
  EXPECT_DOUBLE_EQ(plog.terms[0].A1, 1e7);
  EXPECT_EQ(plog.terms[0].Ea1, 50000.0);
  EXPECT_DOUBLE_EQ(plog.pressures[1], 1e6);
  EXPECT_DOUBLE_EQ(plog.terms[1].A1, 2e7);
  EXPECT_EQ(plog.terms[1].second, 1);
  EXPECT_EQ(plog.terms[1].A2, 3.0);
  EXPECT_EQ(plog.terms[1].beta2, 0.5);
  EXPECT_EQ(plog.terms[1].Ea2, 70.0);
}

TEST_F(GasSectionTest, FileWithCollisionBlockAndMonitorListing) {
  // A fixed-column file with two reactions, then a COLL block giving M an efficiency of 2.5 for
  // H2; the tagged element reads the file and then one more reaction, three in all.
  write_file("small.mech", "MECHANISM\n" + card({"H2", "O2", "OH", "OH", ""}, "+=+  ", 1.7e13, 0.0, 200.0) +
                               card({"H", "H", "M", "H2", "M"}, "++>+ ", 1.0e18, -1.0, 0.0) +
                               "END\nCOLL\nM        H2\n         2.5\nEND\n");
  const std::string out = read_mechanism_output(
      "monitor 1\n<GASPHASE> file small.mech\n<REACTION> H + O2 > O + OH A/SIunits 1 </REACTION> </GASPHASE>");
  expect_no_errors();
  ASSERT_EQ(QXR_GasMechanism().size(), 3);
  // 1.7e13 for two reactants becomes 1.7e7; 1.0e18 with M as a third reactant becomes 1.0e6.
  EXPECT_DOUBLE_EQ(gas_reaction<QXR_ArrheniusReaction>(1).A, 1.7e7);
  EXPECT_DOUBLE_EQ(gas_reaction<QXR_ArrheniusReaction>(2).A, 1.0e6);
  // The block adds H2 to the efficiencies given in <SPECIES>.
  ASSERT_EQ(QXSM_efficiency_count(1), 2);
  EXPECT_EQ(QXSM_efficiency(1, 2), 2.5);
  EXPECT_NE(out.find(" GAS-PHASE MECHANISM:\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Collision efficiency: M       H2       "), std::string::npos) << out;
}

TEST_F(GasSectionTest, MalformedElementsAreReportedAndReadingGoesOn) {
  struct Case {
    std::string element, message, token;
    int nth = 1;
  };
  // nth picks which occurrence of token in the element the report points at; it defaults to the
  // first.
  const Case cases[] = {
      {"<REACTION> H2 + </REACTION>", "Species name expected", "</REACTION>"},
      {"<REACTION> H2 + XX > H + H </REACTION>", "Species name expected", "XX"},
      // The rest of the element, a nested element too, is passed over.
      {"<REACTION> H2 OH A/SIunits 1 <COV> x </COV> </REACTION>", "No valid reaction equation", "OH"},
      {"<TROE> H + O2 > HO2 alpha 1 T*** 1 T* 1 T** 1 </TROE>", "No third-body species found in reaction",
       "</TROE>"},
      {"<PLOG-Reaction> H2 + O > H + OH PLOG 2 1 0 0 PLOG 1 1 0 7 </PLOG-Reaction>",
       "Pressures must be in ascending order", "7"},
  };
  for (const Case& c : cases) {
    // restart and QXR_Reset clear the reported error and the stored reactions of the previous
    // case.
    restart();
    QXR_Reset();
    const std::string out = read_mechanism_output("<GASPHASE>\n" + c.element +
                                                  "\n<REACTION> H + O2 > O + OH </REACTION>\n</GASPHASE>");
    // Each report carries code 9, the element and the offending token. The following valid
    // REACTION shows that reading goes on after the bad element.
    EXPECT_EQ(out, input_report(9, c.message, c.element, c.token, c.nth)) << c.element;
    EXPECT_TRUE(QXS_ERR_MECHANISM().raised()) << c.element;
    // The PLOG reaction is kept with its valid terms.
    EXPECT_EQ(QXR_GasMechanism().size(), c.element.starts_with("<PLOG") ? 2 : 1) << c.element;
  }
}

TEST_F(GasSectionTest, ElementWithoutEquationIsPassedOverSilently) {
  // With no equation there is nothing to report and nothing to store.
  const std::string out = read_mechanism_output("<GASPHASE> <REACTION> A/SIunits 1 </REACTION> </GASPHASE>");
  EXPECT_EQ(out, "");
  EXPECT_EQ(QXR_GasMechanism().size(), 0);
  expect_no_errors();
}

TEST_F(GasSectionTest, InputErrorsEndTheRun) {
  struct Case {
    std::string element, message, token;
  };
  // "Missing alpha" is followed by 27 spaces in the expected message.
  const std::string pad(32, ' ');
  const Case cases[] = {
      {"<TROE> H + O2 + M > HO2 + M T*** 1 T* 1 T** 1 </TROE>", "Missing alpha" + pad.substr(5), "</TROE>"},
      {"<PLOG-Reaction> PLOG 1 1 0 0 </PLOG-Reaction>", "PLOGTag internal error", "PLOG"},
      {"<SRI> H + O2 + M > HO2 + M a 1 b 1 c 1 a 2 </SRI>", "Too many occurances of this option", "a 2"},
  };
  for (const Case& c : cases) {
    // The statement runs in a child process. dup2 sends stdout to stderr, where EXPECT_EXIT
    // matches its pattern. regex_quote makes the message literal, and "$" requires it to end the
    // output.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          read_mechanism("<GASPHASE>\n" + c.element + "\n</GASPHASE>");
        },
        testing::ExitedWithCode(1), regex_quote(input_report(9, c.message, c.element, c.token, c.token == "PLOG" ? 2 : 1)) + "$")
        << c.element;
  }
}
