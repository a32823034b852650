// Result output: the column header of oska.plt, one record per accepted
// step, and the progress line on standard output.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "EVA.h"
#include "input/PLTout.h"
#include "input/STR_proc.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"
#include "quillax/QXSS.h"
#include "utils90/listout.h"

namespace {

constexpr int kPlot = 1;   // handle of oska.plt
constexpr int kWidth = 15;

void name(std::string_view text) { PLT_text(kPlot, STR_trim(text).substr(0, kWidth), kWidth); }
void name(std::string_view prefix, std::string_view text) {
  name(std::string(prefix) + std::string(STR_trim(text)));
}
void value(double x) { PLT_real(kPlot, x, kWidth); }
void values(std::span<const double> x) { PLT_reals(kPlot, x, kWidth); }

// Ends the current line and reports the first failure to open or write the
// plot file ("cannot write oska.plt: <reason>"): its records would be lost.
// Lines reach the file in batches, so a failed write shows at the record
// whose line end sent its batch, or at the close.
bool line_written() {
  PLT_row(kPlot);
  const int error = PLT_error(kPlot);
  if (error != 0) LIST_write("cannot write oska.plt: ", std::strerror(error));
  return error == 0;
}

// One field of 10 characters, fixed point with 2 decimals (the digits of
// printf's "%10.2f", without its format parsing), or 10 asterisks.
void field(std::string& line, double x) {
  char buffer[400];
  const auto [end, failed] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
  const size_t length = static_cast<size_t>(end - buffer);
  if (std::isfinite(x) && failed == std::errc() && length <= 10) {
    line.append(10 - length, ' ');
    line.append(buffer, length);
  } else if (std::isnan(x)) {
    line += "       NaN";
  } else {
    line += "**********";
  }
}

}  // namespace

std::string EVA_progress_line(double t, double Textern, double T) {
  std::string line;
  field(line, t);
  field(line, Textern);
  field(line, T);
  return line;
}

bool EVA_write_header() {
  const EvaState& s = EVA_state();
  if (!PLT_open(kPlot, "oska.plt")) return line_written();
  PLT_title(kPlot, "QUILLAX_OSKA");
  PLT_variables(kPlot);
  name("time");
  name("Textern");
  name("T");
  for (int i = 1; i <= s.ng; ++i) name(QXSG_name(i));
  for (int j = 1; j <= s.nl; ++j) name(QXSL_name(j));
  name("mass");
  name("volume");
  name("V_gas");
  for (int P = 1; P <= s.nphases; ++P) name("m_", QXSL_phase_name(P));
  name("Film_thick");
  if (s.surfchem) {
    for (int i = 1; i <= s.ng; ++i) name("cg_", QXSG_name(i));
    for (int i = 1; i <= s.ncs; ++i) name("c_s_", QXSG_name(i));
    for (int k = 1; k <= s.ns; ++k) name("cov_", QXSS_name(k));
  }
  name("heat_flow");
  // The header reaches the file at once: a file that cannot be written is
  // reported before the first step, and a watcher sees the columns.
  PLT_row(kPlot);
  PLT_flush(kPlot);
  return line_written();
}

bool EVA_write_step(double t, std::span<const double> y, std::span<const double> ys) {
  EvaState& s = EVA_state();
  // Amounts, coverages, H and T of the accepted state; cg and c_s stay as
  // the latest model evaluation left them.
  const size_t ng = static_cast<size_t>(s.ng), nl = static_cast<size_t>(s.nl), ns = static_cast<size_t>(s.ns);
  std::copy_n(y.begin(), ng, s.ngas.begin());
  std::copy_n(y.begin() + ng, nl, s.nliq.begin());
  std::copy_n(y.begin() + ng + nl, ns, s.cov.begin());
  s.H = y[ng + nl + ns];
  s.T = y[ng + nl + ns + 1];
  s.Textern = EVA_textern(t);

  const std::string line = EVA_progress_line(t, s.Textern, s.T);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);

  const int iH = s.ng + s.nl + s.ns;
  // Neighbouring columns go out together, in runs.
  const double times_and_temperatures[] = {t, s.Textern, s.T};
  values(times_and_temperatures);
  values(s.ngas);
  values(s.nliq);
  const double totals[] = {EVA_total_mass(), EVA_total_volume(), EVA_gas_volume()};
  values(totals);
  for (int P = 1; P <= s.nphases; ++P) value(EVA_phase_mass(P));
  value(EVA_film_thickness());
  if (s.surfchem) {
    values(s.cg);
    values(s.c_s);
    values(s.cov);
  }
  value(EVA_gas_heat_capacity(s.T) * ys[static_cast<size_t>(iH + 1)] - ys[static_cast<size_t>(iH)]);
  return line_written();
}

bool EVA_close_output() {
  const bool failed_before = PLT_error(kPlot) != 0;  // already reported
  PLT_close(kPlot);
  return !failed_before && line_written();
}
