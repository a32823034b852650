/*
 * Reads a keyword-sectioned mechanism text into a Mechanism. A Reader walks the lines and hands
 * each section keyword line to the matching section reader, which returns the index of the first
 * line it did not consume. A reaction line becomes a Reaction that the auxiliary lines after it
 * (LOW, TROE, efficiencies and so on) fill in through `current`. finish_reaction runs
 * whole-reaction checks when the next reaction or the section end arrives, and drops the reaction
 * if they fail. Equations are split only after masking declared species names, so arrows and "+"
 * inside names are not taken as operators.
 */
#include "oska_import/ck_mechanism.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

#include "oska_import/ck_text.h"
#include "oska_import/ck_thermo.h"
#include "oska_import/ck_transport.h"

namespace ck {

namespace {

// Every unit factor below is the number of J/mol in one energy unit: KCAL gives 4184, KELV gives R
// (an energy written as E/R in kelvin), and EVOL gives the Faraday constant (electronvolts per
// particle times e N_A).
constexpr double kCalorie = 4.184;
constexpr double kGasConstant = 8.314459861448581;
constexpr double kFaraday = 96485.33289;  // J/(mol V), e N_A of the same constants as N_A and R

// none marks a word that opens no section.
enum class Section { none, elements, species, site, thermo, reactions, transport, bulk };

// A section keyword may be cut to its first four letters ("ELEM" for
// ELEMENTS); any word that begins with those four letters opens the section.
Section section_of(const std::string& word) {
  // Indexed by the result of section_index, so this order has to follow the order in which
  // section_index numbers the keywords; a negative index means no section.
  static constexpr Section kSections[] = {Section::elements,  Section::species, Section::thermo, Section::reactions,
                                          Section::transport, Section::site,    Section::bulk};
  const int k = section_index(word);
  return k < 0 ? Section::none : kSections[k];
}

// Compared upper-cased, so "end" and "EndOfData" also close a section.
bool is_end(const std::string& word) {
  const std::string w = upper(word);
  return w == "END" || w == "ENDOFDATA";
}

// Sets energy or quantity units from a keyword; false for an unknown one.
bool apply_unit(const std::string& word, Units& u) {
  const std::string w = upper(word);
  // Prefix tests let longer spellings such as CAL/MOLE or KELVINS match. MOLEC must be tried
  // before MOLE, because MOLECULES also begins with MOLE.
  const auto starts = [&](const char* k) { return w.rfind(k, 0) == 0; };
  if (starts("KCAL")) u.energy = 1000.0 * kCalorie;
  else if (starts("CAL")) u.energy = kCalorie;
  else if (starts("KJOU")) u.energy = 1000.0;
  else if (starts("JOUL")) u.energy = 1.0;
  else if (starts("KELV")) u.energy = kGasConstant;
  else if (starts("EVOL")) u.energy = kFaraday;
  else if (starts("MOLEC")) u.molecules = true;
  else if (starts("MOLE") || w == "MOL" || w == "MOLS") u.molecules = false;
  else return false;
  // Quantity keywords (all beginning with MOL) leave energy_name alone, so it keeps the last
  // energy keyword, upper-cased as written.
  if (!starts("MOL")) u.energy_name = w;
  return true;
}

// The words of a unit list: "CAL/MOLE MOLECULES", also written with a
// UNITS keyword and slashes around the list ("UNITS / CAL/MOL /"). The
// slashes inside a unit ("CAL/MOLE") belong to it.
std::vector<std::string> unit_words(const std::string& text) {
  std::vector<std::string> out;
  for (std::string w : words(text)) {
    // "UNITS/KCAL/MOLE/" loses UNITS here and then its outer slashes, leaving "KCAL/MOLE". In
    // "UNITS / CAL/MOL /", the lone UNITS and the lone slashes become empty and are dropped, so
    // only "CAL/MOL" remains.
    if (upper(w).rfind("UNITS", 0) == 0) w.erase(0, 5);
    while (!w.empty() && w.front() == '/') w.erase(0, 1);
    while (!w.empty() && w.back() == '/') w.pop_back();
    if (!w.empty()) out.push_back(w);
  }
  return out;
}

// Parse state of one file: the Mechanism being built, the species a reaction may name, the units
// from the current REACTIONS line, and the reaction that auxiliary lines change.
struct Reader {
  const std::vector<std::string>& lines;
  std::string file;
  MechanismKind kind;
  Diagnostics& d;
  Mechanism m;
  Units section_units;
  std::vector<std::string> known;  // every species a reaction may name
  SpeciesSet known_set;            // the same, for the equation parser
  // Null before the first reaction and after finish_reaction. It is reassigned after every
  // push_back into m.reactions, because growing the vector may move its elements.
  Reaction* current = nullptr;
  bool skipping = false;  // the reaction of the following auxiliary lines was not read

  // Locations carry 1-based line numbers; i is the 0-based index into lines.
  Location at(size_t i) const { return {file, static_cast<int>(i + 1)}; }

  // Blank and comment-only lines are skipped. Every other line reached here must open a section,
  // and the section reader returns the index at which to resume.
  void read() {
    size_t i = 0;
    while (i < lines.size()) {
      const auto w = words(strip_comment(lines[i]));
      if (w.empty()) {
        ++i;
        continue;
      }
      size_t next = i + 1;
      try {
        next = section(i, w);
      } catch (const InputError& e) {
        // A failed section is recorded, and reading resumes at the next line whose first word, up
        // to any "/", is a section keyword.
        d.error(e, kind::section);
        // Go on at the next line that opens a section.
        while (next < lines.size()) {
          const auto v = words(strip_comment(lines[next]));
          if (!v.empty() && section_of(v[0].substr(0, v[0].find('/'))) != Section::none) break;
          ++next;
        }
      }
      // Guarantees progress: a reader returning its own start index or an earlier one would
      // otherwise loop forever.
      if (next <= i) next = i + 1;
      i = next;
    }
    // A file ending inside REACTIONS without END still gets its last reaction checked.
    finish_reaction();
  }

  // Starts the section whose keyword is the first word of line i.
  size_t section(size_t i, const std::vector<std::string>& w) {
    // The whole keyword line is kept so that SITE can read its /name/, SDEN and species from the
    // same line.
    const std::string head = strip_comment(lines[i]);
    // Only the part before the first "/" is classified, so "SITE/PT/" opens a site section.
    switch (section_of(w[0].substr(0, w[0].find('/')))) {
      case Section::elements:
        return read_names(i, Section::elements);
      case Section::species:
        if (kind == MechanismKind::surface)
          throw InputError(at(i), "a surface mechanism declares its species in SITE sections, not SPECIES");
        return read_names(i, Section::species);
      case Section::site:
        if (kind == MechanismKind::gas) throw InputError(at(i), "SITE section in a gas-phase mechanism");
        return read_site(i, head);
      case Section::bulk:
        throw InputError(at(i), "BULK phases are not supported (no bulk species in the native surface model)");
      case Section::thermo:
        m.has_thermo_section = true;
        return read_thermo_section(lines, i, file, m.thermo, d);
      case Section::transport:
        // Transport records start on the line after the keyword, while the thermo reader is given
        // the keyword line itself.
        return read_transport_records(lines, i + 1, file, m.transport);
      case Section::reactions:
        return read_reactions(i, w);
      case Section::none:
        break;
    }
    // Each section reader consumes its own END, so an END seen here closes nothing.
    if (is_end(w[0])) throw InputError(at(i), "END outside a section");
    throw InputError(at(i), "unknown section keyword " + w[0]);
  }

  // ELEMENTS and SPECIES: names up to END, ENDOFDATA or the next section
  // keyword. An element may carry its weight (SYMBOL/weight/, blanks
  // allowed around the slashes, the next symbol against the closing one).
  size_t read_names(size_t i, Section s) {
    const size_t start = i;
    for (; i < lines.size(); ++i) {
      std::string text = strip_comment(lines[i]);
      // On the keyword line the keyword is cut off up to its first blank or "/", keeping any names
      // after it: "ELEMENTS H O END" leaves " H O END". A line holding only the keyword leaves
      // nothing.
      if (i == start) {
        const size_t b = text.find_first_not_of(" ");
        const size_t e = text.find_first_of(" /", b);
        text = e == std::string::npos ? "" : text.substr(e);
      } else {
        const auto w = words(text);
        // A later line starting with a section keyword longer than three letters ends the section
        // without END. In SPECIES this does not happen when that word is already a declared
        // species.
        if (!w.empty() && section_of(w[0]) != Section::none && w[0].size() > 3 &&
            (s == Section::elements || std::find(known.begin(), known.end(), w[0]) == known.end()))
          return i;  // a section keyword on a later line ends a section without END
      }
      if (s == Section::species) {
        for (const std::string& word : words(text)) {
          // An END among the names ends the section, and the rest of the line is ignored.
          if (is_end(word)) return i + 1;
          // A bad name is reported and the loop goes on with the next word.
          attempt(d, kind::species, [&] { add_species(word, at(i), false); });
        }
        continue;
      }
      std::vector<AuxItem> items;
      // A line that cannot be split into items is skipped as a whole, and the section goes on.
      if (!attempt(d, kind::element, [&] { items = aux_items(text, at(i)); })) continue;
      for (const AuxItem& item : items) {
        // END carrying values, such as END/1/, is not taken as the end marker.
        if (is_end(item.word) && !item.has_values) return i + 1;
        // A bare keyword among the items ends ELEMENTS at this line so that read() opens it as a
        // section. On the ELEMENTS line itself it is also reported.
        if (section_of(item.word) != Section::none && !item.has_values && item.word.size() > 2) {
          if (i == start) d.error(at(i), kind::element, "section keyword " + item.word + " on the ELEMENTS line");
          return i;
        }
        attempt(d, kind::element, [&] { add_element(item, at(i)); });
      }
    }
    // Reaching the end of the file ends the section without END.
    return i;
  }

  void add_element(const AuxItem& item, const Location& where) {
    // Symbols are stored upper-cased, so "h" and "H" count as the same element twice.
    Element e{upper(item.word), std::nullopt, where};
    if (item.has_values) e.weight = require_number(item.values, where, "atomic weight of " + item.word);
    for (const Element& old : m.elements)
      if (old.symbol == e.symbol) throw InputError(where, "element " + e.symbol + " declared twice");
    m.elements.push_back(e);
  }
  void add_species(const std::string& name, const Location& where, bool surface, int sites = 1) {
    // A repeated declaration adds nothing; published files have them.
    for (const Species& s : m.species)
      if (s.name == name) {
        // The first declaration wins, including its surface flag and site count.
        d.warning(where, "species " + name + " declared again (first on line " + std::to_string(s.at.line) +
                             "); the repeat is ignored");
        return;
      }
    m.species.push_back({name, sites, surface, where});
    known.push_back(name);
    known_set.insert(name);
  }

  // SITE/name/ SDEN/density/ followed by species, each with an optional
  // /sites/, up to END.
  size_t read_site(size_t i, const std::string& head) {
    // Kept so that a missing SDEN is reported at the SITE line, not at END.
    const Location site_at = at(i);
    bool first = true;
    for (; i < lines.size(); ++i) {
      // The first pass reads the keyword line (already comment-stripped), so SITE/name/, SDEN and
      // species may share it.
      const std::string text = first ? head : strip_comment(lines[i]);
      for (const AuxItem& item : aux_items(text, at(i))) {
        const std::string w = upper(item.word);
        // The SITE item is honoured only on the first line, and its values become the site name.
        if (first && section_of(w) == Section::site) {
          m.site_name = item.values;
          continue;
        }
        if (w == "SDEN") {
          if (!item.has_values) throw InputError(at(i), "SDEN without its value");
          m.site_density = require_number(item.values, at(i), "site density");
          continue;
        }
        // Only on later lines does a bare section keyword longer than three letters close the
        // section without END.
        const bool next_section = !first && section_of(w) != Section::none && !item.has_values && w.size() > 3;
        if ((is_end(w) && !item.has_values) || next_section) {
          // SDEN may appear anywhere in the section but must have been seen before it closes.
          if (!m.site_density) throw InputError(site_at, "the SITE section gives no site density (SDEN)");
          return next_section ? i : i + 1;
        }
        int sites = 1;
        if (item.has_values) {
          const double n = require_number(item.values, at(i), "site occupancy of " + item.word);
          // "PT(S)/2/" gives sites 2, while "/1.5/", "/0/" and "/2000/" are rejected.
          if (n != std::floor(n) || n < 1 || n > 1000)
            throw InputError(at(i), "site occupancy of " + item.word + " must be a whole number from 1 to 1000");
          sites = static_cast<int>(n);
        }
        add_species(item.word, at(i), true, sites);
      }
      first = false;
    }
    // The loop ended at lines.size(), so the error points at the last line of the file.
    throw InputError(at(i - 1), "SITE section without END");
  }

  // ---- reactions ----

  size_t read_reactions(size_t i, const std::vector<std::string>& w) {
    // Units are reset for each REACTIONS section. Each reaction copies them from its line, and a
    // UNITS auxiliary line then changes only that copy.
    section_units = Units{};
    std::string options;
    // The words after REACTIONS are rejoined so that unit_words handles both "KCAL/MOLE" and "/
    // KCAL/MOLE /". An unknown option is recorded, but the section is still read.
    for (size_t k = 1; k < w.size(); ++k) options += w[k] + " ";
    for (const std::string& option : unit_words(options)) {
      const std::string u = upper(option);
      if (u == "MWON") m.motz_wise = true;
      else if (u == "MWOFF") m.motz_wise = false;
      else if (!apply_unit(option, section_units))
        d.error(at(i), kind::section, "unknown option " + option + " on the REACTIONS line");
    }
    for (++i; i < lines.size(); ++i) {
      const std::string text = trim(strip_comment(lines[i]));
      if (text.empty()) continue;
      const auto lw = words(text);
      // END, ENDOFDATA or the next section's keyword ends the section.
      const bool next_section = section_of(lw[0]) != Section::none && lw[0].find('/') == std::string::npos &&
                                text.find('=') == std::string::npos;
      if (is_end(lw[0]) || next_section) {
        finish_reaction();
        return next_section ? i : i + 1;
      }
      // A new reaction line first closes the previous reaction and sets skipping. reaction_line
      // clears skipping only once it stores the reaction, so auxiliary lines after a rejected
      // reaction are ignored instead of attaching to the one before.
      const bool aux = is_aux(text, lw);
      if (aux && skipping) continue;  // belongs to a reaction that was not read
      if (!aux) {
        finish_reaction();
        skipping = true;
      }
      const bool read = attempt(d, kind::reaction, [&] {
        if (aux) aux_line(text, i);
        else reaction_line(lw, i);
      });
      // current is m.reactions.back() here, so pop_back removes exactly the reaction the broken
      // line belonged to. Setting skipping drops its remaining auxiliary lines.
      if (!read && aux && current != nullptr) {
        // A reaction with a broken auxiliary line is left out, with the
        // rest of its lines.
        m.reactions.pop_back();
        current = nullptr;
        cheb_values.clear();
        skipping = true;
      }
    }
    finish_reaction();
    return i;
  }

  static bool is_aux(const std::string& text, const std::vector<std::string>& w) {
    // An auxiliary line holds "/"; a reaction line holds "=" and ends with
    // its numbers, an auxiliary line whose species names hold "=" ends with "/".
    if (text.find('/') != std::string::npos && (text.find('=') == std::string::npos || text.back() == '/'))
      return true;
    // Keywords without values are auxiliary even with no "/" on the line.
    static const char* bare[] = {"DUP", "DUPLICATE", "STICK", "MWON", "MWOFF"};
    for (const char* k : bare)
      if (upper(w[0]) == k) return true;
    return false;
  }

  void reaction_line(const std::vector<std::string>& w, size_t i) {
    // Fewer than four words cannot hold an equation plus A, b and E. The message depends on
    // whether the text holds "=".
    if (w.size() < 4) {
      std::string text;
      for (const std::string& word : w) text += (text.empty() ? "" : " ") + word;
      if (text.find('=') == std::string::npos)
        throw InputError(at(i), "neither a reaction nor a known auxiliary keyword: " + text);
      throw InputError(at(i), "a reaction line needs an equation and three numbers (A, b, E)");
    }
    Reaction r;
    r.at = at(i);
    r.units = section_units;
    const size_t n = w.size();
    // The last three words are A, b and E. The words before them are joined without blanks, so "H
    // + O2 = OH + O 1E14 0 0" gives equation "H+O2=OH+O".
    r.rate = {require_number(w[n - 3], r.at, "A"), require_number(w[n - 2], r.at, "b"),
              require_number(w[n - 1], r.at, "E")};
    for (size_t k = 0; k + 3 < n; ++k) r.equation += w[k];
    parse_equation(r.equation, known_set, r.at, r);
    // parse_side never adds HV as a term. When permissive, the reaction is kept without the
    // photon; otherwise it is not stored, skipping stays true, and its auxiliary lines are
    // ignored.
    if (r.photon) {
      // A photon carries no elements; its energy leaves the system.
      d.tolerable(r.at, kind::reaction, "HV in " + r.equation + " is a photon, which the native formats do not hold",
                  "dropped from the equation");
      if (!d.permissive()) return;
    }
    m.reactions.push_back(std::move(r));
    current = &m.reactions.back();
    skipping = false;
  }

  std::vector<double> numbers(const AuxItem& item, const Location& where, std::initializer_list<size_t> counts) {
    std::vector<double> v = numbers_any(item, where);
    // "TROE/0.5 100 1000 2000 3000/" holds five values against the allowed 3 or 4, and so fails
    // with "TROE needs 3 or 4 numbers, not 5".
    if (std::find(counts.begin(), counts.end(), v.size()) == counts.end()) {
      std::string allowed;
      for (size_t c : counts) allowed += (allowed.empty() ? "" : " or ") + std::to_string(c);
      throw InputError(where, upper(item.word) + " needs " + allowed + " numbers, not " + std::to_string(v.size()));
    }
    return v;
  }

  // A species and a number: FORD/RORD.
  std::pair<std::string, double> species_value(const AuxItem& item, const Location& where) {
    const auto w = words(item.values);
    // "FORD/H2 1.5/" gives {"H2", 1.5}, and the species must already be known.
    if (w.size() != 2) throw InputError(where, upper(item.word) + " needs a species and a number");
    require_known(w[0], where);
    return {w[0], require_number(w[1], where, upper(item.word) + " value")};
  }

  void require_known(const std::string& name, const Location& where) const {
    if (std::find(known.begin(), known.end(), name) == known.end())
      throw InputError(where, "unknown species " + name);
  }

  void aux_line(const std::string& text, size_t i) {
    const Location where = at(i);
    if (current == nullptr) throw InputError(where, "auxiliary data before the first reaction: " + text);
    Reaction& r = *current;
    // A whole-line UNITS is handled before aux_items, which would otherwise split the slashes
    // inside "KCAL/MOLE" into separate items.
    if (upper(text).rfind("UNITS", 0) == 0) {
      // UNITS/KCAL/MOLE/: slashes both around and inside the unit list.
      r.keyword_line.emplace("UNITS", where.line);
      for (const std::string& u : unit_words(text))
        if (!apply_unit(u, r.units)) throw InputError(where, "unknown UNITS value " + u);
      return;
    }
    // An item lacking its closing "/" is accepted only when its word is a known species. It is
    // then read as an efficiency, with a warning.
    for (const AuxItem& item : aux_items(text, where, true)) {
      if (item.unclosed && std::find(known.begin(), known.end(), item.word) == known.end())
        throw InputError(where, "\"/\" without its closing \"/\" after " + item.word);
      if (item.unclosed)
        d.warning(where, "the efficiency of " + item.word + " lacks its closing \"/\" at the end of the line; read as " +
                             item.word + "/" + item.values + "/");
      const std::string k = upper(item.word);
      // emplace keeps the first line at which a keyword appears, and check_reaction reports errors
      // there.
      r.keyword_line.emplace(k, where.line);
      if (k == "DUP" || k == "DUPLICATE") r.duplicate = true;
      else if (k == "LOW") r.low = arrhenius(numbers(item, where, {3}));
      else if (k == "HIGH") r.high = arrhenius(numbers(item, where, {3}));
      else if (k == "REV") r.rev = arrhenius(numbers(item, where, {3}));
      else if (k == "TROE") r.troe = numbers(item, where, {3, 4});
      else if (k == "SRI") r.sri = numbers(item, where, {3, 5});
      else if (k == "PLOG") {
        const auto v = numbers(item, where, {4});
        // Each PLOG line appends one pressure point: the pressure, then A, b and E.
        r.plog.push_back({v[0], {v[1], v[2], v[3]}});
      } else if (k == "CHEB" || k == "TCHEB" || k == "PCHEB") {
        r.chebyshev = true;
        // Chebyshev values are only collected here, with their lines. check_chebyshev validates
        // them once the reaction is complete.
        cheb_values[k].push_back({where.line, numbers_any(item, where)});
      } else if (k == "FORD") r.ford.push_back(species_value(item, where));
      else if (k == "RORD") r.rord.push_back(species_value(item, where));
      else if (k == "UNITS") {
        if (!apply_unit(item.values, r.units)) throw InputError(where, "unknown UNITS value " + item.values);
      } else if (k == "STICK") r.stick = true;
      else if (k == "MWON") r.motz_wise = 1;
      else if (k == "MWOFF") r.motz_wise = 0;
      else if (k == "COV") r.coverages.push_back(coverage(item, where));
      else if (item.has_values && std::find(known.begin(), known.end(), item.word) != known.end()) {
        // Efficiencies need +M or a (+M) fall-off. A fall-off with a named partner, such as (+N2),
        // takes none.
        if (!r.third_body && !(r.falloff && upper(r.partner) == "M"))
          throw InputError(where, "third-body efficiency of " + item.word + " on a reaction without M");
        for (const auto& e : r.efficiencies)
          if (e.first == item.word) throw InputError(where, "second efficiency of " + item.word);
        r.efficiencies.push_back({item.word, require_number(item.values, where, "efficiency of " + item.word)});
        // Removes the entry emplaced above for the species name, so species never appear among the
        // keyword lines.
        r.keyword_line.erase(k);
      } else if (item.has_values) {
        throw InputError(where, "unknown species " + item.word + " in a third-body efficiency");
      } else {
        throw InputError(where, "unknown auxiliary keyword " + item.word);
      }
    }
  }

  // The numbers of an item, separated by blanks or commas.
  static std::vector<double> numbers_any(const AuxItem& item, const Location& where) {
    std::string text = item.values;
    // Commas act as blanks, so "TCHEB/300,2500/" gives {300, 2500}.
    std::replace(text.begin(), text.end(), ',', ' ');
    std::vector<double> v;
    for (const std::string& t : words(text)) v.push_back(require_number(t, where, upper(item.word) + " value"));
    return v;
  }

  Coverage coverage(const AuxItem& item, const Location& where) {
    const auto w = words(item.values);
    // The form is COV/species eta mu epsilon/, and the species must be declared.
    if (w.size() != 4) throw InputError(where, "COV needs a species and three numbers (eta, mu, epsilon)");
    require_known(w[0], where);
    return {w[0], require_number(w[1], where, "COV eta"), require_number(w[2], where, "COV mu"),
            require_number(w[3], where, "COV epsilon"), where};
  }

  static Arrhenius arrhenius(const std::vector<double>& v) { return {v[0], v[1], v[2]}; }

  // Per keyword, the line and numbers of each occurrence. The map is cleared at every
  // finish_reaction and whenever a reaction is dropped.
  std::map<std::string, std::vector<std::pair<int, std::vector<double>>>> cheb_values;

  // Checks that need the whole reaction.
  void finish_reaction() {
    if (current == nullptr) return;
    // A reaction failing its whole-reaction checks is removed. It is always the last one, because
    // current is m.reactions.back().
    if (!attempt(d, kind::reaction, [&] { check_reaction(*current); })) m.reactions.pop_back();
    cheb_values.clear();
    current = nullptr;
  }

  void check_reaction(const Reaction& r) {
    const auto line_of = [&](const char* k) {
      const auto it = r.keyword_line.find(k);
      // A keyword that was never recorded points the error at the reaction line.
      return Location{file, it == r.keyword_line.end() ? r.at.line : it->second};
    };
    if ((r.low || r.high) && !r.falloff)
      throw InputError(line_of(r.low ? "LOW" : "HIGH"), std::string(r.low ? "LOW" : "HIGH") +
                                                            " on a reaction without (+M) or (+species)");
    // A fall-off needs LOW or HIGH unless it is given as Chebyshev or PLOG.
    if (r.falloff && !r.low && !r.high && !r.chebyshev && r.plog.empty())
      throw InputError(r.at, "fall-off reaction without LOW or HIGH");
    if (r.low && r.high) throw InputError(line_of("HIGH"), "LOW and HIGH on one reaction");
    if ((!r.troe.empty() || !r.sri.empty()) && !r.low && !r.high)
      throw InputError(line_of(r.troe.empty() ? "SRI" : "TROE"), "TROE or SRI without LOW or HIGH");
    if (!r.troe.empty() && !r.sri.empty()) throw InputError(line_of("SRI"), "TROE and SRI on one reaction");
    if (r.chebyshev) check_chebyshev(r);
  }

  void check_chebyshev(const Reaction& r) {
    if (!cheb_values.count("TCHEB"))
      throw InputError(r.at, "Chebyshev reaction without TCHEB (temperature range)");
    if (!cheb_values.count("PCHEB"))
      throw InputError(r.at, "Chebyshev reaction without PCHEB (pressure range)");
    for (const char* k : {"TCHEB", "PCHEB"}) {
      const auto& v = cheb_values[k];
      // TCHEB and PCHEB must each appear once with two numbers, e.g. TCHEB/300 2500/.
      if (v.size() != 1 || v[0].second.size() != 2)
        throw InputError({file, v[0].first}, std::string(k) + " needs exactly two numbers, given once");
    }
    if (!cheb_values.count("CHEB")) throw InputError(r.at, "Chebyshev reaction without CHEB coefficients");
    std::vector<double> all;
    // CHEB values spread over several lines are joined in line order.
    for (const auto& [line, v] : cheb_values["CHEB"]) all.insert(all.end(), v.begin(), v.end());
    const int first = cheb_values["CHEB"][0].first;
    const auto count = [](double n) { return n == std::floor(n) && n >= 1 && n <= 1000; };
    if (all.size() < 2 || !count(all[0]) || !count(all[1]))
      throw InputError({file, first}, "CHEB must start with the numbers of temperature and pressure terms (1 to 1000)");
    // "CHEB/6 4 .../" declares 6 x 4 = 24 coefficients, so the joined values must number 26
    // including the two counts.
    const double want = all[0] * all[1];
    if (static_cast<double>(all.size() - 2) != want)
      throw InputError({file, first}, "CHEB declares " + std::to_string(static_cast<int>(all[0])) + " x " +
                                          std::to_string(static_cast<int>(all[1])) + " = " +
                                          std::to_string(static_cast<int>(want)) + " coefficients but holds " +
                                          std::to_string(all.size() - 2));
  }
};

// One side of an equation: terms joined by "+", each an optional
// coefficient and a species; "M" alone is the third body, "HV" (when no
// species has that name) a photon.
void parse_side(const std::string& side, const SpeciesSet& species, const Location& at, std::vector<Term>& terms,
                bool& third_body, bool& photon) {
  size_t p = 0;
  if (side.empty()) throw InputError(at, "reaction without reactants or without products");
  while (p < side.size()) {
    // Longest declared name at position q that ends at "+" or the end: the
    // texts from q to each later "+" and to the end, looked up by hash.
    const auto match = [&](size_t q) -> std::string {
      std::string best;
      for (size_t e = side.find('+', q + 1);; e = side.find('+', e + 1)) {
        const size_t end = e == std::string::npos ? side.size() : e;
        if (end > q && species.count(side.substr(q, end - q))) best = side.substr(q, end - q);
        if (e == std::string::npos) break;
      }
      return best;
    };
    std::string name = match(p);
    double coefficient = 1.0;
    size_t q = p;
    if (name.empty()) {
      while (q < side.size() && (std::isdigit(static_cast<unsigned char>(side[q])) || side[q] == '.')) ++q;
      if (q > p) {
        name = match(q);
        // A coefficient with an exponent: "1.0E0H2".
        size_t e = q;
        // In "1.0E0H2", the digits stop at "E" and "E0H2" is not declared. The exponent "E0" is
        // then taken into the coefficient, which is 1, and the name is "H2".
        if (name.empty() && e < side.size() && std::strchr("EeDd", side[e]) != nullptr) {
          ++e;
          if (e < side.size() && (side[e] == '+' || side[e] == '-')) ++e;
          const size_t digits = e;
          while (e < side.size() && std::isdigit(static_cast<unsigned char>(side[e]))) ++e;
          if (e > digits && !match(e).empty()) {
            q = e;
            name = match(q);
          }
        }
        coefficient = require_number(side.substr(p, q - p), at, "stoichiometric coefficient");
      }
    }
    if (name.empty()) {
      const size_t end = side.find('+', q);
      const std::string word = side.substr(q, end == std::string::npos ? std::string::npos : end - q);
      // M and HV are recognised only when no declared species matched and the coefficient is 1, so
      // a declared species named HV stays a species.
      if ((upper(word) == "M" || upper(word) == "HV") && coefficient == 1.0) {
        bool& flag = upper(word) == "M" ? third_body : photon;
        if (flag) throw InputError(at, word + " given twice on one side");
        flag = true;
        p = end == std::string::npos ? side.size() : end + 1;
        continue;
      }
      if (word.empty()) throw InputError(at, "missing species in \"" + side + "\"");
      throw InputError(at, "unknown species " + word);
    }
    // "0H2" gives coefficient 0 and is rejected here.
    if (!(coefficient > 0.0)) throw InputError(at, "stoichiometric coefficient must be positive");
    terms.push_back({name, coefficient});
    // match only returns names that end at "+" or at the side's end, so the character at p is the
    // separating "+".
    p = q + name.size();
    if (p < side.size()) {
      ++p;  // the "+"
      if (p == side.size()) throw InputError(at, "equation side ends with \"+\": " + side);
    }
  }
}

// The equation with every declared species name that stands where a term
// begins replaced by "_" characters (coefficients and everything else kept),
// so that operators can be found outside the names. A declared name is
// taken before a coefficient ("2-C4H8" when declared), the longest first,
// and only where it ends at an operator or the end.
std::string mask_names(const std::string& eq, const SpeciesSet& species) {
  // With "A=B", "C" and "D" declared, "A=B+C<=>D" becomes "___+_<=>_", and the arrow is then found
  // at index 5. Masking keeps the length, so positions in the result index eq.
  std::string out = eq;
  // ")" and "(+" count as ends, so a name before a fall-off group such as "HO2(+M)" is still
  // masked.
  const auto boundary = [&](size_t k) {
    return k == eq.size() || eq[k] == '+' || eq[k] == '=' || eq[k] == ')' || eq.compare(k, 3, "<=>") == 0 ||
           eq.compare(k, 2, "(+") == 0;
  };
  const auto longest = [&](size_t q) {
    size_t best = 0;
    for (const std::string& s : species)
      if (s.size() > best && eq.compare(q, s.size(), s) == 0 && boundary(q + s.size())) best = s.size();
    return best;
  };
  bool term = true;
  for (size_t p = 0; p < eq.size();) {
    if (term) {
      term = false;
      size_t q = p, n = longest(p);
      // A name that did not match at p is tried again after a leading coefficient: "2C" masks only
      // "C".
      if (n == 0) {
        while (q < eq.size() && (std::isdigit(static_cast<unsigned char>(eq[q])) || eq[q] == '.')) ++q;
        if (q > p) n = longest(q);
      }
      if (n > 0) {
        std::fill(out.begin() + static_cast<long>(q), out.begin() + static_cast<long>(q + n), '_');
        p = q + n;
        continue;
      }
    }
    if (eq.compare(p, 3, "<=>") == 0) p += 3, term = true;
    else if (eq.compare(p, 2, "=>") == 0 || eq.compare(p, 2, "(+") == 0) p += 2, term = true;
    else if (eq[p] == '=' || eq[p] == '+') p += 1, term = true;
    else p += 1;
  }
  return out;
}

// Takes (+M) or (+species) from a side: at its end, or (for M or a
// declared species) anywhere between its terms ("H(+M)+O2"). `outside` is
// the side with its species names masked: a "(+" inside a name opens nothing.
std::string falloff_partner(std::string& side, const std::string& outside, const SpeciesSet& species) {
  // outside has side's length, so its positions index side. For "H+O2(+M)" the group opens at 4,
  // the partner is "M", and side becomes "H+O2".
  if (!side.empty() && side.back() == ')') {
    const size_t open = outside.rfind("(+");
    if (open != std::string::npos) {
      const std::string partner = side.substr(open + 2, side.size() - open - 3);
      if (!partner.empty()) {
        side.erase(open);
        return partner;
      }
    }
  }
  // "H(+M)+O2" loses "(+M)" and becomes "H+O2". "A+(+M)+B" first becomes "A++B", and the extra "+"
  // is then erased, giving "A+B".
  for (size_t open = outside.find("(+"); open != std::string::npos; open = outside.find("(+", open + 1)) {
    const size_t close = outside.find(')', open);
    if (close == std::string::npos || close + 1 >= side.size() || side[close + 1] != '+') continue;
    const std::string partner = side.substr(open + 2, close - open - 2);
    // In the middle of a side, only M or a declared species counts as a partner, and any other
    // group is passed over.
    if (upper(partner) != "M" && !species.count(partner)) continue;
    side.erase(open, close + 1 - open);
    if (open < side.size() && side[open] == '+' && (open == 0 || side[open - 1] == '+')) side.erase(open, 1);
    return partner;
  }
  return "";
}

}  // namespace

void parse_equation(const std::string& equation, const std::vector<std::string>& species, const Location& at,
                    Reaction& r) {
  parse_equation(equation, SpeciesSet(species.begin(), species.end()), at, r);
}

void parse_equation(const std::string& equation, const SpeciesSet& species, const Location& at, Reaction& r) {
  // The arrow is looked for outside the species names, which may hold
  // "=", "<", ">" and "+" themselves. An equation whose only "=", "<" and
  // ">" form one arrow needs no look at the names.
  const auto count = [&](char c) { return std::count(equation.begin(), equation.end(), c); };
  // "H+O2<=>OH+O" has one "=", one "<" and one ">" forming "<=>", so masking is skipped. Equations
  // with arrow characters inside names are masked first.
  const bool one_arrow = count('=') == 1 && count('<') <= 1 && count('>') <= 1 &&
                         (count('<') == 0 || equation.find("<=>") != std::string::npos) &&
                         (count('>') == 0 || equation.find("=>") != std::string::npos);
  const std::string outside = one_arrow ? equation : mask_names(equation, species);
  // "<=>" is looked for first and "=>" second, since both contain "=", and "=>" is also inside
  // "<=>".
  size_t pos = outside.find("<=>");
  size_t len = 3;
  r.reversible = true;
  if (pos == std::string::npos) {
    pos = outside.find("=>");
    len = 2;
    r.reversible = false;
  }
  if (pos == std::string::npos) {
    pos = outside.find('=');
    len = 1;
    r.reversible = true;
  }
  if (pos == std::string::npos)
    throw InputError(at, "no reaction arrow (=, <=> or =>) in \"" + equation + "\"");
  std::string lhs = equation.substr(0, pos), rhs = equation.substr(pos + len);
  const std::string lhs_out = outside.substr(0, pos), rhs_out = outside.substr(pos + len);
  // Arrow characters left on either side after the split, as in "A=B=C", make the equation
  // malformed.
  if (rhs_out.find('=') != std::string::npos || lhs_out.find_first_of("<>") != std::string::npos ||
      rhs_out.find_first_of("<>") != std::string::npos)
    throw InputError(at, "malformed reaction arrow in \"" + equation + "\"");
  if (lhs.empty()) throw InputError(at, "reaction without reactants: \"" + equation + "\"");
  if (rhs.empty()) throw InputError(at, "reaction without products: \"" + equation + "\"");
  const std::string pl = falloff_partner(lhs, lhs_out, species), pr = falloff_partner(rhs, rhs_out, species);
  // "(+M)" against "(+m)" is accepted as M, while "(+N2)" against "(+n2)" is rejected, because
  // case is ignored only for M.
  if (upper(pl) != upper(pr) || (pl != pr && upper(pl) != "M"))
    throw InputError(at, "fall-off partner differs between the sides: \"" + equation + "\"");
  if (!pl.empty()) {
    r.falloff = true;
    r.partner = upper(pl) == "M" ? "M" : pl;
    if (r.partner != "M" && !species.count(r.partner))
      throw InputError(at, "unknown species " + r.partner + " as fall-off partner");
  }
  bool tl = false, tr = false;
  // The photon flag is shared by both sides, while the third-body flags are kept per side so they
  // can be compared below.
  parse_side(lhs, species, at, r.reactants, tl, r.photon);
  parse_side(rhs, species, at, r.products, tr, r.photon);
  // M must stand on both sides or neither, and cannot be combined with a (+M) fall-off.
  if (tl != tr) throw InputError(at, "M on one side of the equation only");
  if (tl && r.falloff) throw InputError(at, "both +M and (+M) in one equation");
  r.third_body = tl;
}

Mechanism read_mechanism_lines(const std::vector<std::string>& lines, const std::string& file, MechanismKind kind,
                               const std::vector<std::string>& outer_species) {
  // Runs the Diagnostics overload through first_error_thrown, which supplies the collector.
  return first_error_thrown([&](Diagnostics& d) { return read_mechanism_lines(lines, file, kind, outer_species, d); });
}

Mechanism read_mechanism_lines(const std::vector<std::string>& lines, const std::string& file, MechanismKind kind,
                               const std::vector<std::string>& outer_species, Diagnostics& d) {
  // known and known_set start with outer_species, so reactions may name those species without
  // declaring them in this file.
  Reader reader{lines, file, kind, d, {}, {}, outer_species, {outer_species.begin(), outer_species.end()}, nullptr,
                false, {}};
  reader.m.file = file;
  reader.read();
  return std::move(reader.m);
}

Mechanism read_mechanism(const std::string& path, MechanismKind kind, const std::vector<std::string>& outer_species) {
  return read_mechanism_lines(read_lines(path), path, kind, outer_species);
}

Mechanism read_mechanism(const std::string& path, MechanismKind kind, const std::vector<std::string>& outer_species,
                         Diagnostics& d) {
  Mechanism m;
  m.file = path;
  // If the file cannot be read or parsed, the failure is recorded under kind::file, and a
  // Mechanism that may hold only its file name is returned.
  attempt(d, kind::file, [&] { m = read_mechanism_lines(read_lines(path), path, kind, outer_species, d); });
  return m;
}

}  // namespace ck
