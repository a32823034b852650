#include "washcoat/QX_ReadData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "input/INP_link.h"
#include "input/INP_read.h"
#include "quillax/QXRS.h"
#include "quillax/QXRSA.h"
#include "quillax/QXRSS.h"
#include "quillax/modQXR.h"
#include "washcoat_fixture.h"

namespace {

constexpr const char* kPores = "porosity 0.4 tau 3 diameter 1e-8 <MACRO> porosity 0.3 diameter 1e-6 </MACRO> "
                               "<MICRO> porosity 0.1 diameter 5e-9 </MICRO>";

}  // namespace

class SurfaceModelTest : public WashcoatTest {
 protected:
  // Reads the surface model from a fresh input file whose next section is
  // <OSKA>. The top level's options start afresh too.
  void read(std::string_view body) {
    INP_reset();
    INP_set_path(dir_.string());
    open_main(std::string(body) + "\n<OSKA>\n");
    QX_ReadSurfaceModel();
  }
  void expect_oska_current() {
    EXPECT_EQ(INP_item(), "OSKA");
    EXPECT_EQ(INP_item_kind(), INP_OPEN_TAG);
  }
};

TEST_F(SurfaceModelTest, AreaFactorForms) {
  struct Case {
    const char* body;
    double pt, rh;  // fcatgeo of the two surface types
  };
  const Case cases[] = {
      {"Fcatgeo 2.5", 2.5, 2.5},
      {"<Fcatgeo> PT 3 </Fcatgeo>", 3.0, 1.0},
      {"Ageo 2 [cm2] <active_moles> RH 4e-9 PT 1e-9 </active_moles>", 1e-9 / 2e-4 / 2.72e-5, 2.0},
      // A Fcatgeo form makes the pair optional and its conversion is not made.
      {"Fcatgeo 2 Ageo 1", 2.0, 2.0},
      {"<Fcatgeo> RH 5 </Fcatgeo> Ageo 1 <active_moles> PT 1 RH 1 </active_moles>", 1.0, 5.0},
  };
  for (const Case& c : cases) {
    QXSS_set_area_factor_all(1.0);
    read(std::string("<SURFACE-MODEL> ") + c.body + " </SURFACE-MODEL>");
    EXPECT_NEAR(QXSS_area_factor(1), c.pt, 1e-12 * c.pt) << c.body;
    EXPECT_NEAR(QXSS_area_factor(2), c.rh, 1e-12 * c.rh) << c.body;
    EXPECT_TRUE(QX_surface_model().present);
    expect_oska_current();
  }
}

TEST_F(SurfaceModelTest, SurfaceTypeWithoutNameKeepsItsAreaFactor) {
  QXSS_define_type(3, "", 1e-5);
  QXSS_add("X(S)", 1, 3);
  read("<SURFACE-MODEL> Ageo 1 <active_moles> PT 5.44e-5 RH 3e-5 </active_moles> </SURFACE-MODEL>");
  EXPECT_DOUBLE_EQ(QXSS_area_factor(1), 2.0);
  EXPECT_DOUBLE_EQ(QXSS_area_factor(2), 3.0);
  EXPECT_EQ(QXSS_area_factor(3), 1.0);
}

TEST_F(SurfaceModelTest, SectionErrors) {
  struct Case {
    std::string body;
    std::string message;
    std::string token = "</SURFACE-MODEL>";  // the caret stands under it
  };
  const std::string pad(32, ' ');
  const Case cases[] = {
      {"", "Missing Fcatgeo" + pad.substr(7)},
      {"Ageo 1", "Missing <active_moles" + pad.substr(12) + ">"},
      {"<active_moles> PT 1 RH 1 </active_moles>", "Missing Ageo" + pad.substr(4)},
      {"Ageo 1 <active_moles> PT 1 </active_moles>", "Missing RH" + pad.substr(2), "</active_moles>"},
      {"Ageo 0", "Ageo must be positive", "0"},
      {"Eff_Model CH4", "gas species name expected", "CH4"},
      {"Eff_Model O(S)", "gas species name expected", "O(S)"},
      {"Fcatgeo 1 Eff_Model H2O", "Please specify washcoat parameters for effectiveness factor model"},
      {"Fcatgeo 1 Fcatgeo 2", "Too many occurances of this option", "Fcatgeo 2"},
  };
  for (const Case& c : cases) {
    const std::string line = "<SURFACE-MODEL> " + c.body + " </SURFACE-MODEL>";
    EXPECT_STOP(read(line), position_report(1, "main.inp", c.message, line, column_of(line, c.token)));
  }
}

TEST_F(SurfaceModelTest, SectionIsRequiredWithSurfaceSpeciesAndMayOccurOnce) {
  EXPECT_STOP(read(""), position_report(2, "main.inp", "Missing <SURFACE-MODEL" + std::string(19, ' ') + ">",
                                        "<OSKA>", 1));
  const std::string twice = "<SURFACE-MODEL> Fcatgeo 1 </SURFACE-MODEL> <SURFACE-MODEL>";
  EXPECT_STOP(read(twice), position_report(1, "main.inp", "Too many occurances of this option", twice,
                                           column_of(twice, "<SURFACE-MODEL>", 2)));
}

class GasOnlyTest : public SurfaceModelTest {
 protected:
  void SetUp() override {
    with_surface_ = false;
    SurfaceModelTest::SetUp();
  }
};

TEST_F(GasOnlyTest, SurfaceModelIsOptionalWithoutSurfaceSpecies) {
  read("");
  EXPECT_FALSE(QX_surface_model().present);
  expect_oska_current();
  read("<SURFACE-MODEL> Fcatgeo 3 </SURFACE-MODEL>");
  EXPECT_TRUE(QX_surface_model().present);
  expect_oska_current();
}

TEST_F(SurfaceModelTest, ChemsurfOptionsAreKept) {
  read("<SURFACE-MODEL> <CHEMSURF> time 10 [ms] rTol 1e-6 maxIter 50 analytical yes Kosc_delta 5\n"
       "write_file n </CHEMSURF> Fcatgeo 1 </SURFACE-MODEL>");
  const QX_SurfaceModel& m = QX_surface_model();
  EXPECT_TRUE(m.chemsurf_given);
  EXPECT_DOUBLE_EQ(m.chemsurf.time, 0.01);
  EXPECT_EQ(m.chemsurf.rtol, 1e-6);
  EXPECT_EQ(m.chemsurf.maxiter, 50);
  EXPECT_TRUE(m.chemsurf.analytical);
  EXPECT_FALSE(m.chemsurf.write_file);
  EXPECT_EQ(m.chemsurf.kosc_delta, 5.0);
  // Defaults of the options not given.
  EXPECT_EQ(m.chemsurf.hini, 1e-8);
  EXPECT_EQ(m.chemsurf.atol, 1e-20);
  EXPECT_EQ(m.chemsurf.t_relax, -1.0);
  EXPECT_EQ(m.chemsurf.tosc_max, 0.0);
}

TEST_F(SurfaceModelTest, WashcoatElementsAreHandedToTheWashcoatReaders) {
  struct Case {
    const char* tag;
    int model;
  };
  for (const Case& c : {Case{"MOLECULAR_DIFF", QXWC_MOLECULAR}, Case{"knudsen_diff", QXWC_KNUDSEN},
                        Case{"MIXED_DIFF", QXWC_MIXED}, Case{"RANDOM_PORE", QXWC_RANDOM},
                        Case{"DUSTY_GAS", QXWC_DGM}}) {
    std::ostringstream body;
    body << "<SURFACE-MODEL> Fcatgeo 1 Eff_Model H2O\n<" << c.tag << "> " << kPores
         << " <ZONE> ngrid 4 thickness 2e-5 </ZONE> </" << c.tag << ">\n"
         << "<EFF_MODEL> H2 </EFF_MODEL> <OUTS> O(S) </OUTS> </SURFACE-MODEL>";
    read(body.str());
    const QXWC_Data& d = QXWC_data();
    EXPECT_EQ(d.model, c.model) << c.tag;
    EXPECT_EQ(d.grid.size(), 5u) << c.tag;
    EXPECT_EQ(d.iseffspecies, (std::vector<int>{1, 0, 1})) << c.tag;
    EXPECT_EQ(d.outs_slist, (std::vector<int>{2})) << c.tag;
    EXPECT_EQ(d.outs_glist, (std::vector<int>{})) << c.tag;
    EXPECT_TRUE(QX_surface_model().eff_model);
    expect_oska_current();
  }
}

TEST_F(SurfaceModelTest, UnknownItemListsTheSectionsOptions) {
  const std::string line = "<SURFACE-MODEL> Fcatgeo 1 Fcatgeo_all 2";
  std::string listing;
  for (const char* option :
       {"<CHEMSURF>", "Fcatgeo", "<Fcatgeo>", "Ageo", "<active_moles>", "Eff_Model", "<EFF_MODEL>",
        "<MOLECULAR_DIFF>", "<KNUDSEN_DIFF>", "<MIXED_DIFF>", "<RANDOM_PORE>", "<DUSTY_GAS>", "<OUTS>"}) {
    listing += "       " + std::string(option) + "\n";
  }
  EXPECT_STOP(read(line), lines({" ERROR: unknown option " + STR_fixed("Fcatgeo_all", 60),
                                 "        Expecting one of the following:", " ", "       </SURFACE-MODEL>"}) +
                              listing + lines({" "}) +
                              position_report(1, "main.inp", " ", line, column_of(line, "Fcatgeo_all")));
}

TEST_F(SurfaceModelTest, BannerWithNoticeLines) {
  testing::internal::CaptureStdout();
  QX_banner();
  std::fflush(stdout);
  std::istringstream out(testing::internal::GetCapturedStdout());
  std::vector<std::string> got;
  for (std::string line; std::getline(out, line);) got.push_back(line);
  ASSERT_GE(got.size(), 7u);
  EXPECT_EQ(got[0], "");
  EXPECT_EQ(got[1], std::string(72, '*'));
  EXPECT_EQ(got[2], "****" + std::string(28, ' ') + "QUILLAX" + std::string(29, ' ') + "****");
  EXPECT_EQ(got[5], std::string(72, '*'));
  // The notice follows the frame, its text within 72 columns.
  std::string notice;
  for (size_t i = 6; i < got.size(); ++i) {
    EXPECT_LE(STR_trim_right(got[i]).size(), 72u) << got[i];
    notice += got[i] + " ";
  }
  EXPECT_NE(notice.find("without warranty"), std::string::npos) << notice;
}

// ---- loading the whole chemistry ------------------------------------------------------

namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The chemistry part of a data set's input file: everything before <OSKA>.
std::string chemistry_of(const std::string& set) {
  const std::string text = file_text(std::string(OSKA_TEST_DATA_DIR) + "/" + set + "/oska.inp");
  return text.substr(0, text.find("\n<OSKA>") + 1);
}

std::string ndodecane_input() {
  const std::string dir = std::string(OSKA_TEST_DATA_DIR) + "/ndodecane/";
  std::ostringstream in;
  in << "<SPECIES> <PARAMETERS> QXSGMAX 110 QXSMMAX 10 </PARAMETERS>\n<GASPHASE>\n"
     << file_text(dir + "gas_names.txt") << "</GASPHASE> </SPECIES>\n"
     << "<MECHANISM> <PARAMETERS> QXRGMAX 600 QXRGTMAX 100 </PARAMETERS>\n<GASPHASE> file ndodecane.mech\n"
     << file_text(dir + "tagged_reactions.inp") << "</GASPHASE> </MECHANISM>\n";
  return in.str();
}

}  // namespace

// Chemistry loading from an input file "main.inp" in a scratch folder that
// also holds the files of one data set.
class LoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qx_load_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    INP_reset();
    QXR_Reset();
    QXS_reset();
    std::filesystem::remove_all(dir_);
  }
  // Fresh libraries, the data set's files in the folder and "main.inp" open.
  void start(const std::string& set, const std::string& input) {
    INP_reset();
    QXR_Reset();
    QXS_reset();
    INP_init();
    INP_set_path(dir_.string());
    for (const auto& entry : std::filesystem::directory_iterator(std::string(OSKA_TEST_DATA_DIR) + "/" + set)) {
      std::filesystem::copy_file(entry.path(), dir_ / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::ofstream(dir_ / "main.inp", std::ios::binary) << input;
    ASSERT_TRUE(INP_open(INP_MAIN_FILE, "main.inp"));
  }
  // Loads with the output left on standard output (for runs that end).
  void run(const std::string& set, const std::string& input) {
    start(set, input);
    QX_ReadData();
  }
  // Loads and returns the output.
  std::string load(const std::string& set, const std::string& input) {
    start(set, input);
    testing::internal::CaptureStdout();
    QX_ReadData();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  std::filesystem::path dir_;
};

TEST_F(LoaderTest, DataSetsLoadWithTheirReactionCounts) {
  struct Case {
    std::string set, input;
    int gas, surface;  // object reactions of the gas phase, table reactions
  };
  const Case cases[] = {
      {"h2o2", chemistry_of("h2o2"), 29, 0},
      {"gri30", chemistry_of("gri30"), 325, 0},
      {"pt-ch4", chemistry_of("pt-ch4"), 0, 24},
      {"ndodecane", ndodecane_input(), 553, 0},
  };
  for (const Case& c : cases) {
    const std::string out = load(c.set, c.input + "<OSKA>\n");
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << c.set << out;
    EXPECT_EQ(QXR_GasMechanism().size(), c.gas) << c.set;
    EXPECT_EQ(QXRS_RegistryCount(), c.surface) << c.set;
    // The n-dodecane set has no molecular data: the condition is raised and
    // the loading goes on.
    EXPECT_EQ(QXS_ERR_MOLDATA().raised(), c.set == "ndodecane") << c.set;
    EXPECT_EQ(QX_surface_model().present, c.surface > 0) << c.set;
    EXPECT_EQ(INP_item(), "OSKA") << c.set;
  }
}

TEST_F(LoaderTest, SurfaceMechanismsOfThePlatinumSet) {
  load("pt-ch4", chemistry_of("pt-ch4") + "<OSKA>\n");
  EXPECT_EQ(QXRS_MechanismIndex("iface   "), 1);
  EXPECT_EQ(QXRS_MechanismIndex("wall    "), 2);
  EXPECT_EQ(QXRSA_Count() + QXRSS_Count(), 24);
  for (int i = 1; i <= QXRS_RegistryCount(); ++i) EXPECT_EQ(QXRS_RegistryMechanism(i), 2);
  EXPECT_FALSE(QXRS_MotzWise());
  EXPECT_EQ(QXSS_area_factor(1), 1.0);
  // The tagged CO adsorption is first order in PT(S) coverage through its
  // dependency (mu 1): its rate constant doubles from coverage 0.25 to 0.5.
  const int co = QXRSA_Count() - 1;
  std::vector<double> c(static_cast<size_t>(QXS_count()), 0.0);
  const int pt = QXS_find("PT(S)");
  c[static_cast<size_t>(pt - 1)] = 0.25 * 2.7063e-5;
  const double k1 = QXRSA_RateConstant(co, c, 1000.0);
  c[static_cast<size_t>(pt - 1)] = 0.5 * 2.7063e-5;
  EXPECT_NEAR(QXRSA_RateConstant(co, c, 1000.0) / k1, 2.0, 1e-12);
}

TEST_F(LoaderTest, InputErrorsStopAtOnce) {
  const std::string species = "<SPECIES> <GASPHASE> H2 O2 H2O N2 </GASPHASE> </SPECIES>\n";
  const std::string pad(32, ' ');
  struct Case {
    std::string input, message, line;
    int line_number;
    std::string token;
  };
  const Case cases[] = {
      {"<QX>\n", "Tag <QX> is obsolete", "<QX>", 1, "<QX>"},
      {species + "<OSKA>\n", "Missing <MECHANISM" + pad.substr(9) + ">", "<OSKA>", 2, "<OSKA>"},
      {"<MECHANISM> </MECHANISM>\n", "Missing <SPECIES" + pad.substr(7) + ">", "<MECHANISM> </MECHANISM>", 1,
       "<MECHANISM>"},
      {species + species, "Too many occurances of this option", species.substr(0, species.size() - 1), 2,
       "<SPECIES>"},
  };
  for (const Case& c : cases) {
    EXPECT_STOP(run("h2o2", c.input),
                position_report(c.line_number, "main.inp", c.message, c.line, column_of(c.line, c.token)));
  }
}

TEST_F(LoaderTest, CollectedMechanismErrorsEndTheRunOnce) {
  const std::string bad_species = "    <REACTION> H2 + XX > H2O A/SIunits 1 </REACTION>";
  const std::string input = "<SPECIES> <GASPHASE> H2 O2 H2O N2 </GASPHASE> </SPECIES>\n"
                            "<MECHANISM> <GASPHASE>\n" +
                            bad_species +
                            "\n"
                            "    <REACTION> H2 + O2 > H2O A/SIunits 1 </REACTION>\n"
                            "</GASPHASE> </MECHANISM>\n<OSKA>\n";
  const std::string expected =
      position_report(3, "main.inp", "Species name expected", bad_species, column_of(bad_species, "XX")) +
      lines({" ERROR: Reaction equation not balanced in species O ", " Difference is  -1.000000",
             " Check equation and species information in thermodynamic database",
             " One or more errors have occured reading species and mechanism information. Check previous output.",
             " For debugging use \"{verbose y}\" and monitor option in \"<MECHANISM>\" section of the input file.",
             " Program stopped."});
  EXPECT_STOP(run("h2o2", input), expected);
}
