#include "quillax/QXRSG.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "quillax/QXRI.h"
#include "quillax/QXRS.h"
#include "quillax/QXS.h"
#include "quillax/QXSS.h"
#include "quillax/modQXR.h"
#include "qxr_state.h"
#include "utils90/listout.h"

using qxr::state;

// ---- the <GLOBAL> element -----------------------------------------------------------

void QXR_GlobalElement::finish(QXR_GlobalAdd add, int dimension) const {
  std::vector<int> species, stoic;
  std::vector<double> order;
  const auto position = [&](int k) {
    return static_cast<size_t>(std::find(species.begin(), species.end(), k) - species.begin());
  };
  for (const Term& t : terms) {
    const size_t i = position(t.species);
    if (i < species.size()) {
      stoic[i] += t.stoic;
      order[i] += t.order;
    } else {
      species.push_back(t.species);
      stoic.push_back(t.stoic);
      order.push_back(t.order);
    }
  }
  for (const Order& o : orders) {
    const size_t i = position(o.species);
    if (i < species.size()) {
      order[i] = o.order;
    } else {
      // A species that only enters the rate law, neither made nor used.
      species.push_back(o.species);
      stoic.push_back(0);
      order.push_back(o.order);
    }
  }
  double A = A_si, b = beta;
  if (has_molefracs) {
    A = A_molefracs;
    for (size_t i = 0; i < species.size(); ++i) {
      const double c1 = QXS_c0(species[i], 1.0);
      A /= std::pow(c1, order[i]);
      b += order[i] * std::log(c1 / QXS_c0(species[i], 2.718281828459045));
    }
  } else if (has_cm && A_cm != 0.0) {
    double m = -dimension;
    for (size_t i = 0; i < species.size(); ++i) m += order[i] * QXS_ConcDimension(species[i]);
    A = A_cm * std::pow(0.01, m);
  }
  add(static_cast<int>(species.size()), species, stoic, order, A, b, Ea, reversible, userid, inhibitionid);
}

namespace {

int species_lookup(std::string_view item) { return QXS_find(item); }
int plus_lookup(std::string_view item) { return item == "+" ? 1 : 0; }

class ArrheniusReader : public INP_SectionReader {
 public:
  explicit ArrheniusReader(QXR_GlobalElement& element) : e_(element) {}
  void item() override {
    if (real("A/SIunits", 0, 1, e_.A_si)) return;
    if (real("A/cm_units", 0, 1, e_.A_cm)) {
      e_.has_cm = true;
      return;
    }
    if (real("A/molefracs", 0, 1, e_.A_molefracs)) {
      e_.has_molefracs = true;
      return;
    }
    if (real("beta", 0, 1, e_.beta)) return;
    if (real("Ea/J_mol", 0, 1, e_.Ea)) return;
    if (quantity("Ea", "J/mol", 0, 1, e_.Ea)) return;
    if (real("Ea/kJ_mol", 0, 1, e_.Ea, 1000.0)) return;
    if (quantity("Ea/R", "K", 0, 1, e_.Ea, QXR_R)) return;
    int k = 0;
    if (lookup("species symbol", 0, -1, species_lookup, k)) e_.orders.push_back({k, INP_read_real()});
  }

 private:
  QXR_GlobalElement& e_;
};

// Species terms and operators form the equation; options may stand
// anywhere. ">" and "=" end a token, so they arrive as the separator of the
// item that follows them.
class GlobalReader : public INP_SectionReader {
 public:
  GlobalReader() : arrhenius_(element) {}
  QXR_GlobalElement element;

  void item() override {
    if (after_species_) {
      const char sep = INP_item_separator();
      if ((sep == '>' || sep == '=') && !right_) {
        keep_if_separator(sep);
        right_ = true;
        if (sep == '=') element.reversible = 1;
        after_species_ = false;
        return;
      }
      int op = 0;
      if (lookup("operator: + > =", 0, -1, plus_lookup, op)) {
        after_species_ = false;
        return;
      }
    } else {
      if (integer("(stoichiometric coeff)", 0, -1, coefficient_)) {
        has_coefficient_ = true;
        return;
      }
      int k = 0;
      if (lookup("(species name)", 0, -1, species_lookup, k)) {
        add_term(k);
        return;
      }
    }
    if (tag("Arrhenius", 0, 1, arrhenius_)) return;
    if (integer("userID", 0, 1, element.userid)) return;
    if (integer("inhibition-factor", 0, 1, element.inhibitionid)) {
      const int id = element.inhibitionid;
      if (id < 0 || id > state().caps.qxri1max) INP_error("ID of inhibition factor exceeds QXRI1MAX");
    }
  }

 private:
  void add_term(int k) {
    if (static_cast<int>(element.terms.size()) >= QXS_count()) INP_error("Too many species in global reaction list");
    const int n = has_coefficient_ ? coefficient_ : 1;
    if (right_) {
      element.terms.push_back({k, n, 0.0});
    } else {
      element.terms.push_back({k, -n, static_cast<double>(n)});
    }
    has_coefficient_ = false;
    after_species_ = true;
  }

  ArrheniusReader arrhenius_;
  bool right_ = false;
  bool after_species_ = false;
  bool has_coefficient_ = false;
  int coefficient_ = 1;
};

}  // namespace

void QXR_ReadGlobal(QXR_GlobalAdd add, int dimension) {
  GlobalReader reader;
  INP_read_section(reader, "GLOBAL");
  reader.element.finish(add, dimension);
}

namespace qxr {

void list_global(std::span<const int> species, std::span<const int> stoic, std::span<const double> order, double A,
                 double beta, double Ea, int userid, int inhibitionid) {
  if (userid > 0) {
    LIST_write("Global : user rate #", userid);
  } else {
    std::printf("%-8s%10.2E%10.2E%10.2E\n", "Global :", A, beta, Ea);
  }
  if (inhibitionid > 0) LIST_write("Inhibition factor #", inhibitionid);
  for (size_t i = 0; i < species.size(); ++i) {
    std::printf("%s%5d%8.1f\n", QXS_symbol(species[i]).c_str(), stoic[i], order[i]);
  }
}

}  // namespace qxr

// ---- global surface reactions --------------------------------------------------------

void QXRSG_Add(int n, std::span<const int> species, std::span<const int> stoic, std::span<const double> order,
               double A, double beta, double Ea, int reversible, int userid, int inhibitionid) {
  auto& s = state();
  const size_t count = static_cast<size_t>(std::max(n, 0));
  species = species.first(count);
  stoic = stoic.first(count);
  order = order.first(count);
  if (s.monitor > 0) qxr::list_global(species, stoic, order, A, beta, Ea, userid, inhibitionid);
  QXS_balance tally;
  tally.reset();
  for (size_t i = 0; i < count; ++i) tally.add_int(species[i], stoic[i]);
  tally.check();
  for (size_t i = 0; i < count; ++i) {
    if (order[i] < 0.0 || (stoic[i] < 0 && order[i] <= 0.0)) {
      LIST_write("WARNING: rate with zero or negative order");
      break;
    }
  }
  if (inhibitionid < 0 || inhibitionid > s.caps.qxri1max) {
    LIST_write("ID of inhibition factor exceeds QXRI1MAX");
    QXR_RecordError("ID of inhibition factor exceeds QXRI1MAX");
    return;
  }
  if (static_cast<int>(s.global.size()) >= s.caps.qxrsgmax) {
    LIST_write("ERROR: more than ", s.caps.qxrsgmax, " surface reactions defined");
    LIST_write("increase QXRSGMAX in <PARAMETERS>");
    QXR_RecordError("more than QXRSGMAX surface reactions defined");
    return;
  }
  if (QXRS_Register(QXRS_KIND_GLOBAL, static_cast<int>(s.global.size()) + 1) == 0) return;
  qxr::GlobalRow row;
  row.nlist = static_cast<int>(count);
  row.species.assign(species.begin(), species.end());
  row.stoic.assign(stoic.begin(), stoic.end());
  row.order.assign(order.begin(), order.end());
  row.reversible = reversible;
  row.a = A;
  row.beta = beta;
  row.ea = Ea;
  row.userid = std::max(userid, 0);
  row.inhibitionid = inhibitionid;
  row.mechid = s.current;
  row.surface_type = 1;
  for (int k : species) {
    if (k > 0 && QXS_type(k) == QXS_TYPE_SURFACE) {
      QXS_surface_type(k, row.surface_type);
      break;
    }
  }
  if (row.userid > 0) s.user_rates = true;
  s.global.push_back(std::move(row));
  qxr::invalidate();
}

int QXRSG_Count() { return static_cast<int>(state().global.size()); }

void QXRSG_CheckInhibitionIds() {
  const auto& rows = state().global;
  for (size_t r = 0; r < rows.size(); ++r) {
    const int id = rows[r].inhibitionid;
    if (id <= 0 || QXRI_Defined(id)) continue;
    bool reported = false;
    for (size_t q = 0; q < r; ++q) reported = reported || rows[q].inhibitionid == id;
    if (reported) continue;
    LIST_write("ERROR: inhibition factor #", id, " not defined");
    QXR_RecordError("inhibition factor not defined");
  }
}

bool QXR_UsesUserRates() { return state().user_rates; }

double QXRSG_UserRate(int, std::span<const double>, double) { return 0.0; }

namespace {

constexpr double kFloor = qxr::kGlobalRatioFloor;

double net_rate(const qxr::GlobalRow& row, const QXR_Env& env) {
  const double* c = env.c;
  double k;
  if (row.userid > 0) {
    k = QXRSG_UserRate(row.userid, std::span<const double>(c, static_cast<size_t>(QXS_count())), env.T);
  } else {
    k = QXR_TableArrhenius(row.a, row.beta, row.ea, env.T);
    if (row.inhibitionid > 0) k /= QXRI_Factor(row.inhibitionid, c, env.T);
    for (int i = 0; i < row.nlist; ++i) {
      const double o = row.order[static_cast<size_t>(i)];
      if (o == 0.0) continue;
      const double ci = c[row.species[static_cast<size_t>(i)] - 1];
      k = ci > 0.0 ? k * (o == 1.0 ? ci : std::pow(ci, o)) : 0.0;
    }
  }
  // Without a forward rate there is no reverse rate either (Q/K may be
  // infinite when concentrations sit at their lower limit).
  if (!row.reversible || k == 0.0) return k;
  // r_r = r_f Q / K with K = exp(-sum nu g / (R T)) and Q = prod (c/c0)^nu.
  double x = 0.0;
  for (int i = 0; i < row.nlist; ++i) {
    const int j = row.species[static_cast<size_t>(i)] - 1;
    const double nu = row.stoic[static_cast<size_t>(i)];
    double ratio = c[j] / std::exp(env.ln_c0[j]);
    if (!(ratio >= kFloor)) ratio = kFloor;
    x += nu * (std::log(ratio) + env.g[j] * env.inv_RT);
  }
  return k - k * std::exp(x);
}

}  // namespace

namespace qxr {

double global_net_rate(const GlobalRow& row, const QXR_Env& env) { return net_rate(row, env); }

void prepare_global_rows() {
  for (auto& row : state().global) {
    row.is_gas.assign(row.species.size(), 0);
    for (size_t i = 0; i < row.species.size(); ++i) row.is_gas[i] = QXS_is_gas(row.species[i]) ? 1 : 0;
  }
}

void global_rates(int id, const QXR_Env& env, double* w) {
  for (const auto& row : state().global) {
    if (row.mechid != id) continue;
    const double net = net_rate(row, env);
    const double fcat = QXSS_area_factor(row.surface_type);
    for (int i = 0; i < row.nlist; ++i) {
      const size_t t = static_cast<size_t>(i);
      const double sigma = row.is_gas[t] ? fcat : 1.0;
      w[row.species[t] - 1] += row.stoic[t] * sigma * net;
    }
  }
}

void unmark_global_rows(int id, std::span<int> marks) {
  for (const auto& row : state().global) {
    if (row.mechid != id) continue;
    for (int i = 0; i < row.nlist; ++i) {
      if (row.stoic[static_cast<size_t>(i)] != 0) marks[static_cast<size_t>(row.species[static_cast<size_t>(i)] - 1)] = 0;
    }
  }
}

}  // namespace qxr

double QXRSG_NetRate(int r, std::span<const double> c, double T) {
  const QXR_Env env = QXR_MakeEnv(c, T);
  return net_rate(state().global[static_cast<size_t>(r - 1)], env);
}
