// Shared set-up of the global-reaction, inhibition-factor and UDF tests:
// gas and surface species of the platinum data set and tagged elements read
// from a scratch input file.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "input/INP_read.h"
#include "quillax/QXRI.h"
#include "quillax/QXRS.h"
#include "quillax/QXRSG.h"
#include "quillax/QXSS.h"
#include "reaction_test_support.h"

// Test fixture for the global-reaction, inhibition-factor and UDF tests. SetUp makes a scratch
// directory under /tmp, points the input path at it, loads the shared data set, registers six gas
// species and four surface species of type 1, and opens surface section 1. read writes a text into
// that directory and dispatches each top-level tag to its reader. record_global collects each
// global reaction into a list the tests inspect, and reference_state gives the concentrations that
// the tests evaluate rates at.
inline const std::vector<std::string> kGlobalGas = {"H2", "O2", "H2O", "CO", "CO2", "AR"};
inline const std::vector<std::string> kGlobalSurface = {"PT(S)", "O(S)", "CO(S)", "H2O(S)"};
// Site density of surface type 1: reference_state multiplies each coverage by it, so PT(S) gets
// 0.4 * 2.7063e-5 = 1.08252e-5.
inline constexpr double kGlobalGamma = 2.7063e-5;
inline constexpr double kGlobalT = 700.0;

// One global reaction as handed to the add operation.
struct RecordedGlobal {
  // Parallel lists, one entry per term of the reaction.
  std::vector<int> species, stoic;
  std::vector<double> order;
  double A = 0.0, beta = 0.0, Ea = 0.0;
  int reversible = 0, userid = 0, inhibitionid = 0;
};

// A function-local static in an inline function, so every test file that includes this header
// shares one list.
inline std::vector<RecordedGlobal>& recorded_globals() {
  static std::vector<RecordedGlobal> list;
  return list;
}

inline void record_global(int n, std::span<const int> species, std::span<const int> stoic,
                          std::span<const double> order, double A, double beta, double Ea, int reversible, int userid,
                          int inhibitionid) {
  // Only the first n entries of each span are copied; any further entries are ignored.
  const size_t count = static_cast<size_t>(n);
  recorded_globals().push_back({{species.begin(), species.begin() + count},
                                {stoic.begin(), stoic.begin() + count},
                                {order.begin(), order.begin() + count},
                                A, beta, Ea, reversible, userid, inhibitionid});
}

class GlobalTest : public ReactionTest {
 protected:
  void SetUp() override {
    ReactionTest::SetUp();
    INP_init();
    char pattern[] = "/tmp/qxr_global_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern then names the created directory; on
    // failure ASSERT ends SetUp.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    INP_set_path(dir_);
    load_shared("pt-ch4");
    add_gas(kGlobalGas);
    QXSS_define_type(1, "PT", kGlobalGamma);
    for (const auto& n : kGlobalSurface) QXSS_add(n, 1, 1);
    QXRS_BeginSection(1, "SURFACE");
    // Cleared last, so a test sees only the globals its own read added.
    recorded_globals().clear();
  }
  void TearDown() override {
    INP_reset();
    ReactionTest::TearDown();
    std::filesystem::remove_all(dir_);
  }

  // Reads the top-level elements of `text`: <GLOBAL> through `add` with
  // locus dimension `dim`, <INHIBITION-FACTOR>, and <UDF> and
  // <UDF-Reaction> into `udf`.
  void read(const std::string& text, QXR_GlobalAdd add = record_global, int dim = 3,
            QXR_Mechanism* udf = nullptr) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // INP_open reads it; the appended END tag stops the loop.
    std::ofstream(dir_ + "/oska.inp") << text << "\n<END>\n";
    ASSERT_TRUE(INP_open(INP_MAIN_FILE, "oska.inp"));
    while (true) {
      INP_next();
      const std::string item(INP_item());
      if (item == "END") break;
      // The opening tag is taken before the reader runs, as the readers expect.
      INP_take();
      if (item == "GLOBAL") {
        QXR_ReadGlobal(add, dim);
      } else if (item == "INHIBITION-FACTOR") {
        QXRI_ReadSection();
      } else if (item == "UDF" && udf) {
        QXR_ReadUdf(*udf);
      } else if (item == "UDF-Reaction" && udf) {
        QXR_ReadUdfReaction(*udf);
      } else {
        // Any other tag, or a UDF tag when no udf was given, fails the test.
        FAIL() << "unexpected item " << item;
      }
    }
    INP_close(INP_MAIN_FILE);
  }

  static int sp(const std::string& name) { return QXS_find(name); }

  // The state of tools/global_reference.py.
  static std::vector<double> reference_state() {
    // QXS_find is 1-based, hence the minus 1; species in neither list stay at 0.
    std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
    const double gas[] = {2.0, 3.0, 0.5, 1.5, 0.25, 10.0};
    const double cov[] = {0.4, 0.3, 0.2, 2e-8};
    for (size_t i = 0; i < kGlobalGas.size(); ++i) c[static_cast<size_t>(sp(kGlobalGas[i]) - 1)] = gas[i];
    for (size_t i = 0; i < kGlobalSurface.size(); ++i) {
      c[static_cast<size_t>(sp(kGlobalSurface[i]) - 1)] = cov[i] * kGlobalGamma;
    }
    return c;
  }

  std::string dir_;
};

// The inhibition factor of tools/global_reference.py.
inline const char* kReferenceInhibition = R"(
<INHIBITION-FACTOR> ID 1
  <Factor> exponent 2
    <Summand> A 10 Ea/kJ_mol -5 CO </Summand>
    <Summand> A 3 O2 ** 0.5 H2 </Summand>
  </Factor>
  <Factor>
    <Summand> A 0.01 use_concentration yes CO </Summand>
  </Factor>
</INHIBITION-FACTOR>
)";
