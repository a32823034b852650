// User-defined function blocks (<UDF>) of a mechanism and the reactions
// whose net rate is one of their variables (<UDF-Reaction>).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillax/QXR_reaction.h"
#include "utils90/expr.h"

class QXR_Mechanism;

// User-defined function block: expression statements evaluated with the
// state before each rate evaluation of their mechanism. Predefined names:
// the constant R, the variables T (K) and p (Pa), c_<name> for every
// species, X_<name> and Y_<name> (mole and mass fractions) for every
// gas-phase species and theta_<name> for every surface species, in this
// order; statements may assign new variables.
struct QXR_Udf {
  ExprSet set;
  std::vector<std::string> statements;  // source texts, for warnings
  int n_species = 0;                    // c_ variables: positions 3 .. 2 + n_species
  std::vector<int> gas;                 // registry position of each gas-phase species
  std::vector<double> gas_mass;         // their molar masses
  std::vector<int> surface;             // registry position of each surface species
  int first_x = 0, first_theta = 0;     // 0-based value positions; Y_ follows X_
};

// Sparse layout of a mechanism's concentration Jacobian dw/dc over the
// registry: the structural pattern in compressed columns (0-based, rows
// ascending within a column) and, for every planned reaction, where its
// entries go in that pattern. Built once by

// Reads a <UDF> element (its tag already taken) into the mechanism's block:
// every item is one statement (up to 256 characters). A compile error is
// reported with the evaluator's message and recorded. A second <UDF> for
// the same mechanism continues its block.
void QXR_ReadUdf(QXR_Mechanism& mechanism);
// The steps of QXR_ReadUdf: enter the predefined names (unless the block
// exists), compile one statement (false with the evaluator's message), and
// size the value array.
void QXR_BeginUdf(QXR_Mechanism& mechanism);
bool QXR_AddUdfStatement(QXR_Mechanism& mechanism, std::string_view text, std::string& message);
void QXR_EndUdf(QXR_Mechanism& mechanism);
// Sets the predefined variables from (c, T) and runs the statements; an
// evaluation error, or a statement whose value is not finite (division by
// zero), prints a warning and the evaluation goes on. Does not allocate
// unless it warns.
void QXR_EvalUdf(const QXR_Mechanism& mechanism, std::span<const double> c, double T);

// Appends a UDF reaction whose net rate is the block's variable `variable`.
// An unknown name is reported with the evaluator's message and recorded;
// the reaction is then dropped (false).
bool QXR_AddUdfReaction(QXR_Mechanism& mechanism, std::unique_ptr<QXR_UdfReaction> reaction,
                        std::string_view variable);

// Reads a <UDF-Reaction> element (its tag already taken): the reaction
// string and "variable", the name of a variable of the mechanism's block
// (up to 32 characters), and adds the reaction to the mechanism.
void QXR_ReadUdfReaction(QXR_Mechanism& mechanism);
