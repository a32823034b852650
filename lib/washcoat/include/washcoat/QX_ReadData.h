// Chemistry loader: the library banner and the catalytic surface model
// (<SURFACE-MODEL>) read after the mechanisms.
#pragma once

#include <vector>

// Options of <CHEMSURF>, kept as read; nothing else uses them.
struct QX_Chemsurf {
  double time = 1.0;         // s
  double hini = 1e-8;        // s
  double rtol = 1e-4;
  double atol = 1e-20;
  double t_relax = -1.0;     // s
  int maxiter = -1;
  double kosc_delta = -10.0; // K
  double tosc_max = 0.0;     // K
  bool analytical = false;
  bool write_file = false;
};

// The surface model as read. The area factors themselves are the surface
// types' fcatgeo in the species library.
struct QX_SurfaceModel {
  bool present = false;       // <SURFACE-MODEL> was read
  bool chemsurf_given = false;
  QX_Chemsurf chemsurf;
  bool fcatgeo_number = false;  // "Fcatgeo"
  bool fcatgeo_tag = false;     // <Fcatgeo>
  bool ageo_given = false;      // "Ageo"
  double ageo = 0.0;            // m2
  bool active_moles_given = false;
  std::vector<double> active_moles;  // per surface type
  bool eff_model = false;            // "Eff_Model" was given
  bool diffusion_model = false;      // a diffusion-model element was read
};

// Prints the banner "QUILLAX" with the notice lines under it.
void QX_banner();

// Takes the next item, resets the washcoat data and, when it is
// <SURFACE-MODEL>, reads that section and takes the item after it. The
// section is required when there are surface species and may occur once.
// The item after the surface model stays current for the caller.
void QX_ReadSurfaceModel();

const QX_SurfaceModel& QX_surface_model();
