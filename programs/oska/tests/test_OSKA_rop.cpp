// Rates of production: the reaction-by-reaction parts add up to the rates
// the model uses; the options, the files and the summary lines of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EVA.h"
#include "OSKA_main.h"
#include "OSKA_reactions.h"
#include "oska_fixture.h"
#include "oska_run_support.h"
#include "quillax/QXRGT.h"
#include "quillax/QXRS.h"
#include "quillax/QXS.h"

using namespace oska_run;

namespace {

// For every species: the sum of its terms equals the library's rate of the
// mechanism at (c, T) to 1e-10 relative, and a species without terms has
// no rate.
void expect_terms_add_up(ReactionMechanism m, const std::vector<double>& c, double T,
                         const std::vector<double>& w) {
  std::vector<ReactionTerm> terms;
  REACTIONS_terms(m, c, T, terms);
  ASSERT_FALSE(terms.empty());
  std::vector<double> sum(c.size(), 0.0);
  for (const ReactionTerm& t : terms) {
    ASSERT_GE(t.species, 1);
    ASSERT_GE(t.reaction, 1);
    EXPECT_NE(t.rate, 0.0);
    sum[static_cast<size_t>(t.species - 1)] += t.rate;
  }
  const auto equations = REACTIONS_equations(m);
  for (const ReactionTerm& t : terms) EXPECT_LE(t.reaction, static_cast<int>(equations.size()));
  for (size_t k = 0; k < c.size(); ++k) {
    EXPECT_NEAR(sum[k], w[k], 1e-10 * std::fabs(w[k])) << QXS_name(static_cast<int>(k) + 1);
  }
}

}  // namespace

// The tank of an example set up in its own folder, every gas species
// present (amounts 1, 2, 3, ... times `amount`) at temperature T; the
// working folder and the program's state are restored at the end.
class RopTermsTest : public testing::Test {
 protected:
  EvaState& tank(const std::string& example, double amount, double T) {
    folder_.emplace(copy_example(example));
    prepare_tank_in(folder_->path);
    EvaState& s = EVA_state();
    for (size_t i = 0; i < s.ngas.size(); ++i) s.ngas[i] = amount * static_cast<double>(i + 1);
    s.T = T;
    EVA_concentrations();
    return s;
  }
  void TearDown() override {
    OSKA_reset();
    fs::current_path(cwd_);
  }

 private:
  fs::path cwd_ = fs::current_path();
  std::optional<Folder> folder_;
};

// H2/air at 1400 K: third-body, fall-off and reversible reactions.
TEST_F(RopTermsTest, GasReactionsAddUpToTheProductionRates) {
  EvaState& s = tank("h2o2", 1e-3, 1400.0);
  std::vector<double> w(s.c.size());
  QXRG_ProductionRates(s.c, s.T, w);
  expect_terms_add_up(ReactionMechanism::bulk, s.c, s.T, w);
  EXPECT_EQ(REACTIONS_equations(ReactionMechanism::bulk).size(), 29u);
}

// The platinum wall with a mixed surface: Arrhenius rows, sticking rows
// (with their area factor), coverage dependencies and tagged reactions.
TEST_F(RopTermsTest, WallReactionsAddUpToTheProductionRates) {
  EvaState& s = tank("pt-ch4", 1e-4, 1000.0);
  for (size_t k = 0; k < s.cov.size(); ++k) s.cov[k] = 1.0 / static_cast<double>(s.cov.size());
  QXSG_scatter_conc(s.c, s.cg, s.T, s.p);
  QXSS_coverages_to_conc(s.c, s.cov);
  std::vector<double> w(s.c.size());
  QXRS_SetMechanism(2);
  QXRS_ProductionRates(s.c, s.T, w);
  expect_terms_add_up(ReactionMechanism::wall, s.c, s.T, w);
  EXPECT_EQ(REACTIONS_equations(ReactionMechanism::wall).size(), 24u);
  // The evaluation leaves the mechanism whole.
  std::vector<double> again(s.c.size());
  QXRS_ProductionRates(s.c, s.T, again);
  EXPECT_EQ(again, w);
}

namespace {

const char* kH2Reactor =
    "<OSKA>\n"
    "  p 101325.0 [Pa]\n"
    "  <T-PROFILE> 0.0 [s] 1100.0 [K] 0.001 [s] 1100.0 [K] </T-PROFILE>\n"
    "  V_gas 0.001 [m3]\n"
    "  <GASPHASE> H2 0.29586 O2 0.14793 N2 0.55621 </GASPHASE>\n";

// Runs the H2/air example in `dir` with `options` added to its <OSKA>.
Outcome run_h2(const fs::path& dir, const std::string& options) {
  replace_reactor(dir, std::string(kH2Reactor) + options + "\n</OSKA>\n");
  return run_oska(dir);
}

}  // namespace

// A run with two listed times: records of oska.plt at both, one row per
// nonzero pair at each, the summary's lines for the named species.
TEST(RopRun, WritesTheRowsAtTheListedTimes) {
  const Folder folder(copy_example("h2o2"));
  const fs::path& dir = folder.path;
  const Outcome o = run_h2(dir, "  rop_times 8.9e-5 [s] 0.2 [ms]\n  rop_species OH H2O");
  ASSERT_EQ(o.status, 0) << o.out;
  const Table plot = read_plot(dir);
  const auto times = plot.values("time");
  for (double t : {8.9e-5, 2e-4}) {
    EXPECT_TRUE(std::any_of(times.begin(), times.end(), [&](double r) { return std::fabs(r - t) <= 1e-9 * t; })) << t;
  }

  const auto lines = split_lines(read_file(dir / "oska.rop.csv"));
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0], "time_s,mechanism,reaction,equation,species,rate");
  std::map<std::string, int> per_time;
  std::map<int, std::string> equation_of;
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto items = split_items(lines[i], ',');
    ASSERT_EQ(items.size(), 6u) << lines[i];
    ++per_time[items[0]];
    EXPECT_EQ(items[1], "gas");
    const int j = std::stoi(items[2]);
    EXPECT_TRUE(j >= 1 && j <= 29) << lines[i];
    // One equation per reaction index.
    if (equation_of.count(j)) EXPECT_EQ(equation_of[j], items[3]);
    equation_of[j] = items[3];
    EXPECT_NE(std::stod(items[5]), 0.0);
  }
  EXPECT_EQ(per_time.size(), 2u);
  EXPECT_GT(per_time["8.9e-05"], 0);
  EXPECT_GT(per_time["2e-04"], 0);
  EXPECT_EQ(equation_of[11], "O2 + H = OH + O");

  const auto summary = split_lines(read_file(dir / "oska.summary"));
  const auto has = [&](const std::string& prefix) {
    return std::count_if(summary.begin(), summary.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(has("rop_time_s = "), 2);
  EXPECT_EQ(has("rop_OH_produced_by = gas 11 O2 + H = OH + O ("), 1);
  EXPECT_EQ(has("rop_OH_consumed_by = gas 21 OH + H2 = H2O + H ("), 1);
  EXPECT_EQ(has("rop_H2O_net_mol_per_s = "), 2);
  EXPECT_EQ(has("rop_H_"), 0);
  const auto species = split_lines(read_file(dir / "oska.elements.csv"));
  EXPECT_EQ(species[0], "species,phase,H,O,Ar,N");
  EXPECT_NE(std::find(species.begin(), species.end(), "H2O2,gas,2,2,0,0"), species.end());
}

// Without rop_species the five species of largest net rate are listed.
TEST(RopRun, ListsFiveSpeciesByDefault) {
  const Folder folder(copy_example("h2o2"));
  const Outcome o = run_h2(folder.path, "  rop_times 8.9e-5 [s]");
  ASSERT_EQ(o.status, 0) << o.out;
  int listed = 0;
  for (const std::string& l : split_lines(read_file(folder.path / "oska.summary"))) {
    listed += l.find("_net_mol_per_s = ") != std::string::npos;
  }
  EXPECT_EQ(listed, 5);
}

// The platinum wall: rows of the wall mechanism for gas and surface
// species, numbered 1 to 24 in reading order (the file's 21, then the three
// tagged reactions).
TEST(RopRun, WritesTheWallRows) {
  const Folder folder(copy_example("pt-ch4"));
  std::string input = read_file(folder.path / "oska.inp");
  input.insert(input.rfind("</OSKA>"), "  rop_times 0.1 [s]\n");
  std::ofstream(folder.path / "oska.inp") << input;
  const Outcome o = run_oska(folder.path);
  ASSERT_EQ(o.status, 0) << o.out;
  const auto lines = split_lines(read_file(folder.path / "oska.rop.csv"));
  ASSERT_GT(lines.size(), 1u);
  std::set<std::string> species;
  int last = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto items = split_items(lines[i], ',');
    ASSERT_EQ(items.size(), 6u) << lines[i];
    EXPECT_EQ(items[0], "0.1");
    EXPECT_EQ(items[1], "wall");
    const int j = std::stoi(items[2]);
    EXPECT_TRUE(j >= last && j <= 24) << lines[i];
    last = j;
    species.insert(items[4]);
  }
  EXPECT_EQ(last, 24);
  for (const char* k : {"CH4", "O2", "CO2", "H2O", "PT(S)", "O(S)"}) EXPECT_TRUE(species.count(k)) << k;
}

struct RopBadCase {
  const char* name;
  const char* options;
  const char* message;
};

class RopBadInputTest : public testing::TestWithParam<RopBadCase> {};

// Refused before the run with the message, the line and the caret.
TEST_P(RopBadInputTest, IsRefused) {
  const RopBadCase& c = GetParam();
  const Folder folder(copy_example("h2o2"));
  const Outcome o = run_h2(folder.path, c.options);
  EXPECT_EQ(o.status, 1);
  EXPECT_FALSE(fs::exists(folder.path / "oska.plt"));
  const auto lines = o.lines();
  ASSERT_GE(lines.size(), 4u) << o.out;
  EXPECT_EQ(lines[lines.size() - 3].substr(0, 1 + std::string(c.message).size()), std::string(" ") + c.message)
      << o.out;
  EXPECT_EQ(lines[lines.size() - 4].rfind(" Error: line", 0), 0u) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Oska, RopBadInputTest,
    testing::Values(
        RopBadCase{"Descending", "rop_times 2e-4 1e-4", "rop_times must ascend: 0.0001 s does not come after 0.0002 s"},
        RopBadCase{"Repeated", "rop_times 1e-4 [s] 0.1 [ms]",
                   "rop_times must ascend: 0.0001 s does not come after 0.0001 s"},
        RopBadCase{"Negative", "rop_times -1e-4", "rop_times: -0.0001 s is not a time of the run"},
        RopBadCase{"AfterTheEnd", "rop_times 1e-4 2 [ms]",
                   "rop_times: 0.002 s lies after the end of the run (0.001 s, the last time of <T-PROFILE>)"},
        RopBadCase{"UnknownSpecies", "rop_times 1e-4 rop_species OH CH4", "rop_species: unknown species CH4"},
        RopBadCase{"SpeciesWithoutTimes", "rop_species OH", "rop_species needs rop_times"}),
    [](const testing::TestParamInfo<RopBadCase>& info) { return std::string(info.param.name); });
