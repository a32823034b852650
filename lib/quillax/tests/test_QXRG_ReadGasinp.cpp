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
