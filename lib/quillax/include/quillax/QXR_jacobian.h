// Sparse layouts of a mechanism's concentration Jacobian dw/dc and where
// their values are stored; the derivatives themselves are members of
// QXR_Mechanism (concentration_jacobian, temperature_derivative, jacobian).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct QXR_JacobianLayout {
  int n = 0;
  std::vector<int> colptr;  // n + 1
  std::vector<int> rowind;  // nnz
  // Per planned reaction r: its distinct columns cols[col0[r] .. col0[r+1])
  // (a pressure table lists the gas columns first), and from
  // slot0[r] on, for each of those columns, the pattern position of each of
  // its production entries.
  std::vector<int> col0, cols, slot0, slots;
  int plan_size = -1;
  bool full = false;  // every entry: reactions of other kinds are differenced
  // Every value summed in a register from the mechanism's signed
  // derivatives, in mechanism order: values are taken four at a time (in
  // order of their entry counts), block b covering the values
  // lane_value[4 b ..] (-1: none) with block_rows[b] .. [b + 1] rows of four
  // derivative positions (two to a word, the first in the low half), short
  // lanes padded with the derivatives' 0 at the end.
  std::vector<int> lane_value, block_rows;
  std::vector<std::uint64_t> lane_words;
  // Where value q of the pattern is stored in the caller's array (empty:
  // at q), see QXR_RedirectLayout.
  std::vector<int> position;
  int nnz() const { return static_cast<int>(rowind.size()); }
};

// Stores the values of `layout` at positions of the caller's choice in the
// calls of QXR_Mechanism::concentration_jacobian with this layout: value q
// (of the pattern colptr/rowind) at to[q] (to.size() = layout.nnz(); several
// values may share a position the caller ignores). The values array then
// covers every position; the others are left as they are.
void QXR_RedirectLayout(QXR_JacobianLayout& layout, std::span<const int> to);
