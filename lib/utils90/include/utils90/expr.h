// Arithmetic expressions: compiled once from text into trees, evaluated many
// times with changing variable values.
//
// An expression set holds the variable names, named constants (parameters)
// with their values, and its compiled expressions. Variable values live in
// the caller's array, indexed like the variable names (index 1 is element 0);
// assignments ("k = 2*T") create a new variable at compile time and write
// into that array at evaluation. Compile and evaluation errors raise the
// expression condition (COND_expression); armed, the operation returns a
// neutral result; unarmed, the process ends.
//
//   ExprSet set;
//   EXPR_add_variable(set, "T");
//   EXPR_add(set, "k = 2*T");            // creates variable 2, "k"
//   std::vector<double> values{300.0, 0.0};
//   EXPR_evaluate(set, values);          // values[1] == 600
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils90/lists.h"

// Node kinds.
enum ExprCode : std::int32_t {
  EXPR_CONSTANT = 0,
  EXPR_VARIABLE = 1,
  EXPR_ASSIGN = 2,
  EXPR_ADD = 11,
  EXPR_SUBTRACT = 12,
  EXPR_MULTIPLY = 13,
  EXPR_DIVIDE = 14,
  EXPR_POWER = 15,
  EXPR_NEGATE = 16,
  EXPR_ABS = 20,
  EXPR_SQRT = 23,
  EXPR_EXP = 24,
  EXPR_LOG = 25,
  EXPR_LOG10 = 26,
  EXPR_SIN = 27,
  EXPR_COS = 28,
  EXPR_TAN = 29,
  EXPR_ASIN = 30,
  EXPR_ACOS = 31,
  EXPR_ATAN = 32,
  EXPR_PRINT = 39,
  EXPR_MIN = 40,
  EXPR_MAX = 41,
  EXPR_GREATER = 50,
  EXPR_LESS = 51,
  EXPR_GREATER_EQUAL = 52,
  EXPR_LESS_EQUAL = 53,
  EXPR_PARENTHESIS = 77,  // marker on the compiler's operator stack
  EXPR_NONE = -99,        // no node / compile error
};

struct ExprNode {
  std::int32_t code = EXPR_NONE;
  std::int32_t index = 0;  // variable index (1-based); error position of a failed compile
  double value = 0.0;      // constant
  std::int32_t left = -1;  // position of the first operand in the tree, -1 = none
  std::int32_t right = -1;
};

// One compiled expression; children come before their parents.
struct ExprTree {
  std::vector<ExprNode> nodes;
  std::int32_t root = -1;

  const ExprNode& root_node() const;
};

struct ExprSet {
  std::vector<ExprTree> expressions;
  TokenList variable_names;   // 24 characters, letter case counts
  TokenList parameter_names;
  std::vector<double> parameter_values;
};

// Empties the set (names, parameter values and expressions).
void EXPR_set_init(ExprSet& set);
// Appends a variable name; yields its index (the new count).
int EXPR_add_variable(ExprSet& set, std::string_view name);
void EXPR_add_parameter(ExprSet& set, std::string_view name, double value);
// Position of `name` among the variables; an unknown name raises
// "Unknown variable name :<name>" on the container condition and yields -1.
int EXPR_variable_index(ExprSet& set, std::string_view name);

// Compiles `text` against the set's variables and parameters and appends the
// tree. Yields the root node; after an error its code is EXPR_NONE with the
// 1-based character position of the failing token in `index`, and the set is
// left as it was (no tree, no new variable).
ExprNode EXPR_add(ExprSet& set, std::string_view text);

// The compiler itself: new variables are appended to `variables`; parameter
// values come from `parameter_values` (nullptr: parameters cannot be used).
ExprTree EXPR_compile(std::string_view text, TokenList& variables, const TokenList& parameters,
                      const std::vector<double>* parameter_values);

// Evaluates every expression in order. `values` must hold one entry per
// variable name of the set. Does not allocate.
void EXPR_evaluate(const ExprSet& set, std::span<double> values);
double EXPR_evaluate_one(const ExprTree& tree, std::span<double> values);

// Printed form of one expression (at most 256 characters).
std::string EXPR_text(const ExprTree& tree);
// Writes every expression of the set in its printed form, one per record.
void EXPR_print(const ExprSet& set);
// Writes one record per variable: the name, "=" and the value.
void EXPR_print_values(const ExprSet& set, std::span<const double> values);

// Frees all trees, names and values.
void EXPR_clear(ExprSet& set);
