#include "quillax/QXSPR.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"

#include <cmath>

#include "qxs_state.h"
#include "quillax/QXSG.h"
#include "utils90/listout.h"
#include "utils90/polynomials.h"

using qxs::state;

int QXSPR_add(std::string_view name, double Tc, double pc, double omega) {
  // Only a species that really became a gas species gets a record: a
  // rejected name must not attach its critical data to another species.
  const int i = QXSG_add(name);
  if (i == 0) return 0;
  constexpr double k0 = 0.37463998794555664, k1 = 1.5422600507736206, k2 = 0.2699199914932251;
  qxs::PengRobinson r;
  r.name = qxs::pad8(name);
  r.ref = QXSG_registry_index(i);
  r.gas = i;
  r.Tc = Tc;
  r.pc = pc;
  r.omega = omega;
  r.kappa = k0 + k1 * omega - k2 * omega * omega;
  state().pr.push_back(r);
  return i;
}

int QXSPR_count() { return static_cast<int>(state().pr.size()); }
int QXSPR_gas_index(int n) { return state().pr[static_cast<size_t>(n - 1)].gas; }

double QXSPR_fugacity(int n, double T, double P) {
  const auto& r = state().pr[static_cast<size_t>(n - 1)];
  const double Tr = T / r.Tc;
  const double Pr = P / r.pc;
  const double a = 1.0 + r.kappa * (1.0 - std::sqrt(Tr));
  const double alpha = a * a;
  const double A = 0.45723552892138214 * alpha * Pr / (Tr * Tr);
  const double B = 0.07779607390388843 * Pr / Tr;
  // Z^3 - (1 - B) Z^2 + (A - 3B^2 - 2B) Z - (AB - B^2 - B^3) = 0
  const Polynomial cubic =
      POLY_from_coefficients({-(A * B - B * B - B * B * B), A - 3.0 * B * B - 2.0 * B, -(1.0 - B), 1.0});
  const PolyRoots roots = POLY_real_roots(cubic);
  // Without a real root (not for physical T, P > 0) the gas counts as ideal.
  if (roots.count == 0) return 1.0;
  double Z = roots.value[0];
  for (int j = 1; j < roots.count; ++j) Z = std::max(Z, roots.value[static_cast<size_t>(j)]);
  return std::exp(Z - 1.0) / (Z - B) *
         std::pow((Z - 0.41421356237309515 * B) / (Z + 2.414213562373095 * B),
                  0.5 * A / (1.4142135623730951 * B));
}

void QXSPR_apply_fugacity(std::span<double> cg, double T, double P) {
  const auto& list = state().pr;
  for (size_t n = 0; n < list.size(); ++n) {
    cg[static_cast<size_t>(list[n].gas - 1)] *= QXSPR_fugacity(static_cast<int>(n) + 1, T, P);
  }
}

void QXSPR_read_section() {
  LIST_write("!!! WARNING !!! WARNING !!! WARNING !!! WARNING !!! WARNING !!!");
  LIST_write("   Use of Peng-Robinson model is limited");
  LIST_write("   Only fugacity factors are modeled for chemical source terms");
  LIST_write("   No modeling of density changes implemented yet");
  LIST_write("!!! WARNING !!! WARNING !!! WARNING !!! WARNING !!! WARNING !!!");
  // A species name followed by its critical temperature, critical pressure
  // and acentric factor.
  static constexpr const char* kLabels[3] = {"critical temperature", "critical pressure", "acentric factor"};
  static constexpr const char* kUnits[3] = {"K", "Pa", "1"};
  std::string name;
  double data[3] = {0.0, 0.0, 0.0};
  int expect = -1;  // -1: a species name, 0..2: its data
  INP_section_begin("");
  do {
    INP_next();
    if (expect < 0) {
      if (INP_val_word("species name", 0, -1, name)) expect = 0;
    } else if (INP_val_quantity(kLabels[expect], kUnits[expect], 0, -1, data[expect])) {
      if (++expect == 3) {
        QXSPR_add(name, data[0], data[1], data[2]);
        expect = -1;
      }
    }
  } while (!INP_check_end());
  if (expect >= 0) INP_error(std::string("Missing ") + kLabels[expect] + " of species " + name);
  INP_section_end();
}
