// Shared set-up of the reactor tests: a small chemistry built directly in
// the species library (gas CO2 and N2, a phase WATER with H2OL and CO2L, a
// phase OIL with PRODL, a site species X(S)), a temporary folder for input
// files and helpers for error exits.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "EVA.h"
#include "OSKA_main.h"
#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/QXSL.h"
#include "quillax/QXSS.h"
#include "quillax/mod_moldata.h"
#include "quillax/mod_thermdata.h"
#include "stop_expectations.h"

// Makes `dir` the working folder and sets the tank of its oska.inp up as
// the driver does, up to the start state (the banners are swallowed).
inline void prepare_tank_in(const std::filesystem::path& dir) {
  std::filesystem::current_path(dir);
  OSKA_reset();
  testing::internal::CaptureStdout();
  QXSL_enable();
  EVA_setup();
  testing::internal::GetCapturedStdout();
  EVA_prepare_model();
  EvaState& s = EVA_state();
  s.T = s.Textern = EVA_textern(0.0);
  s.H = EVA_enthalpy(s.T);
  s.cov_start = s.cov;
}

// Central differences of the model function at (t = 0, y): column-major
// n x n, steps of 1e-6 of each component (at least 1e-14).
inline std::vector<double> residual_differences(const std::vector<double>& y) {
  const size_t m = y.size();
  const int n = static_cast<int>(m);
  std::vector<double> D(m * m), fp(m), fm(m), B(m), yp = y, ym = y;
  std::vector<int> ir(m), ic(m);
  int info = 0, nz = 0;
  for (size_t j = 0; j < m; ++j) {
    const double h = 1e-6 * std::max(std::fabs(y[j]), 1e-8);
    yp[j] = y[j] + h;
    ym[j] = y[j] - h;
    EVA_residual(n, nz, 0.0, yp.data(), fp.data(), B.data(), ir.data(), ic.data(), info);
    EVA_residual(n, nz, 0.0, ym.data(), fm.data(), B.data(), ir.data(), ic.data(), info);
    yp[j] = ym[j] = y[j];
    for (size_t i = 0; i < m; ++i) D[i + j * m] = (fp[i] - fm[i]) / (2.0 * h);
  }
  return D;
}

inline std::vector<std::string> example_lines(const std::string& relative) {
  std::ifstream in(std::string(OSKA_EXAMPLES_DIR) + "/" + relative);
  EXPECT_TRUE(in.good()) << relative;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs `statement` in a child with its standard output on standard error and
// expects exit status 1 with the record " <message>" (trailing blanks
// allowed) in the output.
#define EXPECT_INPUT_ERROR(statement, message)                                  \
  EXPECT_EXIT(                                                                  \
      {                                                                         \
        dup2(STDERR_FILENO, STDOUT_FILENO);                                     \
        statement;                                                              \
        std::fflush(stdout);                                                    \
        std::_Exit(99);                                                         \
      },                                                                        \
      testing::ExitedWithCode(1), "(^|\n) " + regex_quote(message) + " *\n")

// Densities of the test liquids, kg/m3.
inline constexpr double kRhoH2OL = 997.0, kRhoCO2L = 1100.0, kRhoPRODL = 800.0;
// Site density of the test surface, mol/m2.
inline constexpr double kGamma = 2.0e-5;

class OskaTest : public testing::Test {
 protected:
  void SetUp() override {
    QXS_reset();
    EVA_reset();
    INP_init();
    COND_arm(QXS_ERR_SPECIES(), QXS_ERR_THERMO(), QXS_ERR_MECHANISM(), QXS_ERR_MOLDATA());
    QXSL_enable();
    QXS_init();
    THERMDATA_load_lines(example_lines("liquid-co2/thermdata"));
    MOLDATA_load_lines(example_lines("liquid-co2/moldata"));
    QXSG_add("CO2");
    QXSG_add("N2");
    QXSL_add_phase("WATER");
    QXSL_add("H2OL", kRhoH2OL);
    QXSL_add("CO2L", kRhoCO2L);
    QXSL_add_phase("OIL");
    QXSL_add("PRODL", kRhoPRODL);
    QXSS_define_type(1, "X", kGamma);
    QXSS_add("X(S)", 1, 1);
    QXSS_set_initial_coverage(1, 1.0);
    EVA_allocate();
    EVA_set_rates(EVA_library_rates());
    char pattern[] = "/tmp/oska_test_XXXXXX";
    dir_ = mkdtemp(pattern);
    INP_set_path(dir_.string());
  }
  void TearDown() override {
    INP_reset();
    EVA_reset();
    QXS_reset();
    std::filesystem::remove_all(dir_);
  }

  // Reads `body` as the contents of an <OSKA> section.
  void read_oska(std::string_view body) {
    std::ofstream(dir_ / "main.inp") << "<OSKA>\n" << body << "\n</OSKA>\n";
    ASSERT_TRUE(INP_open(INP_MAIN_FILE, "main.inp"));
    INP_next();
    ASSERT_TRUE(INP_tag("OSKA", 1, 1));
    EVA_read_reactor();
  }

  // A fresh reactor state and input library for a second input; the
  // test's rate evaluations stay.
  void restart() {
    const EvaRates rates = EVA_rates();
    EVA_reset();
    EVA_set_rates(rates);
    EVA_allocate();
    INP_reset();
    INP_set_path(dir_.string());
  }

  std::filesystem::path dir_;
};

// A minimal valid <OSKA> body around `extra`.
inline std::string oska_body(std::string_view extra, std::string_view profile = "0 [s] 300 [K] 10 [s] 300 [K]") {
  return "<T-PROFILE> " + std::string(profile) + " </T-PROFILE>\n V_gas 1e-3 [m3]\n" + std::string(extra);
}
