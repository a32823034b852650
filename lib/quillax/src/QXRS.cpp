#include "quillax/QXRS.h"

#include <algorithm>
#include <cmath>

#include "quillax/QXS.h"
#include "quillax/QXSS.h"
#include "quillax/modQXR.h"
#include "qxr_state.h"
#include "qxs_state.h"
#include "utils90/listout.h"

using qxr::state;

namespace {

std::string pad8(std::string_view text) {
  std::string out(text.substr(0, std::min<size_t>(text.size(), 8)));
  out.resize(8, ' ');
  return out;
}

bool valid_id(int id) { return id >= 1 && id <= qxr::kSurfaceMechanisms; }

}  // namespace

// ---- registry ------------------------------------------------------------------------

int QXRS_Register(int kind, int row) {
  auto& s = state();
  if (static_cast<int>(s.registry.size()) >= s.caps.qxrsmax) {
    LIST_write("ERROR: more than ", s.caps.qxrsmax, " surface reactions defined");
    LIST_write("increase QXRSMAX in <PARAMETERS>");
    QXR_RecordError("more than QXRSMAX surface reactions defined");
    return 0;
  }
  s.registry.push_back({kind, row, s.current});
  return static_cast<int>(s.registry.size());
}

int QXRS_RegistryCount() { return static_cast<int>(state().registry.size()); }
int QXRS_RegistryKind(int i) { return state().registry[static_cast<size_t>(i - 1)].typeqxrs; }
int QXRS_RegistryRow(int i) { return state().registry[static_cast<size_t>(i - 1)].nrqxrs; }
int QXRS_RegistryMechanism(int i) { return state().registry[static_cast<size_t>(i - 1)].mechid; }

// ---- mechanisms ---------------------------------------------------------------------------

void QXRS_BeginSection(int id, std::string_view tag) {
  auto& s = state();
  s.current = id;
  auto& info = s.info[static_cast<size_t>(id - 1)];
  info.dim = 2;
  info.name = std::string(8, ' ');
  if (qxr::keyword(tag, "ANODE")) {
    info.name = pad8("anode");
    info.dim = 1;
  } else if (qxr::keyword(tag, "CATHODE")) {
    info.name = pad8("cathode");
    info.dim = 1;
  }
}

int QXRS_Current() { return state().current; }

void QXRS_SetMechanismName(int id, std::string_view name) {
  state().info[static_cast<size_t>(id - 1)].name = pad8(name);
}

std::string QXRS_MechanismName(int id) { return state().info[static_cast<size_t>(id - 1)].name; }
int QXRS_MechanismDim(int id) { return state().info[static_cast<size_t>(id - 1)].dim; }

bool QXRS_MechanismEmpty(int id) {
  const QXR_Mechanism& mech = qxr::state().surface[static_cast<size_t>(id - 1)];
  return mech.size() == 0 && !mech.has_udf();
}

int QXRS_MechanismIndex(std::string_view name) {
  const std::string key = pad8(name);
  for (int id = 1; id <= qxr::kSurfaceMechanisms; ++id) {
    if (state().info[static_cast<size_t>(id - 1)].name == key) return id;
  }
  return 0;
}

namespace {

// Inert flags of every registered species for mechanism `id`: true for a
// species that takes part in none of its reactions.
void build_inert_flags(int id, bool* inert, size_t n) {
  auto& s = state();
  s.marks.assign(n, 1);
  s.surface[static_cast<size_t>(id - 1)].unmark_species(s.marks);
  const auto unmark_rows = [&](const std::vector<qxr::SurfaceRow>& rows) {
    for (const auto& row : rows) {
      if (row.mechid != id) continue;
      for (size_t i = 0; i < 6; ++i) {
        if (row.matrix[i] > 0 && row.m_stoic[i] != 0) s.marks[static_cast<size_t>(row.matrix[i] - 1)] = 0;
      }
    }
  };
  unmark_rows(s.arrhenius);
  unmark_rows(s.stick);
  qxr::unmark_global_rows(id, s.marks);
  for (size_t k = 0; k < n; ++k) inert[k] = s.marks[k] == 1;
}

}  // namespace

void QXRS_SetMechanism(int id) {
  auto& s = state();
  // The reading of a section makes its mechanism current without marks, so
  // the marks are tracked on their own.
  if (id == s.current && id == s.marks_for) return;
  s.current = id;
  if (!valid_id(id)) return;
  const size_t n = static_cast<size_t>(QXS_count());
  auto& cached = s.inert[static_cast<size_t>(id - 1)];
  const std::array<size_t, 5> tables = {n, static_cast<size_t>(s.surface[static_cast<size_t>(id - 1)].size()),
                                        s.arrhenius.size(), s.stick.size(), s.global.size()};
  if (!cached.flags || cached.built_for != tables) {
    cached.flags = std::make_unique<bool[]>(std::max<size_t>(n, 1));
    build_inert_flags(id, cached.flags.get(), n);
    cached.built_for = tables;
  }
  QXSS_set_noninert(std::span<const bool>(cached.flags.get(), n));
  s.marks_for = id;
}

void QXRS_SetMotzWise(bool on) { state().motz_wise = on; }
bool QXRS_MotzWise() { return state().motz_wise; }

// ---- evaluation -------------------------------------------------------------------------------

namespace qxr {

void prepare_surface_rows() {
  auto& s = state();
  const auto flag_gas = [](SurfaceRow& row) {
    for (size_t i = 0; i < 6; ++i) row.is_gas[i] = row.matrix[i] > 0 && QXS_is_gas(row.matrix[i]) ? 1 : 0;
  };
  for (auto& row : s.arrhenius) flag_gas(row);
  for (auto& row : s.stick) {
    flag_gas(row);
    const double M = row.matrix[0] > 0 ? QXS_molar_mass(row.matrix[0]) : 0.0;
    row.sqrt_term = std::sqrt(QXR_R / (6.28318530718 * M));
  }
}

}  // namespace qxr

namespace {

inline double coverage(int k, const double* c) { return QXS_coverage(k, c[k - 1]); }

}  // namespace

double qxr::table_kc(const SurfaceRow& row, const QXR_Env& env) {
  double dg = 0.0, lc = 0.0;
  for (size_t i = 0; i < 6; ++i) {
    const int k = row.matrix[i];
    if (k <= 0) continue;
    const double sign = i < 3 ? -1.0 : 1.0;
    dg += sign * env.g[k - 1];
    lc += sign * env.ln_c0[k - 1];
  }
  return std::exp(-dg * env.inv_RT + lc);
}

namespace {

using qxr::table_kc;

inline double slot_product(const qxr::SurfaceRow& row, size_t first, const double* c) {
  double p = 1.0;
  for (size_t i = first; i < first + 3; ++i) {
    if (row.matrix[i] > 0) p *= c[row.matrix[i] - 1];
  }
  return p;
}

inline void add_row_production(const qxr::SurfaceRow& row, double net, double* w) {
  const double fcat = QXSS_area_factor(row.surface_type);
  for (size_t i = 0; i < 6; ++i) {
    const int k = row.matrix[i];
    if (k <= 0) continue;
    const double v = row.is_gas[i] ? fcat * net : net;
    if (i < 3) {
      w[k - 1] -= v;
    } else {
      w[k - 1] += v;
    }
  }
}

double arrhenius_kf(const qxr::SurfaceRow& row, const double* c, double T) {
  const auto& deps = state().arrhenius_dep;
  double ea = row.ea, f = 1.0;
  for (int d = 0; d < row.n_dep; ++d) {
    const qxr::Dependency& dep = deps[static_cast<size_t>(row.index_dep - 1 + d)];
    const double theta = coverage(dep.species, c);
    ea -= dep.epsilon * theta;
    if (dep.mu != 0.0) {
      if (!(theta > 0.0)) return 0.0;
      f *= std::pow(theta, dep.mu);
    }
  }
  return f * QXR_TableArrhenius(row.a, row.beta, ea, T);
}

void arrhenius_rates(int id, const QXR_Env& env, double* w) {
  for (const auto& row : state().arrhenius) {
    if (row.mechid != id) continue;
    const double kf = arrhenius_kf(row, env.c, env.T);
    double net = kf * slot_product(row, 0, env.c);
    if (row.reversible) net -= kf / table_kc(row, env) * slot_product(row, 3, env.c);
    add_row_production(row, net, w);
  }
}

void stick_rates(int id, const QXR_Env& env, double* w) {
  const auto& s = state();
  const double* c = env.c;
  for (const auto& row : s.stick) {
    if (row.mechid != id) continue;
    double sc = row.a;  // S0
    double ea = row.ea;
    for (int d = 0; d < row.n_dep; ++d) {
      const qxr::Dependency& dep = s.stick_dep[static_cast<size_t>(row.index_dep - 1 + d)];
      const double theta = coverage(dep.species, c);
      ea -= dep.epsilon * theta;
      if (dep.mu != 0.0) sc = theta > 0.0 ? sc * std::pow(theta, dep.mu) : 0.0;
    }
    double q = sc;
    for (size_t i = 1; i < 3; ++i) {
      const int j = row.matrix[i];
      if (j <= 0) continue;
      sc *= coverage(j, c);
      q /= QXS_c0(j, env.T);
    }
    if (s.motz_wise) {
      const double m = 1.0 / (1.0 - sc / 2.0);
      sc *= m;
      q *= m;
    }
    const double v = QXR_TableArrhenius(row.sqrt_term, 0.5 + row.beta, ea, env.T);
    double net = sc * v * c[row.matrix[0] - 1];
    if (row.reversible) net -= v * q / table_kc(row, env) * slot_product(row, 3, c);
    add_row_production(row, net, w);
  }
}

}  // namespace

double QXRSA_RateConstant(int r, std::span<const double> c, double T) {
  if (!state().tables_ready) qxr::prepare_tables();
  return arrhenius_kf(state().arrhenius[static_cast<size_t>(r - 1)], c.data(), T);
}

void QXRS_ProductionRates(std::span<const double> c, double T, std::span<double> w) {
  auto& s = state();
  std::fill(w.begin(), w.end(), 0.0);
  const int id = s.current;
  if (!valid_id(id)) return;
  const QXR_Env env = QXR_MakeEnv(c, T);
  QXR_Mechanism& mech = s.surface[static_cast<size_t>(id - 1)];
  if (mech.size() > 0 || mech.has_udf()) {
    if (mech.surface_type == -1) mech.determine_surface_type();
    std::fill(w.begin(), w.end(), 0.0);
    mech.production_rates(env, w);
    if (mech.surface_type > 0) {
      const double fcat = QXSS_area_factor(mech.surface_type);
      for (const auto& g : qxs::state().gas) w[static_cast<size_t>(g.ref - 1)] *= fcat;
    }
  }
  arrhenius_rates(id, env, w.data());
  stick_rates(id, env, w.data());
  qxr::global_rates(id, env, w.data());
}
