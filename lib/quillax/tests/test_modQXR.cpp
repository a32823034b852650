#include "quillax/modQXR.h"

#include "reaction_test_support.h"

namespace {

// Items of a reaction string: blanks separate tokens; ">" and "=" end a
// token and become the separator of the next one.
class TextItems : public QXR_ItemSource {
 public:
  explicit TextItems(const std::string& text) {
    std::string token;
    char sep = ' ', pending = ' ';
    const auto flush = [&] {
      if (!token.empty()) items_.push_back({sep, token}), sep = ' ';
      token.clear();
    };
    for (char ch : text) {
      if (ch == ' ') {
        flush();
      } else if (ch == '>' || ch == '=') {
        flush();
        pending = ch;
        sep = pending;
      } else {
        token += ch;
      }
    }
    flush();
    items_.push_back({sep, "</REACTION>"});
  }
  bool number(double& value) override {
    char* end = nullptr;
    const double v = std::strtod(items_[pos_].text.c_str(), &end);
    if (end == items_[pos_].text.c_str() || *end) return false;
    value = v;
    ++pos_;
    return true;
  }
  bool species(int& index) override {
    const int k = QXS_find(items_[pos_].text);
    if (k < 1) return false;
    index = k;
    ++pos_;
    return true;
  }
  bool plus() override {
    if (items_[pos_].text != "+") return false;
    ++pos_;
    return true;
  }
  char take_separator() override {
    const char s = items_[pos_].sep;
    items_[pos_].sep = ' ';
    return s;
  }
  void report(std::string_view message) override { reports.emplace_back(message); }
  std::vector<std::string> reports;

 private:
  struct Item {
    char sep;
    std::string text;
  };
  std::vector<Item> items_;
  size_t pos_ = 0;
};

}  // namespace

class EquationTest : public ReactionTest {
 protected:
  void SetUp() override {
    ReactionTest::SetUp();
    load_shared("h2o2");
    add_gas({"H2", "H", "O", "O2", "OH", "H2O", "HO2", "H2O2", "AR", "N2"});
  }
  // Parses `text`; the reports and whether a reaction was found.
  static bool parse(const std::string& text, QXR_Reaction& r, std::vector<std::string>& reports) {
    TextItems items(text);
    const bool found = QXR_ParseEquation(items, r);
    reports = items.reports;
    return found;
  }
};

TEST_F(EquationTest, ParsedEquations) {
  struct Case {
    std::string text;
    bool found;
    std::string report;
    int reversible;
    std::vector<QXR_Term> reactants;
  };
  const int H = QXS_find("H"), O2 = QXS_find("O2"), OH = QXS_find("OH");
  const Case cases[] = {
      {"H + O2 > HO2", true, "", 0, {{H, 1.0, 1.0}, {O2, 1.0, 1.0}}},
      {"2 OH = H2O2", true, "", 1, {{OH, 2.0, 2.0}}},
      {"0.5 O2>O", true, "", 0, {{O2, 0.5, 0.5}}},
      {"H+O2=HO2", false, "", 0, {}},  // "H+O2" names no species: no equation
      {"", false, "", 0, {}},
      {"H +", false, "Species name expected", 0, {}},
      {"O O", false, "No valid reaction equation", 0, {}},
      {"2 H2 > 2", false, "Species name expected", 0, {}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.text);
    COND_reset(QXS_ERR_MECHANISM());
    COND_arm(QXS_ERR_MECHANISM());
    QXR_ArrheniusReaction r;
    std::vector<std::string> reports;
    EXPECT_EQ(parse(cs.text, r, reports), cs.found);
    EXPECT_EQ(reports.empty() ? "" : reports[0], cs.report);
    EXPECT_EQ(QXS_ERR_MECHANISM().raised(), !cs.report.empty());
    if (!cs.found) continue;
    EXPECT_EQ(r.reversible, cs.reversible);
    ASSERT_EQ(r.reactants.size(), cs.reactants.size());
    for (size_t i = 0; i < cs.reactants.size(); ++i) {
      EXPECT_EQ(r.reactants[i].species, cs.reactants[i].species);
      EXPECT_EQ(r.reactants[i].coefficient, cs.reactants[i].coefficient);
      EXPECT_EQ(r.reactants[i].order, cs.reactants[i].order);
    }
  }
}

TEST_F(EquationTest, UnbalancedEquationIsRecorded) {
  QXR_ArrheniusReaction r;
  std::vector<std::string> reports;
  const std::string out = captured([&] { EXPECT_TRUE(parse("H + O2 > H2O", r, reports)); });
  EXPECT_NE(out.find("ERROR: Reaction equation not balanced in species H"), std::string::npos) << out;
  EXPECT_TRUE(QXS_ERR_MECHANISM().raised());
}

TEST_F(EquationTest, DuplicatesCompareStoredOrderAndBothDirections) {
  struct Case {
    std::string first, second;
    bool duplicate;
  };
  const Case cases[] = {{"H + O2 > HO2", "H + O2 > HO2", true},
                        {"H + O2 > HO2", "O2 + H > HO2", false},
                        {"H + O2 = HO2", "HO2 > H + O2", true},
                        {"H + O2 > HO2", "HO2 > H + O2", false},
                        {"2 OH > H2O2", "OH + OH > H2O2", false}};
  for (const Case& cs : cases) {
    QXR_Mechanism mech;
    std::vector<std::string> reports;
    auto a = std::make_unique<QXR_ArrheniusReaction>();
    auto b = std::make_unique<QXR_ArrheniusReaction>();
    parse(cs.first, *a, reports);
    parse(cs.second, *b, reports);
    const std::string out = captured([&] {
      mech.add(std::move(a));
      mech.add(std::move(b));
    });
    EXPECT_EQ(out, cs.duplicate ? " WARNING: multiply defined reaction\n" : "") << cs.first << " / " << cs.second;
    EXPECT_EQ(mech.size(), 2);
  }
}
