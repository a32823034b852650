// Production rates of a gas-phase mechanism (GRI-Mech 3.0) and of a surface
// mechanism (methane oxidation on platinum) per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quillax/QXRG_ReadGasinp.h"
#include "quillax/QXRGT.h"
#include "quillax/QXRS.h"
#include "quillax/QXRSA.h"
#include "quillax/QXRSG.h"
#include "quillax/QXRSJ.h"
#include "quillax/QXRS_ReadSurfinp.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/QXSM.h"
#include "quillax/QXSS.h"
#include "quillax/modQXR.h"
#include "quillax/mod_moldata.h"
#include "quillax/mod_thermdata.h"

namespace {

std::vector<std::string> lines_of(const std::string& relative) {
  std::ifstream in(std::string(OSKA_TEST_DATA_DIR) + "/" + relative);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

QXR_LineSource source_of(const std::vector<std::string>& lines, size_t& pos) {
  return [&lines, &pos](std::string& line) {
    if (pos >= lines.size()) return false;
    line = lines[pos++];
    return true;
  };
}

void fresh_species(const std::string& set) {
  QXS_reset();
  QXR_Reset();
  COND_arm(QXS_ERR_SPECIES(), QXS_ERR_THERMO(), QXS_ERR_MECHANISM(), QXS_ERR_MOLDATA());
  QXS_set_capacities(63, 50, 15, 3);
  QXS_init();
  QXR_Init();
  THERMDATA_load_lines(lines_of(set + "/thermdata"));
  MOLDATA_load_lines(lines_of(set + "/moldata"));
}

const char* const kGri30[] = {"H2",    "H",    "O",     "O2",    "OH",   "H2O",    "HO2",   "H2O2", "C",
                              "CH",    "CH2",  "CH2(S)", "CH3",  "CH4",  "CO",     "CO2",   "HCO",  "CH2O",
                              "CH2OH", "CH3O", "CH3OH", "C2H",   "C2H2", "C2H3",   "C2H4",  "C2H5", "C2H6",
                              "HCCO",  "CH2CO", "HCCOH", "N",    "NH",   "NH2",    "NH3",   "NNH",  "NO",
                              "NO2",   "N2O",  "HNO",   "CN",    "HCN",  "H2CN",   "HCNN",  "HCNO", "HOCN",
                              "HNCO",  "NCO",  "N2",    "AR",    "C3H7", "C3H8",   "CH2CHO", "CH3CHO"};

// Reads the gas mechanism of `lines` and returns a registry concentration
// vector with gas species i at base + step ((7 i) mod 11).
std::vector<double> read_gas_mechanism(const std::vector<std::string>& lines, double base, double step) {
  size_t pos = 0;
  QXRG_ReadGasinp(source_of(lines, pos));
  const size_t ng = static_cast<size_t>(QXSG_count());
  std::vector<double> cg(ng);
  for (size_t i = 0; i < ng; ++i) cg[i] = base + step * static_cast<double>((7 * i) % 11);
  std::vector<double> c(static_cast<size_t>(QXS_count()));
  QXSG_scatter(c, cg);
  return c;
}

// Loads GRI-Mech 3.0 and returns a concentration vector of all its species.
std::vector<double> load_gri30() {
  fresh_species("gri30");
  for (const char* name : kGri30) QXSG_add(name);
  return read_gas_mechanism(lines_of("gri30/gri30.mech"), 0.2, 0.05);
}

void BM_GasProductionRatesGri30(benchmark::State& state) {
  std::vector<double> c = load_gri30(), w(c.size());
  double T = 1500.0;
  for (auto _ : state) {
    QXRG_ProductionRates(c, T, w);
    benchmark::DoNotOptimize(w.data());
    T = T == 1500.0 ? 1500.5 : 1500.0;
  }
  state.counters["reactions"] = QXR_GasMechanism().size();
}
BENCHMARK(BM_GasProductionRatesGri30);

// The same at an unchanged temperature (forced-temperature runs, Jacobian
// columns of the concentrations).
void BM_GasProductionRatesGri30SameT(benchmark::State& state) {
  std::vector<double> c = load_gri30(), w(c.size());
  const double T = 1500.0;
  size_t k = 0;
  for (auto _ : state) {
    c[k] *= 1.0000001;  // a new concentration vector at every call
    k = (k + 1) % static_cast<size_t>(QXSG_count());
    QXRG_ProductionRates(c, T, w);
    benchmark::DoNotOptimize(w.data());
  }
}
BENCHMARK(BM_GasProductionRatesGri30SameT);

// Derivatives of the GRI-Mech 3.0 production rates (concentrations and T)
// at a new temperature; compare with BM_GasProductionRatesGri30.
void BM_GasJacobianGri30(benchmark::State& state) {
  const std::vector<double> c = load_gri30();
  std::vector<double> J(c.size() * c.size()), dwdT(c.size());
  double T = 1500.0;
  for (auto _ : state) {
    QXRG_Jacobian(c, T, J, dwdT);
    benchmark::DoNotOptimize(J.data());
    T = T == 1500.0 ? 1500.5 : 1500.0;
  }
}
BENCHMARK(BM_GasJacobianGri30);

// The per-call species part alone: h - T s and ln c0 of every species.
void BM_EnvironmentGri30(benchmark::State& state) {
  fresh_species("gri30");
  for (const char* name : kGri30) QXSG_add(name);
  std::vector<double> c(static_cast<size_t>(QXS_count()), 1.0);
  double T = 1500.0;
  for (auto _ : state) {
    const QXR_Env env = QXR_MakeEnv(c, T);
    benchmark::DoNotOptimize(env.g);
    T = T == 1500.0 ? 1500.5 : 1500.0;
  }
}
BENCHMARK(BM_EnvironmentGri30);

// Loads the platinum wall mechanism (mechanism 2, current) and returns a
// concentration vector of all species.
std::vector<double> load_platinum() {
  fresh_species("pt-ch4");
  for (const char* name : kGri30) {
    QXSG_add(name);
    if (std::string(name) == "HCCOH") break;
  }
  QXSG_add("AR");
  QXSG_add("N2");
  QXSS_define_type(1, "PT", 2.7063e-5);
  for (const char* name : {"PT(S)", "H(S)", "H2O(S)", "OH(S)", "CO(S)", "CO2(S)", "CH3(S)", "CH2(S)s", "CH(S)",
                           "C(S)", "O(S)"}) {
    QXSS_add(name, 1, 1);
  }
  QXRS_BeginSection(1, "INTERPHASE");
  QXRS_BeginSection(2, "SURFACE");
  const auto lines = lines_of("pt-ch4/ptch4.surf");
  size_t pos = 0;
  QXRS_ReadSurfinp(source_of(lines, pos));
  // The adsorptions with orders in PT(S) other than their slots, as tagged
  // reactions with a coverage exponent on PT(S).
  const int pt = QXS_find("PT(S)");
  const auto tagged = [pt](QXR_Slots slots, double A, double mu) {
    QXR_SortSlots(slots);
    QXRSA_Add(slots, A, 0.5, 0.0, 0, ' ');
    QXRSA_AddDependency(pt, mu, 0.0);
  };
  tagged({QXS_find("H2"), pt, pt, QXS_find("H(S)"), QXS_find("H(S)"), 0}, 1647230536.1563764, -1.0);
  tagged({QXS_find("CO"), pt, 0, QXS_find("CO(S)"), 0, 0}, 437879.34, 1.0);
  tagged({QXS_find("CH4"), pt, pt, QXS_find("CH3(S)"), QXS_find("H(S)"), 0}, 124627124.74588168, 0.3);
  QXRS_SetMechanism(2);
  std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
  for (int i = 1; i <= QXSG_count(); ++i) c[static_cast<size_t>(QXSG_registry_index(i) - 1)] = 0.5;
  for (int i = 1; i <= QXSS_count(); ++i) {
    c[static_cast<size_t>(QXSS_registry_index(i) - 1)] = 2.7063e-5 / QXSS_count();
  }
  return c;
}

void BM_SurfaceProductionRatesPt(benchmark::State& state) {
  std::vector<double> c = load_platinum(), w(c.size());
  double T = 1000.0;
  for (auto _ : state) {
    QXRS_ProductionRates(c, T, w);
    benchmark::DoNotOptimize(w.data());
    T = T == 1000.0 ? 1000.5 : 1000.0;
  }
  state.counters["table_reactions"] = QXRS_RegistryCount();
}
BENCHMARK(BM_SurfaceProductionRatesPt);

// Derivatives of the platinum wall's production rates (concentrations and
// T) at a new temperature; a difference Jacobian takes one production-rate
// call per concentration column (counter "columns").
void BM_SurfaceJacobianPt(benchmark::State& state) {
  const std::vector<double> c = load_platinum();
  std::vector<double> J(c.size() * c.size()), dwdT(c.size());
  double T = 1000.0;
  for (auto _ : state) {
    QXRS_Jacobian(c, T, J, dwdT);
    benchmark::DoNotOptimize(J.data());
    T = T == 1000.0 ? 1000.5 : 1000.0;
  }
  state.counters["columns"] = static_cast<double>(c.size());
}
BENCHMARK(BM_SurfaceJacobianPt);

// Global surface reactions (one reversible) with a UDF block and a UDF
// reaction on the same surface mechanism.
void BM_GlobalAndUdfRates(benchmark::State& state) {
  fresh_species("pt-ch4");
  for (const char* name : {"H2", "O2", "H2O", "CO", "CO2", "AR"}) QXSG_add(name);
  QXSS_define_type(1, "PT", 2.7063e-5);
  for (const char* name : {"PT(S)", "O(S)", "CO(S)", "H2O(S)"}) QXSS_add(name, 1, 1);
  QXRS_BeginSection(1, "SURFACE");
  const auto k = [](const char* name) { return QXS_find(name); };
  const auto add = [](std::vector<int> species, std::vector<int> stoic, std::vector<double> order, int reversible) {
    QXRSG_Add(static_cast<int>(species.size()), species, stoic, order, 1e6, 0.5, 4e4, reversible, 0, 0);
  };
  add({k("CO"), k("O(S)"), k("CO2"), k("PT(S)")}, {-1, -1, 1, 1}, {1, 1, 0, 0}, 0);
  add({k("H2O"), k("PT(S)"), k("H2O(S)")}, {-1, -1, 1}, {1, 1, 0}, 1);
  add({k("H2"), k("O2"), k("H2O")}, {-2, -1, 2}, {1.5, 1, 0.5}, 0);
  QXR_Mechanism& mech = QXR_SurfaceMechanism(1);
  std::string message;
  for (const char* text : {"kco = 1e-3*exp(-5000/T)", "r = kco*c_CO*[26]/(1 + 3*X_CO)^2"}) {
    QXR_AddUdfStatement(mech, text, message);
  }
  QXR_EndUdf(mech);
  auto udf = std::make_unique<QXR_UdfReaction>();
  udf->reactants = {{k("CO"), 1, 1}, {k("O(S)"), 1, 1}};
  udf->products = {{k("CO2"), 1, 1}, {k("PT(S)"), 1, 1}};
  QXR_AddUdfReaction(mech, std::move(udf), "r");
  QXRS_SetMechanism(1);
  std::vector<double> c(static_cast<size_t>(QXS_count()), 0.5), w(c.size());
  for (int i = 1; i <= QXSS_count(); ++i) c[static_cast<size_t>(QXSS_registry_index(i) - 1)] = 2.7063e-5 / 4;
  double T = 700.0;
  for (auto _ : state) {
    QXRS_ProductionRates(c, T, w);
    benchmark::DoNotOptimize(w.data());
    T = T == 700.0 ? 700.5 : 700.0;
  }
}
BENCHMARK(BM_GlobalAndUdfRates);

// Derivatives of the GRI-Mech 3.0 production rates into the sparse layout;
// compare with BM_GasJacobianGri30.
void BM_GasSparseJacobianGri30(benchmark::State& state) {
  const std::vector<double> c = load_gri30();
  std::vector<double> dwdT(c.size());
  QXR_JacobianLayout layout;
  QXRG_JacobianPattern(static_cast<int>(c.size()), layout);
  std::vector<double> values(static_cast<size_t>(layout.nnz()));
  double T = 1500.0;
  for (auto _ : state) {
    QXRG_SparseJacobian(c, T, layout, values, dwdT);
    benchmark::DoNotOptimize(values.data());
    T = T == 1500.0 ? 1500.5 : 1500.0;
  }
  state.counters["nnz"] = layout.nnz();
  state.counters["n"] = static_cast<double>(c.size());
}
BENCHMARK(BM_GasSparseJacobianGri30);

// The 631-species n-heptane mechanism of the shared data (OSKA_DATA, else
// ../shared/data next to the checkout): its species and the reactions of
// nheptane.mech (the 33 tagged reactions of its oska.inp left out). Returns
// a concentration vector of all its species, empty when the data are missing.
std::vector<double> load_nheptane() {
  const char* env = std::getenv("OSKA_DATA");
  const std::string data = env != nullptr ? std::string(env) : std::string(OSKA_TEST_DATA_DIR) + "/../../../shared/data";
  const std::string dir = data + "/nheptane/";
  const auto read = [&](const std::string& name) {
    std::ifstream in(dir + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const auto inp = read("oska.inp");
  if (inp.empty()) return {};
  QXS_reset();
  QXR_Reset();
  COND_arm(QXS_ERR_SPECIES(), QXS_ERR_THERMO(), QXS_ERR_MECHANISM(), QXS_ERR_MOLDATA());
  QXS_set_capacities(641, 50, 17, 3);
  QXS_init();
  QXR_Init();
  THERMDATA_load_lines(read("thermdata"));
  MOLDATA_load_lines(read("moldata"));
  // The names of the <GASPHASE> list of <SPECIES>.
  bool species = false, gas = false;
  for (const std::string& line : inp) {
    std::istringstream words(line.substr(0, line.find('!')));
    for (std::string w; words >> w;) {
      if (w == "<SPECIES>") species = true;
      if (w == "</SPECIES>") species = false;
      if (species && w == "<GASPHASE>") {
        gas = true;
      } else if (w == "</GASPHASE>") {
        gas = false;
      } else if (species && gas) {
        QXSG_add(w);
      }
    }
  }
  return read_gas_mechanism(read("nheptane.mech"), 0.01, 0.005);
}

// One n-heptane Jacobian (concentrations and T) at a new temperature:
// dense n x n, and into the sparse layout.
void BM_GasJacobianNheptane(benchmark::State& state) {
  const std::vector<double> c = load_nheptane();
  if (c.empty()) {
    state.SkipWithError("n-heptane data not found (set OSKA_DATA)");
    return;
  }
  const bool sparse = state.range(0) != 0;
  std::vector<double> dwdT(c.size()), J;
  QXR_JacobianLayout layout;
  if (sparse) {
    QXRG_JacobianPattern(static_cast<int>(c.size()), layout);
    J.resize(static_cast<size_t>(layout.nnz()));
  } else {
    J.resize(c.size() * c.size());
  }
  double T = 1000.0;
  for (auto _ : state) {
    if (sparse) {
      QXRG_SparseJacobian(c, T, layout, J, dwdT);
    } else {
      QXRG_Jacobian(c, T, J, dwdT);
    }
    benchmark::DoNotOptimize(J.data());
    T = T == 1000.0 ? 1000.5 : 1000.0;
  }
  state.counters["n"] = static_cast<double>(c.size());
  state.counters["reactions"] = QXR_GasMechanism().size();
  state.counters["entries"] = static_cast<double>(J.size());
}
BENCHMARK(BM_GasJacobianNheptane)->Arg(0)->Arg(1)->ArgName("sparse")->Unit(benchmark::kMillisecond);

// dw/dc alone at an unchanged temperature (the rate constants kept): the
// assembly that the sparse layout changes.
void BM_GasConcentrationJacobianNheptane(benchmark::State& state) {
  std::vector<double> c = load_nheptane();
  if (c.empty()) {
    state.SkipWithError("n-heptane data not found (set OSKA_DATA)");
    return;
  }
  const bool sparse = state.range(0) != 0;
  std::vector<double> work(2 * c.size()), J;
  QXR_JacobianLayout layout;
  if (sparse) {
    QXRG_JacobianPattern(static_cast<int>(c.size()), layout);
    J.resize(static_cast<size_t>(layout.nnz()));
  } else {
    J.resize(c.size() * c.size());
  }
  const QXR_Env env = QXR_MakeEnv(c, 1000.0);
  const QXR_Mechanism& gas = QXR_GasMechanism();
  for (auto _ : state) {
    if (sparse) {
      gas.concentration_jacobian(env, c, layout, J, work);
    } else {
      std::fill(J.begin(), J.end(), 0.0);
      gas.concentration_jacobian(env, c, J, work);
    }
    benchmark::DoNotOptimize(J.data());
  }
  state.counters["entries"] = static_cast<double>(J.size());
}
BENCHMARK(BM_GasConcentrationJacobianNheptane)->Arg(0)->Arg(1)->ArgName("sparse")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
