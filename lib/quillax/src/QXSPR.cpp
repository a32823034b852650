#include "quillax/QXSPR.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"

#include <algorithm>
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

namespace {

// phi of record r at (T, P) from the largest real root Z of the cubic, and
// with `dphi_dT` d phi/dT at constant P: Z follows T implicitly through
// A(T) and B(T).
double fugacity(const qxs::PengRobinson& r, double T, double P, double* dphi_dT = nullptr) {
  constexpr double kA = 0.45723552892138214, kB = 0.07779607390388843;
  constexpr double kMinus = 0.41421356237309515, kPlus = 2.414213562373095, kSqrt2 = 1.4142135623730951;
  const double Tr = T / r.Tc;
  const double Pr = P / r.pc;
  const double sqrt_Tr = std::sqrt(Tr);
  const double a = 1.0 + r.kappa * (1.0 - sqrt_Tr);
  const double alpha = a * a;
  const double A = kA * alpha * Pr / (Tr * Tr);
  const double B = kB * Pr / Tr;
  // Z^3 - (1 - B) Z^2 + (A - 3B^2 - 2B) Z - (AB - B^2 - B^3) = 0
  const Polynomial cubic =
      POLY_from_coefficients({-(A * B - B * B - B * B * B), A - 3.0 * B * B - 2.0 * B, -(1.0 - B), 1.0});
  const PolyRoots roots = POLY_real_roots(cubic);
  // Without a real root (not for physical T, P > 0) the gas counts as ideal.
  if (roots.count == 0) {
    if (dphi_dT != nullptr) *dphi_dT = 0.0;
    return 1.0;
  }
  double Z = roots.value[0];
  for (int j = 1; j < roots.count; ++j) Z = std::max(Z, roots.value[static_cast<size_t>(j)]);
  const double q = 0.5 * A / (kSqrt2 * B);
  const double phi = std::exp(Z - 1.0) / (Z - B) * std::pow((Z - kMinus * B) / (Z + kPlus * B), q);
  if (dphi_dT == nullptr) return phi;
  // ln phi = Z - 1 - ln(Z - B) + q ln((Z - kMinus B) / (Z + kPlus B)).
  const double dalpha = -a * r.kappa / (sqrt_Tr * r.Tc);
  const double dA = kA * Pr * (dalpha - 2.0 * alpha / T) / (Tr * Tr);
  const double dB = -B / T;
  const double F_Z = (3.0 * Z - 2.0 * (1.0 - B)) * Z + A - 3.0 * B * B - 2.0 * B;
  const double F_A = Z - B;
  const double F_B = Z * Z - (6.0 * B + 2.0) * Z - A + 2.0 * B + 3.0 * B * B;
  const double dZ = -(F_A * dA + F_B * dB) / F_Z;
  const double dq = 0.5 * (dA * B - A * dB) / (kSqrt2 * B * B);
  const double dlog = dZ - (dZ - dB) / (Z - B) + dq * std::log((Z - kMinus * B) / (Z + kPlus * B)) +
                      q * ((dZ - kMinus * dB) / (Z - kMinus * B) - (dZ + kPlus * dB) / (Z + kPlus * B));
  *dphi_dT = phi * dlog;
  return phi;
}

}  // namespace

double QXSPR_fugacity(int n, double T, double P) {
  return fugacity(state().pr[static_cast<size_t>(n - 1)], T, P);
}

void QXSPR_fugacity_slopes(std::span<double> phi, std::span<double> dphi_dT, double T, double P) {
  std::fill(phi.begin(), phi.end(), 1.0);
  std::fill(dphi_dT.begin(), dphi_dT.end(), 0.0);
  for (const auto& r : state().pr) {
    const size_t i = static_cast<size_t>(r.gas - 1);
    phi[i] = fugacity(r, T, P, &dphi_dT[i]);
  }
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
