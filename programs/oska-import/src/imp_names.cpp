#include "oska_import/imp_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

#include "oska_import/ck_text.h"
#include "oska_import/imp_write.h"

namespace imp {

namespace {

constexpr size_t kNameLength = 8;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Characters a native name may hold after its first letter.
bool holds(char c) {
  return is_letter(c) || is_digit(c) || c == '-' || c == '_' || c == '(' || c == ')' || c == '*' || c == '\'';
}

// A token the native input reader classifies as a number: [sign] digits
// [.] digits [E|D [sign] digits], every part optional, at least one digit
// ("D2" and "E5" are numbers there).
bool reads_as_number(std::string_view t) {
  size_t i = 0, digits = 0;
  const auto sign = [&] {
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  };
  const auto run = [&] {
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  };
  sign();
  run();
  if (i < t.size() && t[i] == '.') ++i;
  run();
  if (i < t.size() && std::string_view("EeDd").find(t[i]) != std::string_view::npos) {
    ++i;
    sign();
    run();
  }
  return i == t.size() && digits > 0;
}

// A name the native files give a meaning of their own: the END line of a
// fixed-column file, the generic third body M and the numbered third bodies
// that the importer defines (M1, M2, ...).
bool reserved(std::string_view name, bool numbered_third_bodies) {
  if (ck::upper(name) == "END" || name == "M") return true;
  if (!numbered_third_bodies || name.size() < 2 || name[0] != 'M') return false;
  return std::all_of(name.begin() + 1, name.end(), is_digit);
}

// `s` without its parentheses that have no partner.
std::string paired(const std::string& s) {
  std::vector<size_t> open;
  std::vector<bool> drop(s.size(), false);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') open.push_back(i);
    if (s[i] == ')') {
      if (open.empty()) drop[i] = true;
      else open.pop_back();
    }
  }
  for (size_t i : open) drop[i] = true;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!drop[i]) out += s[i];
  return out;
}

// The characters of `name` that a native name can hold, as a readable
// stem: other characters dropped, leading ones up to the first letter or
// digit dropped, parentheses without a partner dropped, and "X" in front of
// a leading digit (and of nothing at all).
std::string stem_of(std::string_view name) {
  std::string s;
  for (char c : name)
    if (holds(c) && (!s.empty() || is_letter(c) || is_digit(c))) s += c;
  std::string out = paired(s);
  if (out.empty() || !is_letter(out[0])) out = "X" + out;
  return out;
}

// The longest beginning of `stem` that, without the parentheses the cut
// leaves alone, has at most n characters ("C5H5O(1,3)" gives "C5H5O13").
std::string cut(const std::string& stem, size_t n) {
  std::string best;
  for (size_t k = std::min(n, stem.size()); k <= stem.size(); ++k) {
    const std::string c = paired(stem.substr(0, k));
    if (c.size() > n) break;
    best = c;
  }
  return best;
}

}  // namespace

bool native_name_fits(std::string_view name) {
  if (name.empty() || name.size() > kNameLength || !(is_letter(name[0]) || name[0] == '_')) return false;
  if (!std::all_of(name.begin(), name.end(), holds)) return false;
  return !reads_as_number(name) && !reserved(name, false);
}

std::vector<std::string> native_names(const std::vector<std::string>& names) {
  std::vector<std::string> native(names.size());
  std::set<std::string> taken;  // upper case
  std::vector<size_t> renamed;
  for (size_t i = 0; i < names.size(); ++i) {
    if (native_name_fits(names[i])) {
      native[i] = names[i];
      taken.insert(ck::upper(names[i]));
    } else {
      renamed.push_back(i);
    }
  }
  const auto usable = [&](const std::string& name) {
    return !taken.count(ck::upper(name)) && !reads_as_number(name) && !reserved(name, true);
  };
  // A shortening that only one name leads to, and that is free, is used as it is.
  std::vector<std::string> stems(names.size());
  std::map<std::string, int> shared;
  for (size_t i : renamed) {
    stems[i] = stem_of(names[i]);
    ++shared[ck::upper(cut(stems[i], kNameLength))];
  }
  std::vector<size_t> left;
  for (size_t i : renamed) {
    const std::string shortened = cut(stems[i], kNameLength);
    if (shared[ck::upper(shortened)] == 1 && usable(shortened)) {
      native[i] = shortened;
      taken.insert(ck::upper(shortened));
    } else {
      left.push_back(i);
    }
  }
  // The others get the first free suffix, in the order of their stems and
  // names, so that declaration order does not matter.
  std::sort(left.begin(), left.end(), [&](size_t a, size_t b) {
    return std::tie(stems[a], names[a]) < std::tie(stems[b], names[b]);
  });
  for (size_t i : left) {
    for (int k = 1;; ++k) {
      const std::string suffix = "_" + std::to_string(k);
      const std::string name = cut(stems[i], kNameLength - suffix.size()) + suffix;
      if (!usable(name)) continue;
      native[i] = name;
      taken.insert(ck::upper(name));
      break;
    }
  }
  return native;
}

void rename_species(Plan& plan) {
  std::vector<std::string> all = plan.gas;
  for (const auto& [name, sites] : plan.surface) all.push_back(name);
  const std::vector<std::string> native = native_names(all);
  std::map<std::string, std::string> to;
  plan.renamed.clear();
  for (size_t i = 0; i < all.size(); ++i) {
    if (native[i] == all[i]) continue;
    to[all[i]] = native[i];
    plan.renamed.push_back({all[i], native[i]});
  }
  if (to.empty()) return;
  const auto rename = [&](std::string& name) {
    const auto it = to.find(name);
    if (it != to.end()) name = it->second;
  };
  for (std::string& g : plan.gas) rename(g);
  for (auto& [name, sites] : plan.surface) rename(name);
  for (ck::Thermo& t : plan.thermo) rename(t.name);
  for (ck::Transport& t : plan.transport) rename(t.name);
  for (ThirdBody& m : plan.third_bodies)
    for (auto& [name, e] : m.efficiencies) rename(name);
  for (NativeReaction& r : plan.reactions) {
    for (auto* side : {&r.reactants, &r.products})
      for (auto& [name, nu] : *side) rename(name);
    r.in_file = fixed_lines(r).has_value();  // the fixed columns may hold it now
  }
  for (SurfaceReaction& r : plan.surface_reactions) {
    for (auto* side : {&r.reactants, &r.products})
      for (std::string& name : *side) rename(name);
    for (SurfaceReaction::Dependency& d : r.dependencies) rename(d.species);
    r.in_file = surface_lines(r).has_value();
  }
}

std::vector<std::string> species_map_lines(const Plan& plan, const std::string& source) {
  std::vector<std::string> lines{"# species.map written by oska-import from " + source +
                                 ": original name, native name (in thermdata, moldata, the mechanism and oska.plt)"};
  for (const auto& [original, native] : plan.renamed) lines.push_back(original + " " + native);
  return lines;
}

std::vector<std::string> renaming_lines(const Plan& plan, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const auto& [original, native] : plan.renamed) {
    const std::string pair = original + " -> " + native;
    if (!line.empty() && line.size() + 2 + pair.size() > width) {
      lines.push_back(line + ",");
      line.clear();
    }
    line += (line.empty() ? "" : ", ") + pair;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace imp
