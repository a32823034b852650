// NASA-polynomial evaluation of one species record, shared by the
// registry's per-species values and the gas phase's sums over its species.
#pragma once

#include <algorithm>
#include <cmath>

#include "qxs_state.h"

namespace qxs::thermo {

struct Range {
  const double* a;
  double Te;
};

inline Range select(const qxs::SpeciesRecord& r, double T) {
  const double Tl = r.hcpinfo[0], Tm = r.hcpinfo[1], Th = r.hcpinfo[2];
  if (T < Tl) return {r.lo.data(), Tl};
  if (T < Tm) return {r.lo.data(), T};
  return {r.hi.data(), std::min(T, Th)};
}

inline double cp_at(const double* a, double T) {
  return (((a[4] * T + a[3]) * T + a[2]) * T + a[1]) * T + a[0];
}

inline double h_at(const double* a, double T) {
  return ((((a[4] * T / 5.0 + a[3] / 4.0) * T + a[2] / 3.0) * T + a[1] / 2.0) * T + a[0]) * T + a[5];
}

inline double s_at(const double* a, double T) {
  return (((a[4] * T / 4.0 + a[3] / 3.0) * T + a[2] / 2.0) * T + a[1]) * T + a[0] * std::log(T) + a[6];
}

// Species whose values are 0: no data read, or no record in the file.
inline bool without_data(const qxs::SpeciesRecord& r) { return r.isdummy || r.hcpinfo[1] < 0.0; }

// h of record r at T: held at the fit's ends, continued with c_p there.
inline double enthalpy(const qxs::SpeciesRecord& r, double T) {
  if (without_data(r)) return 0.0;
  const Range x = select(r, T);
  double h = h_at(x.a, x.Te);
  if (T != x.Te) h += (T - x.Te) * cp_at(x.a, x.Te);
  return h;
}

inline double heat_capacity(const qxs::SpeciesRecord& r, double T) {
  if (without_data(r)) return 0.0;
  const Range x = select(r, T);
  return cp_at(x.a, x.Te);
}

}  // namespace qxs::thermo
