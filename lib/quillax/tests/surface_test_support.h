// Shared set-up of the surface mechanism tests: gas and surface species of
// the platinum data set, the empty interface mechanism 1 and the platinum
// wall mechanism 2 of its example.
#pragma once

#include "quillax/QXRS.h"
#include "quillax/QXRSA.h"
#include "quillax/QXRSS.h"
#include "quillax/QXRS_ReadSurfinp.h"
#include "quillax/QXSS.h"
#include "reaction_test_support.h"

inline const std::vector<std::string> kPlatinumGas = {"H2", "H", "O", "O2", "OH", "H2O", "CO", "CO2", "CH4", "AR"};
inline const std::vector<std::string> kPlatinumSurface = {"PT(S)",  "H(S)",    "H2O(S)", "OH(S)", "CO(S)", "CO2(S)",
                                                          "CH3(S)", "CH2(S)s", "CH(S)",  "C(S)",  "O(S)"};
// Site density of surface type 1; reference_state also multiplies coverages by it to get surface
// concentrations.
inline constexpr double kPlatinumGamma = 2.7063e-5;

class SurfaceMechanismTest : public ReactionTest {
 protected:
  void SetUp() override {
    // The base SetUp resets and initialises the libraries, so it must run before any data is
    // loaded or species are added.
    ReactionTest::SetUp();
    load_shared("pt-ch4");
    add_gas(kPlatinumGas);
    QXSS_define_type(1, "PT", kPlatinumGamma);
    for (const auto& n : kPlatinumSurface) QXSS_add(n, 1, 1);
    // Mechanism 1 is begun and named but never read, so it stays empty.
    QXRS_BeginSection(1, "INTERPHASE");
    QXRS_SetMechanismName(1, "iface");
  }
  // Section 2 is begun before reading, so the file's reactions land in it; each tagged QXRSA_Add
  // is followed directly by its QXRSA_AddDependency on PT(S) with exponent mu.
  void read_platinum() {
    QXRS_BeginSection(2, "SURFACE");
    QXRS_SetMechanismName(2, "wall");
    LineFeed feed = LineFeed::from_file(shared_data("pt-ch4/ptch4.surf"));
    QXRS_ReadSurfinp(feed.source());
    const int pt = QXS_find("PT(S)");
    const auto tagged = [pt](QXR_Slots slots, double A, double mu) {
      QXR_SortSlots(slots);
      QXRSA_Add(slots, A, 0.5, 0.0, 0, ' ');
      QXRSA_AddDependency(pt, mu, 0.0);
    };
    tagged({QXS_find("H2"), pt, pt, QXS_find("H(S)"), QXS_find("H(S)"), 0}, 1647230536.1563764, -1.0);
    tagged({QXS_find("CO"), pt, 0, QXS_find("CO(S)"), 0, 0}, 437879.34, 1.0);
    tagged({QXS_find("CH4"), pt, pt, QXS_find("CH3(S)"), QXS_find("H(S)"), 0}, 124627124.74588168, 0.3);
  }
  // The state of the reference script.
  static std::vector<double> reference_state() {
    // QXS_find gives 1-based registry indices, hence the -1.
    std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
    for (size_t i = 0; i < kPlatinumGas.size(); ++i) {
      // The i-th gas gets 0.5 + 0.1 i, so H2 gets 0.5 and AR (i = 9) gets 1.4.
      c[static_cast<size_t>(QXS_find(kPlatinumGas[i]) - 1)] = 0.5 + 0.1 * i;
    }
    // Eleven coverages in kPlatinumSurface order, summing to 1.
    const double cov[] = {0.3, 0.1, 0.05, 0.05, 0.15, 0.02, 0.03, 0.04, 0.06, 0.05, 0.15};
    for (size_t i = 0; i < kPlatinumSurface.size(); ++i) {
      // For example, PT(S): 0.3 × 2.7063e-5 = 8.1189e-6.
      c[static_cast<size_t>(QXS_find(kPlatinumSurface[i]) - 1)] = cov[i] * kPlatinumGamma;
    }
    return c;
  }
};
