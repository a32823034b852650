// Washcoat description of the surface model: diffusion model, layers and
// zones with their cell grid, pore structure, the gas-phase species for
// which an effectiveness factor applies, the species reported for the
// washcoat, and the cross-section profile of the coat in a square channel.
//
// The description is read from the diffusion-model elements, <EFF_MODEL>
// and <OUTS> of <SURFACE-MODEL>, checked and kept; nothing else in the
// program evaluates it. Layer, gas and surface numbers are 1-based at this
// interface; arrays hold element [n - 1] for number n.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

// Diffusion models.
inline constexpr int QXWC_NONE = 0;
inline constexpr int QXWC_MOLECULAR = 1;
inline constexpr int QXWC_KNUDSEN = 2;
inline constexpr int QXWC_MIXED = 3;
inline constexpr int QXWC_RANDOM = 4;  // random pore
inline constexpr int QXWC_DGM = 5;     // dusty gas

// Most layers (NZONEMAX in the messages) and most grid cells in all zones.
inline constexpr int QXWC_NZONEMAX = 3;
inline constexpr int QXWC_CELLMAX = 90;

struct QXWC_Layer {
  double porosity = 0.0;
  double tau = 0.0;            // tortuosity
  double diameter = 0.0;       // mean pore diameter, m
  double macro_porosity = 0.0, macro_diameter = 0.0;  // random pore model
  double micro_porosity = 0.0, micro_diameter = 0.0;
  double load = 1.0;           // relative load; per metre of coat after normalising
  int cells = 0;               // grid cells of the layer
  double thickness = 0.0;      // m
  double aspect = 1.0;         // width ratio of the layer's last zone
  double end = 0.0;            // position of the layer's last grid point, m
};

// Solver options of a diffusion-model element (<SOLVER>), kept as read.
struct QXWC_Solver {
  double time = 1.0;
  double hini = 1e-8;
  double rtol = 1e-4;
  double atol = 1e-20;
  int maxiter = -1;
};

// Cross-section of the coated square channel, layer 1 lying on the wall.
// The free cross-section is the circle of radius r clipped by the square.
struct QXWC_Profile {
  double channel = 0.0;  // side length a, m
  int layers = 0;
  std::array<double, QXWC_NZONEMAX> radius{};         // free radius inside layer j, m
  std::array<double, QXWC_NZONEMAX> circumference{};  // 2 pi radius, m
  std::array<double, QXWC_NZONEMAX> area{};           // cross-section of layer j, m2
  std::array<double, QXWC_NZONEMAX> accumulated{};    // layers 1..j together, m2
  double free_area = 0.0;                             // left open inside the last layer, m2
};

struct QXWC_Data {
  int model = QXWC_NONE;
  int layers = 0;  // layers of the last element read (0 before any)
  std::array<QXWC_Layer, QXWC_NZONEMAX> layer{};
  std::vector<double> grid;  // cell boundaries from 0, m; cells + 1 points
  QXWC_Solver solver;
  bool has_channel = false;
  QXWC_Profile profile;
  std::vector<int> iseffspecies;  // per gas species: 1 when the factor applies
  double threshold = 1e-12;       // effectiveness threshold
  std::vector<int> outs_glist;    // gas indices reported for the washcoat
  std::vector<int> outs_slist;    // surface indices reported for the washcoat
};

// Empties the description: no model, no layers or grid, loads 1, no
// effectiveness species (one flag per gas species), threshold 1e-12, output
// lists holding all gas and all surface species. Registers QXWC_Free in the
// clean-exit chain.
void QXWC_Reset();
// Releases the tables.
void QXWC_Free();

// The description as read.
const QXWC_Data& QXWC_data();

// Reads one diffusion-model element whose opening tag has just been taken.
// `model` is "molecular", "Knudsen", "mixed", "random" or "dgm" (any case);
// another name ends the run with "unknown diffusion model".
void QXWC_ReadModel(std::string_view model);

// Reads <EFF_MODEL>, its opening tag just taken.
void QXWC_ReadEffSpecies();

// Marks the gas species named by the token just read for the effectiveness
// factor; a name that is no gas species ends the run with "gas species name
// expected".
void QXWC_MarkEffSpecies(std::string_view name);

// Reads <OUTS>, its opening tag just taken.
void QXWC_ReadOuts();

// Profile of layers of the given thicknesses (layer 1 on the wall) in a
// square channel of side a. Ends the run when there are more than three
// layers or a layer closes the channel.
QXWC_Profile WCprofile(double a, std::span<const double> thickness);

// Area of the circle of radius r clipped by the centred square of side a.
double QXWC_clipped_area(double r, double a);
