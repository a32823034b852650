#include "washcoat/QX_ReadData.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "input/INP_link.h"
#include "input/INP_read.h"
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
