#include "oska_import/imp_write.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "oska_import/imp_names.h"
#include "oska_import/imp_native.h"

namespace imp {

namespace {

// Writes `text` into `line` at 1-based column `col`, right-aligned in `width`.
void put_right(std::string& line, size_t col, size_t width, const std::string& text) {
  if (text.size() > width) throw std::runtime_error("\"" + text + "\" does not fit " + std::to_string(width) + " columns");
  line.replace(col - 1 + width - text.size(), text.size(), text);
}
void put_left(std::string& line, size_t col, const std::string& text) { line.replace(col - 1, text.size(), text); }

// Species slots of one side: repeated for whole coefficients, the third
// body last; nullopt for a coefficient that is no whole number.
std::optional<std::vector<std::string>> slots(const std::vector<std::pair<std::string, double>>& side,
                                              const std::string& third_body) {
  std::vector<std::string> out;
  for (const auto& [name, nu] : side) {
    if (nu != std::floor(nu) || nu < 1.0 || nu > 3.0) return std::nullopt;
    for (int k = 0; k < static_cast<int>(nu); ++k) out.push_back(name);
  }
  if (!third_body.empty()) out.push_back(third_body);
  return out;
}

bool put_number(std::string& line, size_t col, size_t width, double value, double factor) {
  const auto text = fit(value, factor, width);
  if (!text) return false;
  put_right(line, col, width, *text);
  return true;
}

std::string equation(const NativeReaction& r) {
  const auto side = [&](const std::vector<std::pair<std::string, double>>& terms) {
    std::string s;
    for (const auto& [name, nu] : terms) {
      if (!s.empty()) s += " + ";
      if (nu != 1.0) s += exact(nu) + " ";
      s += name;
    }
    if (!r.third_body.empty()) s += " + " + r.third_body;
    return s;
  };
  return side(r.reactants) + (r.reversible ? " = " : " > ") + side(r.products);
}

std::string pad(const std::string& text, size_t width) {
  std::string out = text;
  out.resize(std::max(width, text.size()), ' ');
  return out;
}

// An element indented by four blanks on every line.
std::string indent(const std::string& element) {
  std::string out = "    ";
  for (char c : element) out += c == '\n' ? std::string("\n    ") : std::string(1, c);
  return out;
}

void write_file(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& line : lines) {
    std::string trimmed = line;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    out << trimmed << '\n';
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::optional<std::vector<std::string>> fixed_lines(const NativeReaction& r) {
  using Kind = NativeReaction::Kind;
  if (r.kind == Kind::sri || r.kind == Kind::plog) return std::nullopt;
  const auto lhs = slots(r.reactants, r.third_body), rhs = slots(r.products, r.third_body);
  if (!lhs || !rhs || lhs->size() > 3 || rhs->size() > 3 || lhs->size() + rhs->size() > 5) return std::nullopt;
  std::vector<std::string> fields = *lhs;
  fields.insert(fields.end(), rhs->begin(), rhs->end());
  std::string line(80, ' ');
  for (size_t f = 0; f < fields.size(); ++f) {
    if (fields[f].size() > 8) return std::nullopt;
    put_left(line, 9 * f + 1, fields[f]);
    char op = ' ';
    if (f + 1 == lhs->size()) op = r.reversible ? '=' : '>';
    else if (f + 1 < fields.size()) op = '+';
    if (f < 4) line[9 * f + 8] = op;
  }
  const int n = static_cast<int>(lhs->size());
  const bool falloff = r.kind != Kind::arrhenius;
  if (!put_number(line, 46, 10, r.A, std::pow(1e-6, falloff ? n - 2 : n - 1)) || !put_number(line, 56, 7, r.b, 1.0) ||
      !put_number(line, 63, 10, r.E, 1000.0))
    return std::nullopt;
  std::vector<std::string> out{line};
  if (!falloff) return out;
  std::string low(80, ' '), troe(80, ' ');
  put_left(low, 37, "LOW");
  put_left(troe, 37, "TROE");
  if (!put_number(low, 46, 10, r.A0, std::pow(1e-6, n - 1)) || !put_number(low, 56, 7, r.b0, 1.0) ||
      !put_number(low, 63, 10, r.E0, 1000.0))
    return std::nullopt;
  const std::vector<double> t = r.kind == Kind::troe ? r.troe : std::vector<double>{0.0, 0.0, 0.0, 0.0};
  if (!put_number(troe, 43, 6, t[0], 1.0) || !put_number(troe, 49, 8, t[1], 1.0) ||
      !put_number(troe, 57, 8, t[2], 1.0) || !put_number(troe, 65, 8, t[3], 1.0))
    return std::nullopt;
  out.push_back(low);
  out.push_back(troe);
  return out;
}

std::optional<std::vector<std::string>> surface_lines(const SurfaceReaction& r) {
  std::vector<std::string> fields = r.reactants;
  fields.insert(fields.end(), r.products.begin(), r.products.end());
  if (fields.size() > 5) return std::nullopt;
  std::string line(80, ' ');
  for (size_t f = 0; f < fields.size(); ++f) {
    if (fields[f].size() > 8) return std::nullopt;
    put_left(line, 9 * f + 1, fields[f]);
    char op = ' ';
    if (f + 1 == r.reactants.size()) op = r.reversible ? '=' : '>';
    else if (f + 1 < fields.size()) op = '+';
    if (f < 4) line[9 * f + 8] = op;
  }
  const double a_factor = r.stick ? 1.0 : std::pow(0.01, r.concentration_dims - 2);
  if (!put_number(line, 46, 10, r.A, a_factor) || !put_number(line, 56, 7, r.b, 1.0) ||
      !put_number(line, 63, 10, r.E, 1000.0))
    return std::nullopt;
  std::vector<std::string> out;
  if (r.stick) out.push_back("STICK");
  out.push_back(line);
  for (const auto& d : r.dependencies) {
    std::string dep(80, ' ');
    if (d.species.size() > 8) return std::nullopt;
    dep[0] = '$';
    put_left(dep, 2, d.species);
    if (!put_number(dep, 56, 7, d.mu, 1.0) || !put_number(dep, 63, 10, d.epsilon, 1000.0)) return std::nullopt;
    out.push_back(dep);
  }
  return out;
}

std::string tagged_surface_element(const SurfaceReaction& r) {
  const auto side = [](const std::vector<std::string>& slots) {
    std::string s;
    for (const std::string& name : slots) s += (s.empty() ? "" : " + ") + name;
    return s;
  };
  const std::string tag = r.stick ? "STICK" : "REACTION";
  std::string text = "! " + r.source.file + " line " + std::to_string(r.source.line) + "\n<" + tag + "> " +
                     side(r.reactants) + (r.reversible ? " = " : " > ") + side(r.products) + "\n  " +
                     (r.stick ? "S0 " : "A/SIunits ") + exact(r.A) + "  beta " + exact(r.b) + "  Ea/J_mol " +
                     exact(r.E);
  for (const auto& d : r.dependencies)
    text += "\n  <COV> " + d.species + " mu " + exact(d.mu) + " epsilon/J_mol " + exact(d.epsilon) + " </COV>";
  return text + "\n</" + tag + ">";
}

std::string tagged_element(const NativeReaction& r) {
  using Kind = NativeReaction::Kind;
  const auto arr = [](const std::string& s, double A, double b, double E) {
    return "A" + s + "/SIunits " + exact(A) + "  beta" + s + " " + exact(b) + "  Ea" + s + "/J_mol " + exact(E);
  };
  std::string tag, body;
  switch (r.kind) {
    case Kind::arrhenius:
      tag = "REACTION";
      body = arr("", r.A, r.b, r.E);
      break;
    case Kind::lindemann:
    case Kind::troe:
    case Kind::sri:
      tag = r.kind == Kind::lindemann ? "LINDEMANN" : r.kind == Kind::troe ? "TROE" : "SRI";
      body = arr("_inf", r.A, r.b, r.E) + "\n  " + arr("_0", r.A0, r.b0, r.E0);
      if (r.kind == Kind::troe)
        body += "\n  alpha " + exact(r.troe[0]) + "  T*** " + exact(r.troe[1]) + "  T* " + exact(r.troe[2]) +
                "  T** " + exact(r.troe[3]);
      if (r.kind == Kind::sri)
        body += "\n  a " + exact(r.sri[0]) + "  b " + exact(r.sri[1]) + "  c " + exact(r.sri[2]) + "  d " +
                exact(r.sri[3]) + "  e " + exact(r.sri[4]);
      break;
    case Kind::plog:
      tag = "PLOG-Reaction";
      body = "p_unit 1  c_unit 1  Ea_unit 1";
      for (const auto& t : r.plog)
        body += "\n  PLOG " + exact(t[0]) + " " + exact(t[1]) + " " + exact(t[2]) + " " + exact(t[3]);
      break;
  }
  return "! " + r.source.file + " line " + std::to_string(r.source.line) + "\n<" + tag + "> " + equation(r) +
         "\n  " + body + "\n</" + tag + ">";
}

std::vector<std::string> thermdata_lines(const ck::Thermo& t) {
  std::vector<std::string> lines(4, std::string(80, ' '));
  std::string& first = lines[0];
  put_left(first, 1, t.name);
  put_left(first, 9, "oska-import");
  for (size_t k = 0; k < t.composition.size(); ++k) {
    put_left(first, 25 + 5 * k, t.composition[k].first);
    put_right(first, 27 + 5 * k, 3, std::to_string(t.composition[k].second));
  }
  first[44] = t.phase;
  const auto temperature = [&](size_t col, size_t width, double v) {
    std::optional<std::string> text;
    for (int decimals = 3; decimals >= 1 && !text; --decimals) {
      char fixed[32];
      std::snprintf(fixed, sizeof fixed, "%.*f", decimals, v);
      if (std::strtod(fixed, nullptr) == v && std::strlen(fixed) < width) text = fixed;
    }
    if (!text) text = fit(v, 1.0, width - 1);
    if (!text) throw std::runtime_error("temperature of " + t.name + " does not fit thermdata");
    put_right(first, col, width, *text);
  };
  temperature(47, 10, t.t_low);
  temperature(57, 10, t.t_high);
  temperature(67, 8, t.t_mid);
  double c[14];
  std::copy(t.high.begin(), t.high.end(), c);
  std::copy(t.low.begin(), t.low.end(), c + 7);
  for (int k = 0; k < 14; ++k) {
    char usual[32];
    std::snprintf(usual, sizeof usual, "%.8E", c[k]);
    const bool usual_fits = std::strlen(usual) <= 15 && std::strtod(usual, nullptr) == c[k];
    const auto text = usual_fits ? std::optional<std::string>(usual) : fit_with_point(c[k], 15);
    if (!text) throw std::runtime_error("coefficient of " + t.name + " does not fit thermdata");
    put_right(lines[1 + k / 5], 15 * static_cast<size_t>(k % 5) + 1, 15, *text);
  }
  for (int k = 0; k < 4; ++k) lines[k][79] = static_cast<char>('1' + k);
  return lines;
}

std::string moldata_line(const ck::Transport& t, double molar_mass) {
  std::string line(80, ' ');
  put_left(line, 1, t.name);
  put_right(line, 9, 2, std::to_string(t.geometry));
  // The molar mass is not read back (thermdata has it); it is written for
  // the reader of the file, to 6 digits.
  char mass[16];
  std::snprintf(mass, sizeof mass, "%.6g", molar_mass);
  put_right(line, 11, 10, mass);
  const double values[6] = {molar_mass, t.well_depth, t.diameter, t.dipole, t.polarizability, t.zrot};
  for (size_t k = 1; k < 6; ++k) {
    const auto text = fit(values[k], 1.0, 9);
    if (!text) throw std::runtime_error("transport value of " + t.name + " does not fit moldata");
    put_right(line, 11 + 10 * k, 10, *text);
  }
  return line;
}

std::optional<std::vector<std::string>> collision_lines(const ThirdBody& m) {
  std::vector<std::string> out;
  for (size_t first = 0; first < m.efficiencies.size(); first += 7) {
    std::string names(80, ' '), values(80, ' ');
    put_left(names, 1, m.name);
    for (size_t k = first; k < std::min(first + 7, m.efficiencies.size()); ++k) {
      const auto text = fit(m.efficiencies[k].second, 1.0, 8);
      if (!text || m.efficiencies[k].first.size() > 8) return std::nullopt;
      put_left(names, 10 + 9 * (k - first), m.efficiencies[k].first);
      put_left(values, 10 + 9 * (k - first), *text);
    }
    out.push_back(names);
    out.push_back(values);
  }
  return out;
}

namespace {

std::vector<std::string> skeleton(const Plan& plan, const Output& out, const std::vector<std::string>& tagged,
                                  const std::vector<std::string>& surface_tagged,
                                  const std::vector<const ThirdBody*>& sectioned) {
  std::vector<std::string> s;
  s.push_back("! oska.inp written by oska-import from " + out.source);
  s.push_back("! <SPECIES> and <MECHANISM> are complete; the values in <OSKA> are placeholders to edit.");
  s.push_back("<SPECIES>");
  s.push_back("  <PARAMETERS>");
  s.push_back("    QXSGMAX " + std::to_string(std::max<size_t>(50, plan.gas.size() + 10)));
  s.push_back("    QXSSMAX " + std::to_string(std::max<size_t>(50, plan.surface.size() + 10)));
  s.push_back("    QXSMMAX " + std::to_string(std::max<size_t>(10, plan.third_bodies.size() + 5)));
  s.push_back("  </PARAMETERS>");
  if (!plan.atoms.empty()) {
    std::string atoms = "  <ATOMS>";
    for (const ck::Element& e : plan.atoms) atoms += " " + e.symbol + " " + exact(*e.weight);
    s.push_back(atoms + " </ATOMS>");
  }
  s.push_back("  <GASPHASE>");
  for (size_t i = 0; i < plan.gas.size(); i += 8) {
    std::string line = "   ";
    for (size_t k = i; k < std::min(i + 8, plan.gas.size()); ++k) line += " " + pad(plan.gas[k], 8);
    s.push_back(line);
  }
  s.push_back("  </GASPHASE>");
  if (plan.has_surface) {
    s.push_back("  <SURFACE>");
    s.push_back("    name " + (plan.site_name.empty() ? std::string("surface") : plan.site_name));
    s.push_back("    mol/cm2 " + exact(plan.site_density));
    std::string line = "   ";
    for (const auto& [name, sites] : plan.surface) line += " " + name + (sites != 1 ? " *" + std::to_string(sites) : "");
    s.push_back(line);
    s.push_back("    <INITIAL>");
    if (!plan.surface.empty()) s.push_back("      " + plan.surface.front().first + " 1.0");
    s.push_back("    </INITIAL>");
    s.push_back("  </SURFACE>");
  }
  for (const ThirdBody& m : plan.third_bodies) {
    std::string line = "  <THIRD-BODY> " + m.name;
    if (std::find(sectioned.begin(), sectioned.end(), &m) != sectioned.end()) {
      for (size_t k = 0; k < m.efficiencies.size(); ++k)
        line += (k ? " + " : " ") + exact(m.efficiencies[k].second) + " " + m.efficiencies[k].first;
    }
    s.push_back(line + " </THIRD-BODY>");
  }
  s.push_back("</SPECIES>");
  s.push_back("<MECHANISM>");
  if (plan.has_surface) {
    // Capacities of the surface tables, at least the defaults.
    size_t stick = 0, dependencies = 0;
    for (const SurfaceReaction& r : plan.surface_reactions) {
      stick += r.stick ? 1 : 0;
      dependencies += r.dependencies.size();
    }
    s.push_back("  <PARAMETERS>");
    s.push_back("    QXRSMAX " + std::to_string(std::max<size_t>(200, plan.surface_reactions.size() + 10)));
    s.push_back("    QXRSSMAX " + std::to_string(std::max<size_t>(50, stick + 10)));
    s.push_back("    QXRSdepMAX " + std::to_string(std::max<size_t>(100, dependencies + 10)));
    s.push_back("  </PARAMETERS>");
  }
  s.push_back("  <GASPHASE>");
  s.push_back("    file " + out.mechanism_name);
  for (const std::string& t : tagged) s.push_back(t);
  s.push_back("  </GASPHASE>");
  if (plan.has_surface) {
    s.push_back("  ! surface mechanism 1 is the gas-liquid interface (empty), 2 the wall");
    s.push_back("  <INTERPHASE>");
    s.push_back("    name iface");
    s.push_back("  </INTERPHASE>");
    s.push_back("  <SURFACE>");
    s.push_back("    name wall");
    s.push_back("    file " + out.surface_name);
    s.push_back(std::string("    Motz-Wise ") + (plan.motz_wise ? "yes" : "no"));
    for (const std::string& t : surface_tagged) s.push_back(t);
    s.push_back("  </SURFACE>");
  }
  s.push_back("</MECHANISM>");
  if (plan.has_surface) {
    s.push_back("<SURFACE-MODEL>");
    s.push_back("  Fcatgeo 1.0");
    s.push_back("</SURFACE-MODEL>");
  }
  s.push_back("<OSKA>");
  s.push_back("  p 101325.0 [Pa]");
  s.push_back("  <T-PROFILE>");
  s.push_back("    0.0 [s]  1000.0 [K]");
  s.push_back("    1.0 [s]  1000.0 [K]");
  s.push_back("  </T-PROFILE>");
  s.push_back("  V_gas 0.001 [m3]");
  s.push_back("  <GASPHASE>");
  if (!plan.gas.empty()) s.push_back("    " + plan.gas.front() + " 1.0");
  s.push_back("  </GASPHASE>");
  if (plan.has_surface) {
    s.push_back("  <SURFACE>");
    s.push_back("    gaschem yes");
    s.push_back("    <WALL>");
    s.push_back("      surfchem yes");
    s.push_back("      mechanism wall");
    s.push_back("    </WALL>");
    s.push_back("  </SURFACE>");
    s.push_back("  interface_area 1.0e-2 [m2]");
  }
  s.push_back("  rtol 1.0E-6");
  s.push_back("  atol 1.0E-20 [mol]");
  s.push_back("</OSKA>");
  return s;
}

}  // namespace

std::vector<std::string> write_all(const Plan& plan, const Output& out) {
  const std::string dir = out.folder.empty() ? std::string(".") : out.folder;
  std::vector<std::string> thermdata, moldata;
  for (const ck::Thermo& t : plan.thermo) {
    const auto lines = thermdata_lines(t);
    thermdata.insert(thermdata.end(), lines.begin(), lines.end());
  }
  for (const ck::Transport& t : plan.transport) {
    double mass = 0.0;
    for (const ck::Thermo& th : plan.thermo)
      if (th.name == t.name) mass = molar_mass(th, plan.atoms);
    moldata.push_back(moldata_line(t, mass));
  }
  std::vector<std::string> mech{"MECHANISM  (units: cm, mol, s, kJ/mol) written by oska-import from " + out.source};
  std::vector<std::string> tagged;
  int in_file = 0;
  for (const NativeReaction& r : plan.reactions) {
    if (r.in_file) {
      const auto lines = fixed_lines(r);
      mech.insert(mech.end(), lines->begin(), lines->end());
      ++in_file;
    } else {
      tagged.push_back(indent(tagged_element(r)));
    }
  }
  mech.insert(mech.begin() + 1, "**** gas-phase mechanism: " + std::to_string(in_file) + " reactions in this file, " +
                                     std::to_string(tagged.size()) + " as tagged elements in oska.inp");
  mech.push_back("END");
  mech.push_back("COLL");
  std::vector<const ThirdBody*> sectioned;
  for (const ThirdBody& m : plan.third_bodies) {
    const auto lines = collision_lines(m);
    if (lines) mech.insert(mech.end(), lines->begin(), lines->end());
    else sectioned.push_back(&m);
  }
  mech.push_back("END");
  write_file(dir + "/thermdata", thermdata);
  write_file(dir + "/moldata", moldata);
  write_file(dir + "/" + out.mechanism_name, mech);
  std::vector<std::string> files{"thermdata", "moldata", out.mechanism_name};
  std::vector<std::string> surface_tagged;
  if (plan.has_surface) {
    std::vector<std::string> surf{"SURFACE MECHANISM  (units: cm, mol, s, kJ/mol) written by oska-import from " +
                                  out.source};
    int in_file = 0;
    for (const SurfaceReaction& r : plan.surface_reactions) {
      if (r.in_file) {
        const auto lines = surface_lines(r);
        surf.insert(surf.end(), lines->begin(), lines->end());
        ++in_file;
      } else {
        surface_tagged.push_back(indent(tagged_surface_element(r)));
      }
    }
    surf.insert(surf.begin() + 1, "**** surface mechanism: " + std::to_string(in_file) +
                                      " reactions in this file, " + std::to_string(surface_tagged.size()) +
                                      " as tagged elements in oska.inp");
    surf.push_back("END");
    write_file(dir + "/" + out.surface_name, surf);
    files.push_back(out.surface_name);
  }
  write_file(dir + "/oska.inp", skeleton(plan, out, tagged, surface_tagged, sectioned));
  files.push_back("oska.inp");
  // A species.map left from an earlier import would rename this one's
  // species: without renamings there is no file.
  const std::string map_path = dir + "/" + kSpeciesMap;
  if (plan.renamed.empty()) {
    std::error_code ec;
    std::filesystem::remove(map_path, ec);
  } else {
    write_file(map_path, species_map_lines(plan, out.source));
    files.push_back(kSpeciesMap);
  }
  return files;
}

}  // namespace imp
