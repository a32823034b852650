/*
 * Maintains the atom table in qxs::state(). reset_atoms fills the slots with the built-in symbols
 * and weights and blanks the rest. ATOMS_add appends an atom after the last used slot, and
 * ATOMS_weight and ATOMS_symbol read the table back. ATOMS_read feeds ATOMS_add from an input
 * section. Symbols are stored padded to two characters and weights as float. Lookups scan slots 0
 * through last_atom.
 */
#include "quillax/atoms.h"

#include <algorithm>

#include "input/INP_link.h"

#include "input/INP_basics.h"
#include "qxs_state.h"
#include "quillax/QXS.h"
#include "utils90/listout.h"

namespace {

struct BuiltinAtom {
  const char* symbol;
  float weight;
};

// Index 0..111; the weights are the single-precision values of the decimals.
constexpr BuiltinAtom kBuiltin[qxs::kBuiltinAtoms] = {
    {"e", 0.0f},        {"H", 1.00797f},    {"He", 4.0026f},    {"Li", 6.941f},     {"Be", 9.01218f},
    {"B", 10.811f},     {"C", 12.011f},     {"N", 14.0067f},    {"O", 15.9994f},    {"F", 18.9984f},
    {"Ne", 20.1797f},   {"Na", 22.98977f},  {"Mg", 24.305f},    {"Al", 26.98154f},  {"Si", 28.0855f},
    {"P", 30.97376f},   {"S", 32.066f},     {"Cl", 35.4527f},   {"Ar", 39.948f},    {"K", 39.0983f},
    {"Ca", 40.078f},    {"Sc", 44.9559f},   {"Ti", 47.88f},     {"V", 50.9415f},    {"Cr", 51.996f},
    {"Mn", 54.938f},    {"Fe", 55.847f},    {"Co", 58.9332f},   {"Ni", 58.6934f},   {"Cu", 63.546f},
    {"Zn", 65.39f},     {"Ga", 69.723f},    {"Ge", 72.61f},     {"As", 74.9216f},   {"Se", 78.96f},
    {"Br", 79.904f},    {"Kr", 83.8f},      {"Rb", 85.4678f},   {"Sr", 87.62f},     {"Y", 88.9059f},
    {"Zr", 91.224f},    {"Nb", 92.9064f},   {"Mo", 95.94f},     {"Tc", 98.0f},      {"Ru", 101.07f},
    {"Rh", 102.9055f},  {"Pd", 106.42f},    {"Ag", 107.868f},   {"Cd", 112.41f},    {"In", 114.82f},
    {"Sn", 118.71f},    {"Sb", 121.757f},   {"Te", 127.6f},     {"I", 126.9045f},   {"Xe", 131.29f},
    {"Cs", 132.9054f},  {"Ba", 137.33f},    {"La", 138.9055f},  {"Ce", 140.12f},    {"Pr", 140.9077f},
    {"Nd", 144.24f},    {"Pm", 145.0f},     {"Sm", 150.36f},    {"Eu", 151.965f},   {"Gd", 157.25f},
    {"Tb", 158.9253f},  {"Dy", 162.5f},     {"Ho", 164.9303f},  {"Er", 167.26f},    {"Tm", 168.9342f},
    {"Yb", 173.04f},    {"Lu", 174.967f},   {"Hf", 178.49f},    {"Ta", 180.9479f},  {"W", 183.85f},
    {"Re", 186.207f},   {"Os", 190.2f},     {"Ir", 192.22f},    {"Pt", 195.08f},    {"Au", 196.9665f},
    {"Hg", 200.59f},    {"Tl", 204.383f},   {"Pb", 207.2f},     {"Bi", 208.9804f},  {"Po", 209.0f},
    {"At", 210.0f},     {"Rn", 222.0f},     {"Fr", 223.0f},     {"Ra", 226.0254f},  {"Ac", 227.0f},
    {"Th", 232.0381f},  {"Pa", 231.0359f},  {"U", 238.029f},    {"Np", 237.0482f},  {"Pu", 244.0f},
    {"Am", 243.0f},     {"Cm", 247.0f},     {"Bk", 247.0f},     {"Cf", 251.0f},     {"Es", 252.0f},
    {"Fm", 257.0f},     {"Md", 258.0f},     {"No", 259.0f},     {"Lr", 260.0f},     {"Rf", 261.0f},
    {"Ha", 262.0f},     {"Sg", 263.0f},     {"Hs", 262.0f},     {"Bh", 265.0f},     {"Mt", 266.0f},
    {"D", 2.014f},      {"T", 3.016f},
};

}  // namespace

namespace qxs {

void reset_atoms(SpeciesState& s) {
  for (int i = 0; i < kAtomSlots; ++i) {
    if (i < kBuiltinAtoms) {
      s.atoms[i] = {pad(kBuiltin[i].symbol, 2), kBuiltin[i].weight};
    } else {
      s.atoms[i] = {std::string(2, ' '), 0.0f};
    }
  }
  // ATOMS_add increments before writing, so the first added atom lands in slot kBuiltinAtoms.
  s.last_atom = kBuiltinAtoms - 1;
}

}  // namespace qxs

void ATOMS_add(std::string_view symbol, double weight) {
  auto& s = qxs::state();
  // Redefining a symbol, built-in or added, blanks the earlier slot, so lookups scanning from slot
  // 0 find only the new entry. Because every add does this, at most one slot matches and the loop
  // stops there. A blanked slot is not reused.
  for (int i = 0; i <= s.last_atom; ++i) {
    if (qxs::same_symbol(s.atoms[i].symbol, symbol)) {
      s.atoms[i].symbol = "  ";
      break;
    }
  }
  // The check comes after the blanking and looks only at the top of the table. Slots blanked by
  // redefinition still count, so slot kAtomSlots - 1 is the last one that can be filled.
  if (s.last_atom >= qxs::kAtomSlots - 1) {
    LIST_write("ERROR: More than ", qxs::kAtomSlots - 1, " atoms defined");
    INP_stop(1);
  }
  ++s.last_atom;
  s.atoms[s.last_atom] = {qxs::pad(symbol, 2), static_cast<float>(weight)};
}

float ATOMS_weight(std::string_view symbol) {
  const auto& s = qxs::state();
  // This is a linear scan over the used slots. An unknown symbol is listed, raises the
  // QXS_ERR_THERMO condition and yields 0 if control returns.
  for (int i = 0; i <= s.last_atom; ++i) {
    if (qxs::same_symbol(s.atoms[i].symbol, symbol)) return s.atoms[i].weight;
  }
  LIST_write("ERROR: Atom ", qxs::pad(symbol, 2), " is unknow");
  LIST_write("       Check species composition in file thermdata");
  COND_raise(QXS_ERR_THERMO(), "Atom " + qxs::pad(symbol, 2) + " is unknown");
  return 0.0f;
}

std::string ATOMS_symbol(int index) {
  // An index outside the slot range reads like an unused slot: two blanks.
  if (index < 0 || index >= qxs::kAtomSlots) return "  ";
  return qxs::state().atoms[index].symbol;
}

void ATOMS_read() {
  // Pairs of a symbol and the weight that follows it; a symbol without a
  // weight defines nothing.
  std::string symbol;
  // The pending symbol survives across input lines until a weight arrives. "Fe" on one line and
  // 55.8 on the next define Fe. A second symbol before any weight replaces the first, and a weight
  // with no pending symbol is dropped.
  bool have_symbol = false;
  INP_section_begin("");
  do {
    INP_next();
    std::string word;
    double weight = 0.0;
    if (INP_val_word("element symbol", 0, -1, word)) {
      // Only the first two characters are kept, so "Fe2" is stored as "Fe".
      symbol = word.substr(0, std::min<size_t>(word.size(), 2));
      have_symbol = true;
    }
    if (INP_val_quantity("atomic weight", "g/mol", 0, -1, weight)) {
      if (have_symbol) ATOMS_add(symbol, weight);
      // The symbol is cleared after each weight, so a second weight never reuses it.
      have_symbol = false;
    }
  } while (!INP_check_end());
  INP_section_end();
}
