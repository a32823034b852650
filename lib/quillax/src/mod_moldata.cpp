/*
 * Reads per-species molecular data and evaluates the collision integrals omega11 and omega22. Data
 * lines are kept in a map keyed by their first eight columns. They come from MOLDATA_load_lines or
 * from the file that MOLDATA_find loads on first use. qxs::read_moldata looks up a gas species by
 * symbol, MOLDATA_parse cuts the fixed-column fields, and QXSG_read_moldata scales them onto the
 * gas record, reporting bad lines through err_moldata. QXS_collision_integrals uses none of that
 * state; it interpolates tabulated values over reduced temperature and reduced dipole moment.
 */
#include "quillax/mod_moldata.h"

#include <algorithm>

#include "qxs_state.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/mod_thermdata.h"
#include "utils90/listout.h"

namespace {

// Columns are 1-based and inclusive. A line that ends early gives what it has, and one shorter
// than first gives an empty view; columns("abcd", 3, 10) is "cd".
std::string_view columns(std::string_view line, size_t first, size_t last) {
  if (line.size() < first) return {};
  return line.substr(first - 1, std::min(last, line.size()) - first + 1);
}

}  // namespace

void MOLDATA_load_lines(std::span<const std::string> lines) {
  auto& s = qxs::state();
  s.moldata.clear();
  for (const auto& line : lines) {
    // Each line is padded to 80 columns, so a short line still yields a full eight-character key
    // and blank trailing fields.
    const std::string entry = qxs::pad(line, 80);
    s.moldata.emplace(entry.substr(0, 8), entry);  // first one kept
  }
  // Both flags are set so that MOLDATA_find and qxs::read_moldata use these lines instead of the
  // file.
  s.moldata_loaded = true;
  s.moldata_located = true;
}

std::optional<std::string> MOLDATA_find(std::string_view name) {
  auto& s = qxs::state();
  if (!s.moldata_loaded) qxs::load_moldata_file();
  const auto it = s.moldata.find(qxs::pad8(name));
  if (it == s.moldata.end()) return std::nullopt;
  return it->second;
}

MolEntry MOLDATA_parse(std::string_view line) {
  MolEntry e;
  // The structure constant is read from columns 9-10. If it cannot be read, structure_read is
  // false and the real fields keep their MolEntry initial values.
  e.structure_read = THERMDATA_free_int(columns(line, 9, 10), e.structure);
  if (!e.structure_read) return e;
  e.structure_legal = e.structure >= 0 && e.structure <= 2;
  // The real fields are read even after an illegal structure constant.
  double* fields[5] = {&e.eps_k, &e.sigma, &e.mu, &e.alpha, &e.zrot298};
  for (size_t f = 0; f < 5; ++f) {
    // The reals lie at columns 21-30, 31-40, 41-50, 51-60 and 61-70. Parsing stops at the first
    // unreadable field, and reals_ok is set only when all five are read.
    const size_t col = 21 + 10 * f;
    if (!THERMDATA_free_real(columns(line, col, col + 9), *fields[f])) return e;
  }
  e.reals_ok = true;
  return e;
}

namespace {

void moldata_error(std::string_view text) {
  auto& s = qxs::state();
  s.moldata_error = true;
  COND_raise(s.err_moldata, text);
}

}  // namespace

void QXSG_read_moldata(int i, std::string_view line) {
  auto& g = qxs::state().gas[static_cast<size_t>(i - 1)];
  const std::string entry(qxs::trim_right(line));
  const MolEntry e = MOLDATA_parse(line);
  // Errors are reported but do not stop the copy onto the species. An illegal constant that was
  // read gives the first report, and a missing constant or an unreadable real gives the second, so
  // one line can produce both.
  if (e.structure_read && !e.structure_legal) {
    LIST_write("Illegal structure constant in data file");
    LIST_write(entry);
    moldata_error("Illegal structure constant in data file");
  }
  if (!e.structure_read || !e.reals_ok) {
    LIST_write("ERROR in moldata line:");
    LIST_write(entry);
    moldata_error("ERROR in moldata line");
  }
  // Fields read before an error are kept, as they were read in column order.
  static constexpr int kRotational[3] = {0, 2, 3};
  // Structures 0, 1 and 2 map to rot_f 0, 2 and 3; an illegal or unread structure leaves rot_f as
  // it was.
  if (e.structure_legal) g.rot_f = kRotational[e.structure];
  // Each value is scaled by a fixed factor before storage; a sigma of 3.5 in the file, for
  // example, is stored as 3.5e-10.
  g.epsilon = e.eps_k * 1.38064852e-23;
  g.sigma = e.sigma * 1e-10;
  g.mu = e.mu * 3.33564e-30;
  g.alpha = e.alpha * 1e-30;
  g.zrot298 = e.zrot298;
}

void qxs::read_moldata(int i) {
  auto& s = state();
  // i is the 1-based gas index; the lookup name is the symbol of the record selected by that gas
  // entry's ref.
  const std::string name = rec(s.gas[static_cast<size_t>(i - 1)].ref).symbol;
  // If the file is neither located nor locatable, the missing-file error is raised and control
  // still falls through to the not-found warning and error below. Only a found line returns early.
  if (!s.moldata_located && !locate_moldata_file()) {
    moldata_error("File moldata not found");
  } else if (const auto line = MOLDATA_find(name)) {
    QXSG_read_moldata(i, *line);
    return;
  }
  LIST_write("WARNING: moldata for species ", name, " not found");
  moldata_error("moldata for species " + name + " not found");
}

// --- collision integrals -----------------------------------------------------

namespace {

// These are the 37 ascending reduced temperatures of the tables; a row index of kOmega11 or
// kOmega22 is the index here.
constexpr float kTstar[37] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f,
                              1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 5.0f,
                              6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 12.0f, 14.0f, 16.0f, 18.0f, 20.0f,
                              25.0f, 30.0f, 35.0f, 40.0f, 50.0f, 75.0f, 100.0f};

// Quartics c0..c4 in the reduced dipole moment per grid temperature; c0 is
// the Lennard-Jones value. Rows at T* = 0.1, 0.2, 1, 5 and 100 are the
// reference fits; the others are least-squares fits with c0 held fixed of
// the tabulated Stockmayer integrals (tools/fit_collision_integrals.py).
constexpr float kOmega11[37][5] = {
    {4.008f, -1.038f, 5.9659f, -2.9977f, 0.49812f},  // T* = 0.1
    {3.13f, -0.46244f, 2.2622f, -0.84707f, 0.10961f},  // T* = 0.2
    {2.649f, -0.35812f, 1.4419f, -0.46509f, 0.050801f},  // T* = 0.3
    {2.314f, -0.26723f, 1.0403f, -0.30301f, 0.028831f},  // T* = 0.4
    {2.066f, -0.192f, 0.79094f, -0.20839f, 0.016524f},  // T* = 0.5
    {1.877f, -0.15107f, 0.65426f, -0.1672f, 0.012713f},  // T* = 0.6
    {1.729f, -0.11614f, 0.54896f, -0.13547f, 0.0098159f},  // T* = 0.7
    {1.612f, -0.088952f, 0.46338f, -0.10702f, 0.0065935f},  // T* = 0.8
    {1.517f, -0.065731f, 0.39768f, -0.08826f, 0.0050484f},  // T* = 0.9
    {1.44f, -0.056468f, 0.35399f, -0.076371f, 0.0040889f},  // T* = 1
    {1.32f, -0.040123f, 0.28408f, -0.057508f, 0.0025927f},  // T* = 1.2
    {1.234f, -0.02848f, 0.22907f, -0.041881f, 0.0012551f},  // T* = 1.4
    {1.168f, -0.015663f, 0.18089f, -0.026604f, -0.00044396f},  // T* = 1.6
    {1.117f, -0.014003f, 0.15738f, -0.023497f, -1.3889e-05f},  // T* = 1.8
    {1.075f, -0.0051662f, 0.12562f, -0.013035f, -0.0013401f},  // T* = 2
    {1.001f, -0.0079267f, 0.10107f, -0.01425f, 0.00015962f},  // T* = 2.5
    {0.9501f, -0.0065775f, 0.081054f, -0.013539f, 0.00092478f},  // T* = 3
    {0.9131f, -0.0031913f, 0.058928f, -0.0062714f, -0.00012946f},  // T* = 3.5
    {0.8845f, -0.0014414f, 0.044686f, -0.0021047f, -0.00075842f},  // T* = 4
    {0.8428f, -0.0014158f, 0.033049f, -0.0027314f, -0.00012165f},  // T* = 5
    {0.8128f, -0.0020227f, 0.026317f, -0.0027702f, 6.0663e-05f},  // T* = 6
    {0.7898f, -0.00014373f, 0.016894f, 0.00015754f, -0.00036359f},  // T* = 7
    {0.7711f, 0.00073123f, 0.01294f, 7.9615e-05f, -0.00019645f},  // T* = 8
    {0.7555f, 0.0022699f, 0.0062686f, 0.0032195f, -0.00082084f},  // T* = 9
    {0.7422f, 0.00038178f, 0.0091255f, -0.00012792f, -6.9788e-05f},  // T* = 10
    {0.7202f, -0.00080789f, 0.0091573f, -0.0015629f, 0.00022966f},  // T* = 12
    {0.7026f, -3.2207e-05f, 0.0047299f, 0.0005568f, -0.00019377f},  // T* = 14
    {0.6877f, 0.0010853f, 0.0015742f, 0.0017944f, -0.00039808f},  // T* = 16
    {0.6751f, -0.0014759f, 0.0062331f, -0.0015629f, 0.00024547f},  // T* = 18
    {0.664f, 0.00017675f, 0.0025097f, 0.00018864f, -4.991e-05f},  // T* = 20
    {0.6414f, 0.001259f, -0.00011662f, 0.0011267f, -0.00021692f},  // T* = 25
    {0.6235f, 0.00019698f, 0.001925f, -0.00059723f, 0.00014002f},  // T* = 30
    {0.6088f, -0.00022954f, 0.0013169f, -2.3952e-05f, -1.1557e-05f},  // T* = 35
    {0.5964f, 0.0012901f, -0.0016602f, 0.0016446f, -0.0003461f},  // T* = 40
    {0.5763f, -0.001111f, 0.0023834f, -0.0011525f, 0.00024046f},  // T* = 50
    {0.5415f, -0.00018453f, 0.00066344f, -0.00037884f, 9.5443e-05f},  // T* = 75
    {0.518f, 0.000151f, 0.00072383f, -0.00056918f, 0.0001203f},  // T* = 100
};
constexpr float kOmega22[37][5] = {
    {4.1f, -0.494f, 5.1705f, -2.4579f, 0.387f},  // T* = 0.1
    {3.263f, -0.4858f, 2.4444f, -0.90334f, 0.11276f},  // T* = 0.2
    {2.84f, -0.47159f, 1.5619f, -0.45765f, 0.040936f},  // T* = 0.3
    {2.531f, -0.36736f, 1.0905f, -0.26097f, 0.013879f},  // T* = 0.4
    {2.284f, -0.28365f, 0.84186f, -0.18024f, 0.0058124f},  // T* = 0.5
    {2.084f, -0.21794f, 0.69371f, -0.14468f, 0.0043636f},  // T* = 0.6
    {1.922f, -0.16528f, 0.58571f, -0.11911f, 0.0032118f},  // T* = 0.7
    {1.79f, -0.1284f, 0.51309f, -0.10676f, 0.0037735f},  // T* = 0.8
    {1.682f, -0.10196f, 0.45847f, -0.097322f, 0.0041072f},  // T* = 0.9
    {1.593f, -0.085797f, 0.4236f, -0.09656f, 0.0058448f},  // T* = 1
    {1.455f, -0.048981f, 0.32761f, -0.065082f, 0.0022393f},  // T* = 1.2
    {1.355f, -0.032972f, 0.27273f, -0.0518f, 0.0015361f},  // T* = 1.4
    {1.28f, -0.02497f, 0.23581f, -0.045618f, 0.0018996f},  // T* = 1.6
    {1.222f, -0.016279f, 0.19826f, -0.034688f, 0.00085525f},  // T* = 1.8
    {1.176f, -0.012923f, 0.17328f, -0.029929f, 0.00091734f},  // T* = 2
    {1.093f, -0.0049708f, 0.12214f, -0.016904f, -4.9248e-05f},  // T* = 2.5
    {1.039f, -0.0047278f, 0.095364f, -0.012985f, 0.00019521f},  // T* = 3
    {0.9996f, -0.0014712f, 0.071486f, -0.0072252f, -0.00027881f},  // T* = 3.5
    {0.9699f, -0.00042986f, 0.05538f, -0.0033154f, -0.00069456f},  // T* = 4
    {0.9268f, -0.0015662f, 0.041725f, -0.0039558f, -4.8331e-05f},  // T* = 5
    {0.8962f, -0.00059687f, 0.029341f, -0.0018027f, -0.0001517f},  // T* = 6
    {0.8727f, -4.1561e-05f, 0.021831f, -0.00083344f, -0.00017207f},  // T* = 7
    {0.8538f, 7.6769e-05f, 0.016926f, -0.00031248f, -0.00017154f},  // T* = 8
    {0.838f, -0.00042391f, 0.014714f, -0.0007555f, -2.8117e-05f},  // T* = 9
    {0.8244f, 6.4768e-05f, 0.011405f, -0.00011252f, -0.00010213f},  // T* = 10
    {0.8018f, 0.00024755f, 0.0079867f, 0.00015789f, -0.00011272f},  // T* = 12
    {0.7836f, 3.8955e-05f, 0.0063928f, -9.177e-05f, -2.6056e-05f},  // T* = 14
    {0.7683f, 0.00042376f, 0.004326f, 0.0003565f, -9.3883e-05f},  // T* = 16
    {0.7552f, -7.4438e-05f, 0.0041395f, -2.388e-05f, -2.0714e-05f},  // T* = 18
    {0.7436f, -3.5858e-05f, 0.0035859f, -0.00015831f, 1.9178e-05f},  // T* = 20
    {0.7198f, 0.00015108f, 0.0020434f, 0.00016103f, -4.0181e-05f},  // T* = 25
    {0.701f, 5.7529e-05f, 0.0013557f, 0.00026047f, -6.368e-05f},  // T* = 30
    {0.6854f, 0.00023996f, 0.00079559f, 0.00033319f, -7.6288e-05f},  // T* = 35
    {0.6723f, 0.00050894f, -0.00016309f, 0.00068523f, -0.00012421f},  // T* = 40
    {0.651f, -3.5407e-05f, 0.0006207f, 4.7193e-05f, -2.3806e-05f},  // T* = 50
    {0.614f, 0.00024669f, 0.0010858f, -0.00082042f, 0.00015668f},  // T* = 75
    {0.5887f, 0.0004781f, 0.0032386f, -0.0027109f, 0.00053094f},  // T* = 100
};

// Evaluates the row's quartic in d by Horner's rule in double; any d below 0.01, negative
// included, gives c0 alone. For the T* = 1 row of kOmega11 and d = 1, the coefficients sum to
// about 1.6652.
double quartic(const float* c, double d) {
  if (d < 0.01) return c[0];
  return (((static_cast<double>(c[4]) * d + c[3]) * d + c[2]) * d + c[1]) * d + c[0];
}

// Returns the value at t of the parabola through the three points. A parabola's slope from x[1] to
// t equals its slope at their midpoint m. That slope is found by interpolating linearly between
// the two secant slopes placed at m01 and m12. At x[0], x[1] or x[2] the result is y[0], y[1] or
// y[2].
double interpolate(const double x[3], const double y[3], double t) {
  const double s01 = (y[1] - y[0]) / (x[1] - x[0]);
  const double s12 = (y[2] - y[1]) / (x[2] - x[1]);
  const double m01 = 0.5 * (x[0] + x[1]);
  const double m12 = 0.5 * (x[1] + x[2]);
  const double m = 0.5 * (x[1] + t);
  return y[1] + (t - x[1]) * (s01 * (m12 - m) + s12 * (m - m01)) / (m12 - m01);
}

}  // namespace

void QXS_collision_integrals(double tstar, double dstar, double& omega11, double& omega22) {
  // The negated test also sends a NaN tstar to 0.1.
  if (!(tstar >= 0.1)) {
    LIST_write("WARNING: Reduced temperature too small");
    tstar = 0.1;
  } else if (tstar > 500.0) {
    LIST_write("WARNING: Reduced temperature too large");
    tstar = 500.0;
  }
  // Beyond the table, a cubic in T* alone is used and dstar is ignored; at T* = 200, omega11 is
  // about 0.462.
  if (tstar > 100.0) {
    omega11 = ((-3.43e-9 * tstar + 3.46e-6) * tstar - 0.00136) * tstar + 0.623;
    omega22 = ((-3.43e-9 * tstar + 3.57e-6) * tstar - 0.00146) * tstar + 0.703;
    return;
  }
  // Bisection for grid(g) <= T* < grid(g+1), 0-based g in 0..35.
  int lo = 0, hi = 36;
  // Only kTstar[0..35] are ever compared. T* = 100 ends with lo = 35, and T* = 1.3 with lo = 10
  // (1.2 <= 1.3 < 1.4).
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (tstar >= kTstar[mid]) lo = mid;
    else hi = mid;
  }
  // The grid points are lo - 1, lo and lo + 1, shifted to 0, 1 and 2 at the bottom. For T* = 1.3
  // they are 1.0, 1.2 and 1.4, and for T* = 100 they are 50, 75 and 100.
  const int first = lo == 0 ? 0 : lo - 1;
  // The warning does not clamp dstar; the quartics still use the given value.
  if (dstar > 2.5) LIST_write("WARNING: Reduced dipole moment exceeds interpolation limits");
  double x[3], y11[3], y22[3];
  for (int n = 0; n < 3; ++n) {
    x[n] = kTstar[first + n];
    y11[n] = quartic(kOmega11[first + n], dstar);
    y22[n] = quartic(kOmega22[first + n], dstar);
  }
  omega11 = interpolate(x, y11, tstar);
  omega22 = interpolate(x, y22, tstar);
}
