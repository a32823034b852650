// The LimexSolver record: creation, release, banner, output channels and
// the input checks of a first call.
#include "limex/limex_class.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "limex_internal.h"
#include "utils90/exceptions.h"

namespace {

// State shared by every record in the process: whether the banner has been shown, and the channels
// LIMEX_channel has opened, so all records share one file per unit number.
struct LimexState {
  bool banner_printed = false;
  std::map<int, std::FILE*> channels;  // opened output channels other than 6
};

// Function-local static, created on first use and kept until the process ends; LIMEX_reset empties
// it but does not destroy it.
LimexState& state() {
  static LimexState st;
  return st;
}

void limex_banner() {
  const std::string stars(72, '*');
  std::printf("\n%s\n", stars.c_str());
  std::printf("****%*sLIMEX%*s****\n", 29, "", 30, "");
  std::printf("****%*sversion 4.2A1 of 2000/03/17%*s****\n", 18, "", 19, "");
  std::printf("%s\n\n", stars.c_str());
}

// Flushes standard output first so pending messages come before the error line, then ends the
// process with status 1.
[[noreturn]] void size_overflow() {
  std::fflush(stdout);
  std::fputs("Integer overflow when calculating the amount of memory to allocate\n", stderr);
  std::exit(1);
}

// a * b, ending the run when the product does not fit.
std::size_t checked_mul(std::size_t a, std::size_t b) {
  std::size_t r = 0;
  // A product above 2^60 also ends the run, not only a true wrap-around.
  if (__builtin_mul_overflow(a, b, &r) || r > (std::size_t{1} << 60)) size_overflow();
  return r;
}

// Fills v with count zeroed elements. An allocation failure goes to COND_out_of_memory, and a
// length_error (count above max_size) ends the run like an overflow.
template <class T>
void sized(std::vector<T>& v, std::size_t count) {
  try {
    v.assign(count, T{});
  } catch (const std::bad_alloc&) {
    COND_out_of_memory();
  } catch (const std::length_error&) {
    size_overflow();
  }
}

// make_unique value-initialises, so the values start at zero; only bad_alloc is caught here.
template <class T>
void sized(LimexVector<T>& v, int count) {
  try {
    v.allocate(count);
  } catch (const std::bad_alloc&) {
    COND_out_of_memory();
  }
}

}  // namespace

LimexSolver::LimexSolver() = default;
LimexSolver::~LimexSolver() = default;

// Units 0 and 6 give stdout and are never stored. Any other unit is opened once in write mode as
// "fort.<unit>", which truncates an existing file, and the same FILE* is returned afterwards; unit
// 7, for example, gives "fort.7".
std::FILE* LIMEX_channel(int unit) {
  if (unit == 0 || unit == 6) return stdout;
  auto& channels = state().channels;
  auto it = channels.find(unit);
  if (it != channels.end()) return it->second;
  const std::string name = "fort." + std::to_string(unit);
  std::FILE* f = std::fopen(name.c_str(), "w");
  // The stdout fallback is stored as well, so the open is not retried; LIMEX_reset skips closing
  // it.
  if (f == nullptr) f = stdout;  // unwritable directory: messages still appear
  channels[unit] = f;
  return f;
}

// Records keep FILE pointers from this map in their work (mon, sol, dout); only a first xlimex
// call fetches them again after a reset.
void LIMEX_reset() {
  auto& st = state();
  st.banner_printed = false;
  for (auto& [unit, f] : st.channels)
    if (f != stdout) std::fclose(f);
  st.channels.clear();
}

void LimexSolver_init(LimexSolver& s, int n, int ml_max, int mu_max, int nzmax,
                      int reserve) {
  auto& st = state();
  if (!st.banner_printed) {
    limex_banner();
    st.banner_printed = true;
  }
  // Freeing first lets init be repeated on one record. The new work has started = false, so the
  // next xlimex call is a first call.
  LimexSolver_free(s);
  // n below 1 is raised to 1, so every array holds at least one element.
  if (n < 1) n = 1;
  s.n = n;
  s.t = s.t_End = s.h = 0;
  s.Iopt.clear();
  s.Ropt.clear();
  s.status.clear();
  s.nMax = n;
  // Capacities are clamped to n; with n = 100 and ml_max omitted, ml_max = mu_max = 100.
  s.ml_max = ml_max >= 0 ? std::min(ml_max, n) : n;
  s.mu_max = mu_max >= 0 ? std::min(mu_max, n) : s.ml_max;
  s.nzmax = nzmax >= 0 ? nzmax : n;
  s.reserve = reserve >= 0 ? reserve : 20;

  const std::size_t un = static_cast<std::size_t>(n);
  // Band storage when the band factors are narrower than the full matrix.
  // A later call with fewer equations may fall back to full storage of
  // at most min(n, wf) unknowns, so the arrays hold that too.
  const std::size_t wf = 2 * static_cast<std::size_t>(s.ml_max) + s.mu_max + 1;
  // Example: n = 100 and ml_max = mu_max = 2 give wf = 7 < 100, so banded. The full arrays then
  // need 7*7 = 49, jac max(49, 5*100) = 500 and lu max(49, 7*100) = 700.
  const bool banded = wf < un;
  const std::size_t full_n = banded ? wf : un;
  const std::size_t full_size = checked_mul(full_n, full_n);
  std::size_t jac_size = full_size, lu_size = full_size;
  if (banded) {
    jac_size = std::max(jac_size, checked_mul(static_cast<std::size_t>(s.ml_max) + s.mu_max + 1, un));
    lu_size = std::max(lu_size, checked_mul(wf, un));
  }
  sized(s.y, n);
  sized(s.ys, n);
  sized(s.rTol, n);
  sized(s.aTol, n);
  sized(s.positive, n);
  // Value-initialisation resets all control, statistics and output fields to their member
  // defaults.
  s.work = std::make_unique<LimexWork>();
  LimexWork& w = *s.work;
  sized(w.jac, jac_size);
  sized(w.lu, lu_size);
  sized(w.ipiv, un);
  for (auto* v : {&w.scal, &w.f0, &w.F0, &w.f, &w.ystart, &w.ysstart, &w.yi, &w.x,
                  &w.x1, &w.z, &w.d, &w.delta1, &w.rowT, &w.rowTd, &w.rowTp, &w.dq})
    sized(*v, un);
  // Each of the three tableaux holds one row of n values per extrapolation column, for up to
  // LIMEX_KM_MAX columns.
  const std::size_t tab = checked_mul(LIMEX_KM_MAX, un);
  sized(w.T, tab);
  sized(w.Td, tab);
  sized(w.Tp, tab);
  // Five blocks of n: y0, yp0, y1, yp1 and the dense values.
  sized(w.dense, checked_mul(5, un));
  // The triplet arrays get at least one entry, even with nzmax = 0.
  const std::size_t nz = static_cast<std::size_t>(std::max(s.nzmax, 1));
  sized(w.B0, nz);
  sized(w.Bi, nz);
  sized(w.ir0, nz);
  sized(w.ic0, nz);
  sized(w.iri, nz);
  sized(w.ici, nz);
  sized(w.isdiff, un);
}

// Only storage is released; n, t, options and capacities stay. Without work, xlimex reports
// LIMEX_ERR_N.
void LimexSolver_free(LimexSolver& s) {
  s.y.release();
  s.ys.release();
  s.rTol.release();
  s.aTol.release();
  s.positive.release();
  s.work.reset();
}

bool LimexSolver_banded_storage(const LimexSolver& s) {
  // Reads the capacities, not Iopt(8) and Iopt(9); the long arithmetic keeps a large ml_max from
  // overflowing int.
  return 2 * static_cast<long>(s.ml_max) + s.mu_max + 1 < s.nMax;
}

// The checks stop at the first failure, so only one code is returned. error_component and
// error_value are set only by the tolerance and sign checks.
int LIMEX_check_input(LimexSolver& s) {
  auto& I = s.Iopt;
  auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  if (!in(I(1), 0, 2)) return LIMEX_iopt_error(1);
  if (I(2) < 0) return LIMEX_iopt_error(2);
  if (s.n < 1 || s.n > s.nMax) return LIMEX_ERR_N;
  if (!in(I(3), 0, 2)) return LIMEX_iopt_error(3);
  if (I(4) < 0) return LIMEX_iopt_error(4);
  for (int i = 5; i <= 7; ++i)
    if (!in(I(i), 0, 1)) return LIMEX_iopt_error(i);
  if (!in(I(8), 0, s.ml_max)) return LIMEX_iopt_error(8);
  if (!in(I(9), 0, s.mu_max)) return LIMEX_iopt_error(9);
  if (!in(I(10), 0, 1)) return LIMEX_iopt_error(10);
  if (!in(I(11), 0, 1)) return LIMEX_iopt_error(11);
  if (!in(I(12), 0, 2)) return LIMEX_iopt_error(12);
  if (!in(I(13), 0, 3)) return LIMEX_iopt_error(13);
  // Iopt(14) is checked only for dense modes 1 and 2; Iopt(15) is checked for any non-zero mode.
  if (I(13) != 0 && I(13) != 3 && I(14) < 0) return LIMEX_iopt_error(14);
  if (I(13) != 0 && I(15) < 0) return LIMEX_iopt_error(15);
  if (!in(I(16), 0, 1)) return LIMEX_iopt_error(16);
  if (!in(I(17), 0, 1)) return LIMEX_iopt_error(17);
  if (I(18) < -1) return LIMEX_iopt_error(18);
  // The negated comparisons reject NaN as well.
  if (!(s.Ropt(1) >= 0)) return LIMEX_ERR_ROPT1;
  if (I(13) == 3 && !(s.Ropt(2) > 0)) return LIMEX_ERR_ROPT2;
  // With Iopt(11) = 0, only rTol(1) and aTol(1) are checked, as scalar tolerances.
  const int ntol = I(11) == 1 ? s.n : 1;
  LimexWork& w = *s.work;
  for (int i = 1; i <= ntol; ++i) {
    if (!(s.rTol(i) > 0)) {
      w.error_component = i;
      w.error_value = s.rTol(i);
      return LIMEX_ERR_RTOL;
    }
  }
  for (int i = 1; i <= ntol; ++i) {
    if (!(s.aTol(i) >= 0)) {
      w.error_component = i;
      w.error_value = s.aTol(i);
      return LIMEX_ERR_ATOL;
    }
  }
  // The first negative component with positive(i) = 1 is reported, by its 1-based number.
  for (int i = 1; i <= s.n; ++i) {
    if (s.positive(i) == 1 && s.y(i) < 0) {
      w.error_component = i;
      w.error_value = s.y(i);
      return LIMEX_ERR_INITIAL_NEGATIVE;
    }
  }
  return 0;
}
