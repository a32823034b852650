/*
 * Reads reaction mechanisms from tagged input and provides fixed-column card helpers plus text
 * forms of reaction equations. QXR_ReadMechanism takes an optional leading PARAMETERS block into
 * the capacity table, calls QXR_Init, then dispatches each child tag to its section reader until
 * the closing tag, and last checks inhibition ids. QXR_InputItems wraps the input layer's item
 * reads for the equation parser, and QXR_EquationReader parses the equation once per section,
 * skipping all remaining items when the parser reported an error. Equation text is built either
 * from the six-slot form or from a reaction's term lists.
 */
#include "quillax/QXR_read.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/INP_basics.h"
#include "input/INP_read.h"
#include "input/STR_proc.h"
#include "quillax/QXRI.h"
#include "quillax/QXRSG.h"
#include "quillax/QXRS_ReadSurfinp.h"
#include "quillax/QXS.h"
#include "qxr_state.h"
#include "utils90/listout.h"

using qxr::state;

// ---- fixed-column helpers -------------------------------------------------------------------

namespace qxr {

// Always returns exactly 80 characters, padding short input with blanks.
std::string card80(std::string_view raw) {
  // The usual card holds no tab or control character in its 80 columns:
  // copied as it stands (a loop without early exit, which vectorises).
  const std::string_view head = raw.substr(0, std::min<size_t>(raw.size(), 80));
  // controls turns nonzero as soon as any of the first 80 bytes is below 32 or equal to 127.
  unsigned char controls = 0;
  for (const char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    controls |= static_cast<unsigned char>((c < 32) | (c == 127));
  }
  if (controls == 0) {
    std::string out(head);
    out.resize(80, ' ');
    return out;
  }
  // Blank-filled first; a tab moves on to the next multiple of 8 (80 is one).
  std::string out(80, ' ');
  size_t n = 0;
  for (char ch : raw) {
    if (n >= 80) break;
    if (ch == '\t') {
      // Example: a tab at column index 5 moves n to 8, one at 8 moves it to 16; any other control
      // character is kept as one blank column.
      n = (n / 8 + 1) * 8;
    } else if (static_cast<unsigned char>(ch) < 32 || ch == 127) {
      ++n;
    } else {
      out[n++] = ch;
    }
  }
  return out;
}

// first and last are one-based inclusive columns; last is clamped to the card length and a first
// beyond it gives an empty view. Example: cols("ABCDEF", 2, 4) is "BCD".
std::string_view cols(std::string_view card, size_t first, size_t last) {
  if (first > card.size()) return {};
  last = std::min(last, card.size());
  return card.substr(first - 1, last - first + 1);
}

// An empty view also counts as blank.
bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

bool field_real(std::string_view field, double& value) {
  // A blank field returns false without parsing and leaves value unchanged.
  if (blank(field)) return false;
  return THERMDATA_free_real(field, value);
}

// Case-insensitive prefix test: only the field's letters are upper-cased, so word must be written
// in upper case to ever match, and longer fields match on their leading characters.
bool keyword(std::string_view field, std::string_view word) {
  if (field.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = field[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// Each slot symbol is followed by one operator character: '=' or '>' after slot 2, '+' when the
// next slot is occupied, otherwise a blank; A, beta and Ea follow in fixed-width columns.
void list_reaction(const QXR_Slots& slots, int reversible, double A, double beta, double Ea) {
  std::string line;
  for (size_t i = 0; i < 6; ++i) {
    line += QXS_symbol(slots[i]);
    char op = ' ';
    if (i == 2) {
      op = reversible ? '=' : '>';
    } else if (i != 5 && slots[i + 1] != 0) {
      op = '+';
    }
    line += op;
  }
  std::printf("%s%10.2E%6.2f%10.2E\n", line.c_str(), A, beta, Ea);
}

namespace {

std::string symbol(int k) { return std::string(STR_trim(QXS_symbol(k))); }

// Coefficients of exactly 1 are left out and others printed with %g; a positive collider is
// appended as " (+name)". Example: coefficients 2 and 1 give "2 A + B".
std::string side(const QXR_rclist& terms, int collider) {
  std::string text;
  for (const QXR_Term& term : terms) {
    if (!text.empty()) text += " + ";
    if (term.coefficient != 1.0) {
      char number[32];
      std::snprintf(number, sizeof number, "%g ", term.coefficient);
      text += number;
    }
    text += symbol(term.species);
  }
  if (collider > 0) text += " (+" + symbol(collider) + ")";
  return text;
}

}  // namespace

// The side marker goes in at slot 3 even when every reactant slot is empty, and no " +" follows
// it. Example: slots {A,B,0,C,0,0}, reversible, give "A + B = C".
std::string slots_equation(const QXR_Slots& slots, int reversible) {
  std::string text;
  for (size_t i = 0; i < 6; ++i) {
    if (i == 3) text += reversible ? " =" : " >";
    if (slots[i] == 0) continue;
    if (i != 0 && i != 3 && !text.empty() && text.back() != '>' && text.back() != '=') text += " +";
    text += " " + symbol(slots[i]);
  }
  return std::string(STR_trim(text));
}

std::string reaction_equation(const QXR_Reaction& reaction) {
  // Only a QXR_LindemannReaction has a collider, and it is shown on both sides.
  const auto* falloff = dynamic_cast<const QXR_LindemannReaction*>(&reaction);
  const int collider = falloff != nullptr ? falloff->collider : 0;
  return side(reaction.reactants, collider) + (reaction.reversible ? " = " : " > ") +
         side(reaction.products, collider);
}

void warn_duplicate(const std::string& equation) {
  LIST_write("WARNING: multiply defined reaction");
  // stdout is flushed first so the listed warning appears before the stderr line when both go to
  // one terminal.
  std::fflush(stdout);
  // The recorded reaction position is used when set; otherwise the current input position is
  // printed.
  const std::string& where = state().reaction_position;
  std::fprintf(stderr, " multiply defined reaction: %s (%s)\n", equation.c_str(),
               where.empty() ? INP_position().c_str() : where.c_str());
}

}  // namespace qxr

// ---- reading from the tagged input ---------------------------------------------------

namespace {

int species_lookup(std::string_view name) { return QXS_find(name); }

// Maps "+" to 1 and anything else to 0, which the lookup treats as not found.
int plus_lookup(std::string_view item) { return item == "+" ? 1 : 0; }

}  // namespace

bool QXR_InputItems::number(double& value) {
  // The separator is skipped only after a successful read, so a failed read leaves the current
  // item for another attempt.
  if (!INP_val_real("(stoic coeff)", 0, -1, value)) return false;
  INP_next_sep();
  return true;
}

bool QXR_InputItems::species(int& index) {
  if (!INP_lookup("(species name)", 0, -1, species_lookup, index)) return false;
  INP_next_sep();
  return true;
}

bool QXR_InputItems::plus() {
  int index = 0;
  if (!INP_lookup("+", 0, -1, plus_lookup, index)) return false;
  INP_next_sep();
  return true;
}

// Returns the pending separator and resets it to a blank, so it is seen only once.
char QXR_InputItems::take_separator() {
  const char separator = INP_item_separator();
  INP_set_item_separator(' ');
  return separator;
}

// reported_ makes QXR_EquationReader skip the rest of the section.
void QXR_InputItems::report(std::string_view message) {
  INP_error_message(message);
  reported_ = true;
}

namespace {

class SkipReader : public INP_SectionReader {
  void item() override { QXR_SkipItem(); }
};

}  // namespace

// A closing tag is left unconsumed so the enclosing reader sees it; an opening tag has its whole
// nested section read and discarded, recursing through SkipReader.
void QXR_SkipItem() {
  const int kind = INP_item_kind();
  if (kind == INP_CLOSE_TAG) return;
  INP_take();
  if (kind == INP_OPEN_TAG) {
    SkipReader nested;
    INP_read_section(nested, "");
  }
}

bool QXR_EquationReader::equation(QXR_Reaction& reaction) {
  // The equation is parsed on the first item only; found_ keeps the result and skipping_ whether
  // the parser reported an error, after which every later item is skipped and false returned.
  if (!parsed_) {
    parsed_ = true;
    QXR_InputItems items;
    found_ = QXR_ParseEquation(items, reaction);
    skipping_ = items.reported();
  }
  if (skipping_) {
    QXR_SkipItem();
    return false;
  }
  return true;
}

// ---- <MECHANISM> ------------------------------------------------------------------------

void QXR_ReadParameters() {
  QXR_Capacities& c = state().caps;
  INP_section_begin("");
  do {
    INP_next();
    INP_key_int("QXRGMAX", 0, 1, c.qxrgmax);
    INP_key_int("QXRGTMAX", 0, 1, c.qxrgtmax);
    INP_key_int("QXRGGMAX", 0, 1, c.qxrggmax);
    INP_key_int("QXRGUMAX", 0, 1, c.qxrgumax);
    INP_key_int("QXRStypesMAX", 0, 1, c.qxrstypesmax);
    INP_key_int("QXRSMAX", 0, 1, c.qxrsmax);
    INP_key_int("QXRSdepMAX", 0, 1, c.qxrsdepmax);
    INP_key_int("QXRSSMAX", 0, 1, c.qxrssmax);
    INP_key_int("QXRSGMAX", 0, 1, c.qxrsgmax);
    INP_key_int("QXRI1MAX", 0, 1, c.qxri1max);
    INP_key_int("QXRI2MAX", 0, 1, c.qxri2max);
    INP_key_int("QXRI3MAX", 0, 1, c.qxri3max);
  } while (!INP_check_end());
  INP_section_end();
}

namespace {

// Surface sections of <MECHANISM>: each one read becomes the next surface
// mechanism, up to three in all.
struct SurfaceSectionKind {
  std::string_view tag;
  int max;  // occurrences (negative: any)
};
constexpr SurfaceSectionKind kSurfaceSections[] = {
    {"SURFACE", -1}, {"INTERPHASE", -1}, {"ANODE", 1}, {"CATHODE", 1}};

}  // namespace

void QXR_ReadMechanism() {
  INP_section_begin("");
  INP_next();
  // <PARAMETERS> counts only as the first item: the tables are sized from
  // it before any reaction is read. Anywhere else it is an unknown item.
  if (INP_item_kind() == INP_OPEN_TAG && STR_equal_nocase(INP_item(), "PARAMETERS")) {
    INP_take();
    QXR_ReadParameters();
    INP_next();
  }
  QXR_Init();
  int surface_sections = 0;
  while (true) {
    if (INP_tag("GASPHASE", 0, 1)) QXRG_ReadSection();
    if (INP_tag("LIQUID", 0, 1)) QXRG_ReadSection();
    if (INP_tag("HOMOGENEOUS", 0, -1)) QXRG_ReadSection();
    // Surface sections are numbered 1, 2, 3 in reading order; once qxr::kSurfaceMechanisms are
    // read, further surface tags are no longer taken here.
    if (surface_sections < qxr::kSurfaceMechanisms) {
      for (const SurfaceSectionKind& kind : kSurfaceSections) {
        if (INP_tag(kind.tag, 0, kind.max)) QXRS_ReadSection(++surface_sections);
      }
    }
    if (INP_tag("INHIBITION-FACTOR", 0, state().caps.qxri1max)) QXRI_ReadSection();
    int level = 0;
    // The monitor level is applied as soon as it is read, between sections.
    if (INP_key_int("monitor", 0, -1, level)) QXR_SetMonitor(level);
    if (INP_check_end()) break;
    INP_next();
  }
  INP_section_end();
  // Inhibition factors may follow the reactions that name them.
  QXRSG_CheckInhibitionIds();
}
