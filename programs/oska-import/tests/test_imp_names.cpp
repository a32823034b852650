// Native species names: which names stay, what the others become, and
// that the choice is unique and depends on the names alone.
#include <algorithm>
#include <random>
#include <set>

#include "import_fixture.h"
#include "oska_import/ck_text.h"
#include "oska_import/imp_names.h"

namespace {

std::map<std::string, std::string> mapping(const std::vector<std::string>& names) {
  const std::vector<std::string> native = imp::native_names(names);
  std::map<std::string, std::string> m;
  for (size_t i = 0; i < names.size(); ++i) m[names[i]] = native[i];
  return m;
}

}  // namespace

TEST(NativeNames, WhichNamesStandAsTheyAre) {
  for (const char* name : {"H2", "CH2(S)", "SP)X", "OH*", "C3H5-A", "N", "nc7h16", "M1", "HOCH2O2'", "A_B", "_Pt_"})
    EXPECT_TRUE(imp::native_name_fits(name)) << name;
  for (const char* name : {"C6H5CH2OH", "(Parens)", "plus+", "eq=uals", "co:lons:", "[xy2]*{.}", "1-C4H8", "-OH",
                           "*X", "A B", "a,b", "x!y", "x#y", "x\"y", "A<B", "C.H", "M", "END", "end", "D2", "E5", ""})
    EXPECT_FALSE(imp::native_name_fits(name)) << name;
}

TEST(NativeNames, ShortenedNamesWithSuffixesWhereTheyMeet) {
  const std::vector<std::string> names = {"H2",        "C6H5CH2OH", "C6H5CH2O2", "C7H15O2-1", "(Parens)", "plus+",
                                          "plus",      "eq=uals",   "co:lons:",  "[xy2]*{.}", "1-C4H8",   "M",
                                          "D2",        "END",       "+",         "CH2O2-AB9", "CH2O2-AB",
                                          "C5H5O(1,3)", "C5H5O(2,4)", "CH2(S)CH2OH"};
  const auto m = mapping(names);
  const std::pair<const char*, const char*> expected[] = {
      {"H2", "H2"},               // fits
      {"C6H5CH2O2", "C6H5CH_1"},  // both shorten to C6H5CH2O; suffixes in name order
      {"C6H5CH2OH", "C6H5CH_2"},
      {"C7H15O2-1", "C7H15O2-"},  // a shortening of its own
      {"(Parens)", "Parens"},
      {"plus+", "plus_1"},        // "plus" is taken by the species that has it
      {"plus", "plus"},
      {"eq=uals", "equals"},
      {"co:lons:", "colons"},
      {"[xy2]*{.}", "xy2*"},
      {"1-C4H8", "X1-C4H8"},      // a leading digit gets an X
      {"M", "M_1"},               // the generic third body
      {"D2", "D2_1"},             // reads as a number in tagged input
      {"END", "END_1"},           // ends a fixed-column file
      {"+", "X"},
      {"CH2O2-AB9", "CH2O2-_1"},  // shortens to a name that another species has
      {"CH2O2-AB", "CH2O2-AB"},
      {"C5H5O(1,3)", "C5H5O13"},  // no parenthesis is left open by the cut
      {"C5H5O(2,4)", "C5H5O24"},
      {"CH2(S)CH2OH", "CH2(S)CH"},
  };
  for (const auto& [original, native] : expected) EXPECT_EQ(m.at(original), native) << original;
}

TEST(NativeNames, UniqueShortFittingAndIndependentOfOrder) {
  // Many names that shorten alike, with letter-case twins and special
  // characters, in shuffled orders.
  std::vector<std::string> names;
  for (int k = 0; k < 40; ++k) names.push_back("C12H25O2-" + std::to_string(k));
  for (int k = 0; k < 12; ++k) names.push_back("c12h25o2-x" + std::to_string(k));
  for (const char* s : {"C12H25O_1", "C12H2_10", "X", "X1", "A=B", "A+B", "A:B", "AB", "ab"}) names.push_back(s);
  const auto reference = mapping(names);
  std::multiset<std::string> upper;
  for (const auto& [original, native] : reference) upper.insert(ck::upper(native));
  for (const auto& [original, native] : reference) {
    EXPECT_LE(native.size(), 8u) << original;
    if (native == original) continue;
    // A generated name fits, and no other name equals it even in another
    // letter case ("AB" and "ab" of the mechanism itself stay both).
    EXPECT_TRUE(imp::native_name_fits(native)) << native;
    EXPECT_EQ(upper.count(ck::upper(native)), 1u) << native;
  }
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(names.begin(), names.end(), random);
    EXPECT_EQ(mapping(names), reference);
  }
}

TEST(NativeNames, RenamedPlanAndItsMapFile) {
  imp::Plan plan;
  plan.gas = {"H2", "HYDROGEN-ATOM", "plus+"};
  plan.thermo.resize(3);
  for (size_t i = 0; i < 3; ++i) plan.thermo[i].name = plan.gas[i];
  plan.third_bodies.push_back({"M1", {{"plus+", 2.0}, {"H2", 0.5}}});
  imp::NativeReaction r;
  r.reactants = {{"HYDROGEN-ATOM", 1.0}, {"plus+", 1.0}};
  r.products = {{"H2", 2.0}};
  plan.reactions.push_back(r);
  plan.transport.emplace_back();
  plan.transport[0].name = "plus+";
  plan.surface = {{"PT(S)", 1}, {"O2(S)-BRIDGED", 2}};
  imp::SurfaceReaction s;
  s.reactants = {"O2(S)-BRIDGED"};
  s.products = {"PT(S)", "PT(S)"};
  s.dependencies = {{"O2(S)-BRIDGED", 1.0, 0.0}};
  plan.surface_reactions.push_back(s);
  imp::rename_species(plan);
  EXPECT_EQ(plan.transport[0].name, "plus");
  EXPECT_EQ(plan.surface[1].first, "O2(S)-BR");
  EXPECT_EQ(plan.surface_reactions[0].reactants[0], "O2(S)-BR");
  EXPECT_EQ(plan.surface_reactions[0].dependencies[0].species, "O2(S)-BR");
  EXPECT_EQ(plan.surface_reactions[0].products[0], "PT(S)");
  EXPECT_EQ(plan.gas, (std::vector<std::string>{"H2", "HYDROGEN", "plus"}));
  EXPECT_EQ(plan.thermo[1].name, "HYDROGEN");
  EXPECT_EQ(plan.third_bodies[0].efficiencies[0].first, "plus");
  EXPECT_EQ(plan.reactions[0].reactants[1].first, "plus");
  EXPECT_TRUE(plan.reactions[0].in_file);  // the fixed columns hold the native names
  EXPECT_EQ(imp::species_map_lines(plan, "m.inp"),
            (std::vector<std::string>{"# species.map written by oska-import from m.inp: original name, native name "
                                      "(in thermdata, moldata, the mechanism and oska.plt)",
                                      "HYDROGEN-ATOM HYDROGEN", "plus+ plus", "O2(S)-BRIDGED O2(S)-BR"}));
  EXPECT_EQ(imp::renaming_lines(plan, 30),
            (std::vector<std::string>{"HYDROGEN-ATOM -> HYDROGEN,", "plus+ -> plus,", "O2(S)-BRIDGED -> O2(S)-BR"}));
}
