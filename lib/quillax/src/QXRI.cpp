#include "quillax/QXRI.h"

#include <cmath>

#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "quillax/QXS.h"
#include "quillax/modQXR.h"
#include "qxr_state.h"
#include "utils90/listout.h"

using qxr::state;

namespace {

int species_lookup(std::string_view item) { return QXS_find(item); }

// <Summand>: rate-constant-like term with up to two species.
class SummandReader : public INP_SectionReader {
 public:
  void start() override {
    auto& s = state();
    if (static_cast<int>(s.inhibition_summands.size()) >= s.caps.qxri3max) {
      INP_error("More than QXRI3MAX summands defined");
    }
    s.inhibition_summands.push_back({});
    count_ = 0;
  }
  void item() override {
    qxr::InhibitionSummand& row = state().inhibition_summands.back();
    if (quantity("A", "1", 0, 1, row.ka)) return;
    if (real("Ea/J_mol", 0, 1, row.kea)) return;
    if (quantity("Ea", "J/mol", 0, 1, row.kea)) return;
    if (real("Ea/kJ_mol", 0, 1, row.kea, 1000.0)) return;
    if (quantity("Ea/R", "K", 0, 1, row.kea, QXR_R)) return;
    bool by_concentration = false;
    if (yesno("use_concentration", 0, 1, by_concentration)) {
      row.use_concentration = by_concentration ? 1 : 0;
      return;
    }
    double exponent = 1.0;
    if (quantity("**", "1", 0, -1, exponent)) {
      if (count_ == 0) INP_error("Species name expected");
      row.nu[static_cast<size_t>(count_ - 1)] = exponent;
      return;
    }
    int k = 0;
    if (lookup("(species name)", 0, -1, species_lookup, k)) {
      if (count_ == 2) INP_error("No more than two concentration factors allowed");
      row.s[static_cast<size_t>(count_)] = k;
      row.nu[static_cast<size_t>(count_)] = 1.0;
      ++count_;
    }
  }

 private:
  int count_ = 0;
};

// <Factor>: (1 + sum of its summands)^exponent.
class FactorReader : public INP_SectionReader {
 public:
  void start() override {
    auto& s = state();
    if (static_cast<int>(s.inhibition_factors.size()) >= s.caps.qxri2max) {
      INP_error("More than QXRI2MAX factors defined");
    }
    qxr::InhibitionFactor factor;
    factor.osummands = static_cast<int>(s.inhibition_summands.size());
    s.inhibition_factors.push_back(factor);
  }
  void item() override {
    qxr::InhibitionFactor& factor = state().inhibition_factors.back();
    if (quantity("exponent", "1", 0, 1, factor.beta2)) return;
    tag("Summand", 0, -1, summand_);
  }
  void finish() override {
    auto& s = state();
    qxr::InhibitionFactor& factor = s.inhibition_factors.back();
    factor.nsummands = static_cast<int>(s.inhibition_summands.size()) - factor.osummands;
  }

 private:
  SummandReader summand_;
};

class InhibitionReader : public INP_SectionReader {
 public:
  void start() override {
    id_ = 0;
    beta1_ = 1.0;
    first_ = static_cast<int>(state().inhibition_factors.size());
  }
  void item() override {
    if (integer("ID", 1, 1, id_)) {
      if (id_ < 1 || id_ > state().caps.qxri1max) INP_error("ID of inhibition factor exceeds QXRI1MAX");
      return;
    }
    if (quantity("T-Exponent", "1", 0, 1, beta1_)) return;
    tag("Factor", 0, -1, factor_);
  }
  void finish() override {
    auto& s = state();
    // A missing ID is reported when the section closes.
    if (id_ < 1 || id_ > static_cast<int>(s.inhibition.size())) return;
    qxr::Inhibition& inhibition = s.inhibition[static_cast<size_t>(id_ - 1)];
    if (inhibition.defined) {
      LIST_write("ERROR: inhibition factor #", id_, " defined more than once");
      QXR_RecordError("inhibition factor defined more than once");
    }
    inhibition.beta1 = beta1_;
    inhibition.ofactors = first_;
    inhibition.nfactors = static_cast<int>(s.inhibition_factors.size()) - first_;
    inhibition.defined = true;
  }

 private:
  int id_ = 0;
  double beta1_ = 1.0;
  int first_ = 0;
  FactorReader factor_;
};

// Upper and lower limits of the species factors of a summand.
constexpr double kFloor = 1e-30;
constexpr double kRelativeCeiling = 0.9999999999;

inline double summand_factor(const qxr::InhibitionSummand& summand, const double* c, double T) {
  double term = QXR_TableArrhenius(summand.ka, 0.0, summand.kea, T);
  for (size_t j = 0; j < 2; ++j) {
    const int k = summand.s[j];
    if (k <= 0) continue;
    double x;
    if (summand.use_concentration) {
      x = c[k - 1];
      if (!(x >= kFloor)) x = kFloor;
    } else {
      x = c[k - 1] / QXS_c0(k, T);
      if (x > kRelativeCeiling || std::isnan(x)) {
        x = kRelativeCeiling;
      } else if (x < kFloor) {
        x = kFloor;
      }
    }
    term *= summand.nu[j] == 1.0 ? x : std::pow(x, summand.nu[j]);
  }
  return term;
}

}  // namespace

void QXRI_ReadSection() {
  InhibitionReader reader;
  INP_read_section(reader, "INHIBITION-FACTOR");
}

double QXRI_Factor(int id, const double* c, double T) {
  const auto& s = state();
  if (id < 1 || id > static_cast<int>(s.inhibition.size())) return 1.0;
  const qxr::Inhibition& inhibition = s.inhibition[static_cast<size_t>(id - 1)];
  double value = inhibition.beta1 == 1.0 ? T : std::pow(T, inhibition.beta1);
  for (int f = 0; f < inhibition.nfactors; ++f) {
    const qxr::InhibitionFactor& factor = s.inhibition_factors[static_cast<size_t>(inhibition.ofactors + f)];
    double sum = 1.0;
    for (int k = 0; k < factor.nsummands; ++k) {
      sum += summand_factor(s.inhibition_summands[static_cast<size_t>(factor.osummands + k)], c, T);
    }
    value *= factor.beta2 == 1.0 ? sum : std::pow(sum, factor.beta2);
  }
  return value;
}

double QXRI_Factor(int id, std::span<const double> c, double T) { return QXRI_Factor(id, c.data(), T); }

bool QXRI_Defined(int id) {
  const auto& s = state();
  return id >= 1 && id <= static_cast<int>(s.inhibition.size()) && s.inhibition[static_cast<size_t>(id - 1)].defined;
}
