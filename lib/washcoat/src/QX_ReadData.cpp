#include "washcoat/QX_ReadData.h"

#include <string>
#include <string_view>

#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "input/STR_proc.h"
#include "quillax/QXSS.h"
#include "quillax/QX_header.h"
#include "washcoat/WC_profile.h"

namespace {

struct LoaderState {
  QX_SurfaceModel surface;
};

LoaderState& state() {
  static LoaderState s;
  return s;
}

QX_SurfaceModel& model() { return state().surface; }

constexpr size_t kNameLength = 32;

[[noreturn]] void missing_key(std::string_view name) { INP_error("Missing " + STR_fixed(name, kNameLength)); }
[[noreturn]] void missing_tag(std::string_view name) {
  INP_error("Missing <" + STR_fixed(name, kNameLength) + ">");
}

void read_chemsurf(QX_Chemsurf& c) {
  INP_section_begin("");
  do {
    INP_next();
    INP_key_quantity("time", "s", 0, 1, c.time);
    INP_key_quantity("hini", "s", 0, 1, c.hini);
    INP_key_quantity("rTol", "1", 0, 1, c.rtol);
    INP_key_quantity("aTol", "1", 0, 1, c.atol);
    INP_key_quantity("t_relax", "s", 0, 1, c.t_relax);
    INP_key_int("maxIter", 0, 1, c.maxiter);
    INP_key_quantity("Kosc_delta", "K", 0, 1, c.kosc_delta);
    INP_key_quantity("Tosc_max", "K", 0, 1, c.tosc_max);
    INP_key_yesno("analytical", 0, 1, c.analytical);
    INP_key_yesno("write_file", 0, 1, c.write_file);
  } while (!INP_check_end());
  INP_section_end();
}

// <Fcatgeo>: an optional area factor per surface type, named by the type's
// name, straight into the type's fcatgeo.
void read_area_factors() {
  INP_section_begin("");
  do {
    INP_next();
    QXSS_read_area_factors();
  } while (!INP_check_end());
  INP_section_end();
}

// <active_moles>: the moles of active sites of every named surface type,
// into moles[t - 1]. Each is required, since the area factor of a type is
// computed from them; a type without a name cannot be addressed and keeps
// its area factor.
void read_active_moles(std::vector<double>& moles) {
  const int n = QXSS_type_count();
  moles.assign(static_cast<size_t>(n), 0.0);
  INP_section_begin("");
  do {
    INP_next();
    for (int t = 1; t <= n; ++t) {
      const std::string name = QXSS_type_name(t);
      if (!STR_trim(name).empty()) INP_key_quantity(name, "1", 1, 1, moles[static_cast<size_t>(t - 1)]);
    }
  } while (!INP_check_end());
  INP_section_end();
}

// Diffusion-model elements and the model name each selects.
struct ModelTag {
  std::string_view tag;
  std::string_view model;
};
constexpr ModelTag kModelTags[] = {{"MOLECULAR_DIFF", "molecular"},
                                   {"KNUDSEN_DIFF", "Knudsen"},
                                   {"MIXED_DIFF", "mixed"},
                                   {"RANDOM_PORE", "random"},
                                   {"DUSTY_GAS", "dgm"}};

// <SURFACE-MODEL>, its opening tag just taken.
void read_surface_model() {
  QX_SurfaceModel& m = model();
  INP_section_begin("");
  do {
    INP_next();
    if (INP_tag("CHEMSURF", 0, 1)) {
      read_chemsurf(m.chemsurf);
      m.chemsurf_given = true;
    }
    double f = 0.0;
    if (INP_key_quantity("Fcatgeo", "1", 0, 1, f)) {
      QXSS_set_area_factor_all(f);
      m.fcatgeo_number = true;
    }
    if (INP_tag("Fcatgeo", 0, 1)) {
      read_area_factors();
      m.fcatgeo_tag = true;
    }
    if (INP_key_quantity("Ageo", "m2", 0, 1, m.ageo)) {
      // The area divides the active moles: a zero or negative area would
      // give infinite or negative area factors.
      if (!(m.ageo > 0.0)) INP_error("Ageo must be positive");
      m.ageo_given = true;
    }
    if (INP_tag("active_moles", 0, 1)) {
      read_active_moles(m.active_moles);
      m.active_moles_given = true;
    }
    std::string name;
    if (INP_key_word("Eff_Model", 0, -1, name)) {
      QXWC_MarkEffSpecies(name);
      m.eff_model = true;
    }
    if (INP_tag("EFF_MODEL", 0, 1)) QXWC_ReadEffSpecies();
    for (const ModelTag& e : kModelTags) {
      if (INP_tag(e.tag, 0, 1)) {
        QXWC_ReadModel(e.model);
        m.diffusion_model = true;
      }
    }
    if (INP_tag("OUTS", 0, 1)) QXWC_ReadOuts();
  } while (!INP_check_end());

  // All three forms of the area factor start as required, and giving one
  // makes the others optional; within the pair, either part requires the
  // other unless a Fcatgeo form was given.
  const bool fcatgeo_form = m.fcatgeo_number || m.fcatgeo_tag;
  if (!fcatgeo_form) {
    if (!m.ageo_given && !m.active_moles_given) missing_key("Fcatgeo");
    if (!m.ageo_given) missing_key("Ageo");
    if (!m.active_moles_given) missing_tag("active_moles");
  }
  INP_section_end();

  if (!fcatgeo_form) {
    for (int t = 1; t <= QXSS_type_count(); ++t) {
      if (STR_trim(QXSS_type_name(t)).empty()) continue;
      const double moles = m.active_moles[static_cast<size_t>(t - 1)];
      QXSS_set_area_factor(t, moles / m.ageo / QXSS_site_density(t));
    }
  }
  if (m.eff_model && !m.diffusion_model) {
    INP_error("Please specify washcoat parameters for effectiveness factor model");
  }
}

}  // namespace

void QX_banner() {
  QX_header("QUILLAX", "Species, reaction mechanisms and catalytic surfaces");
  STR_to_stdout();
  STR_words(
      "QUILLAX reads the species, the gas-phase and surface reaction mechanisms and the catalytic "
      "surface model of a run and evaluates their thermodynamic data and reaction rates.");
  STR_end_line();
  STR_words(
      "It is provided as is, without warranty of any kind, express or implied. Check its results "
      "before you rely on them.");
  STR_end_line();
}

void QX_ReadSurfaceModel() {
  model() = QX_SurfaceModel{};
  INP_next();
  QXWC_Reset();
  const int min = QXSS_count() > 0 ? 1 : 0;
  if (INP_tag("SURFACE-MODEL", min, 1)) {
    model().present = true;
    read_surface_model();
    INP_next();
    // A second section is reported as a repeated option.
    INP_tag("SURFACE-MODEL", min, 1);
  } else if (min > 0) {
    missing_tag("SURFACE-MODEL");
  }
}

const QX_SurfaceModel& QX_surface_model() { return model(); }
