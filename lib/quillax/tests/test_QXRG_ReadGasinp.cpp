#include "quillax/QXRG_ReadGasinp.h"

#include "quillax/QXRGT.h"
#include "reaction_test_support.h"

namespace {

const std::vector<std::string> kH2O2 = {"H2", "H", "O", "O2", "OH", "H2O", "HO2", "H2O2", "AR", "N2"};
const std::vector<std::string> kGri30 = {
    "H2",   "H",     "O",    "O2",    "OH",   "H2O",   "HO2",   "H2O2", "C",    "CH",   "CH2",
    "CH2(S)", "CH3", "CH4",  "CO",    "CO2",  "HCO",   "CH2O",  "CH2OH", "CH3O", "CH3OH", "C2H",
    "C2H2", "C2H3",  "C2H4", "C2H5",  "C2H6", "HCCO",  "CH2CO", "HCCOH", "N",    "NH",   "NH2",
    "NH3",  "NNH",   "NO",   "NO2",   "N2O",  "HNO",   "CN",    "HCN",  "H2CN", "HCNN", "HCNO",
    "HOCN", "HNCO",  "NCO",  "N2",    "AR",   "C3H7",  "C3H8",  "CH2CHO", "CH3CHO"};

struct RefState {
  double T;
  std::vector<double> c, w;
};

std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line.substr(2));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

std::vector<RefState> reference(const std::string& file) {
  std::ifstream in(std::string(OSKA_TEST_DATA_DIR) + "/reactions/" + file);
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
    TearDown();
    SetUp();
    load_shared(cs.set);
    add_gas(*cs.species);
    captured([&] { read_shared_mechanism(cs.set, cs.file); });
    expect_no_errors();
    ASSERT_EQ(QXR_GasMechanism().size(), cs.reactions);
    const auto states = reference(cs.reference);
    ASSERT_EQ(states.size(), 3u);
    for (const RefState& st : states) {
      ASSERT_EQ(st.w.size(), cs.species->size());
      const auto cr = registry_conc(st.c);
      std::vector<double> w(cr.size());
      QXRG_ProductionRates(cr, st.T, w);
      double scale = 0.0;
      for (double x : st.w) scale = std::max(scale, std::fabs(x));
      for (size_t i = 0; i < st.w.size(); ++i) {
        EXPECT_TRUE(close(w[i], st.w[i], 1e-9, 1e-12 * scale))
            << (*cs.species)[i] << " T=" << st.T << ": " << w[i] << " vs " << st.w[i];
      }
      EXPECT_LT(element_imbalance(w), 1e-12);
      // The flat evaluation equals the reactions' own operations.
      std::vector<double> w_objects(cr.size(), 0.0);
      const QXR_Env env = QXR_MakeEnv(cr, st.T);
      for (int i = 1; i <= QXR_GasMechanism().size(); ++i) QXR_GasMechanism().at(i).add_production(env, w_objects);
      for (size_t i = 0; i < w.size(); ++i) EXPECT_TRUE(close(w_objects[i], w[i], 1e-12, 1e-13 * scale)) << i;
    }
  }
}

TEST_F(GasMechanismTest, NDodecaneIsReadAndConservesElements) {
  load_shared("ndodecane");
  std::vector<std::string> species;
  {
    std::ifstream in(shared_data("ndodecane/species.txt"));
    for (std::string name; std::getline(in, name);) species.push_back(name);
  }
  ASSERT_EQ(species.size(), 100u);
  captured([&] { add_gas(species); });
  captured([&] { read_shared_mechanism("ndodecane", "ndodecane.mech"); });
  expect_no_errors();
  EXPECT_EQ(QXR_GasMechanism().size(), 543);
  for (double T : {700.0, 1200.0, 2400.0}) {
    std::vector<double> cg(species.size());
    for (size_t i = 0; i < cg.size(); ++i) cg[i] = 0.05 + 0.01 * static_cast<double>((5 * i) % 13);
    const auto cr = registry_conc(cg);
    std::vector<double> w(cr.size());
    QXRG_ProductionRates(cr, T, w);
    EXPECT_LT(element_imbalance(w), 1e-11) << T;
  }
}

namespace {

// An 80-column gas-phase line: equation in columns 1-45, numbers right-aligned
// in 46-55, 56-62 and 63-72.
std::string card(const std::string& equation, const std::string& A, const std::string& beta,
                 const std::string& Ea) {
  char text[96];
  std::snprintf(text, sizeof text, "%-45s%10s%7s%10s", equation.c_str(), A.c_str(), beta.c_str(), Ea.c_str());
  std::string line(text);
  line.resize(80, ' ');
  return line;
}

const std::string kLow = "                                    LOW          2.3E18   -0.9   -7.1128";
const std::string kTroeLine = "                                    TROE  0.7346    94.0  1756.0  5182.0";

}  // namespace

class GasFileTest : public ReactionTest {
 protected:
  void SetUp() override {
    ReactionTest::SetUp();
    load_shared("h2o2");
    add_gas(kH2O2);
  }
  std::string read(const std::vector<std::string>& lines) {
    LineFeed feed(lines);
    return captured([&] { QXRG_ReadGasinp(feed.source()); });
  }
  const QXR_ArrheniusReaction& arrhenius(int i) {
    return dynamic_cast<const QXR_ArrheniusReaction&>(QXR_GasMechanism().at(i));
  }
};

TEST_F(GasFileTest, UnitsOfTheHeaders) {
  struct Case {
    std::string header, A, Ea;
    double A_si, Ea_si;
  };
  const Case cases[] = {{"MECHANISM", "1.0E13", "10.0", 1e7, 10000.0},
                        {"mechanism in lower case", "1.0E13", "10.0", 1e7, 10000.0},
                        {"MOLECULAR UNITS", "1.0E-10", "1000.0", 1e-10 * 6.022140857000001e17, 1000.0 * QXR_R}};
  for (const Case& cs : cases) {
    TearDown();
    SetUp();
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
    if (cs.lines.size() > 2 && cs.lines[2] == "ENDX") {
      EXPECT_NE(out.find("ERROR: species ENDX unknown"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, cs.output);
    }
    EXPECT_EQ(QXR_GasMechanism().size(), cs.stored) << cs.lines.back();
  }
}

TEST_F(GasFileTest, MonitorListing) {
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
