// Fuzzing driver of the expression evaluator.
//
// Every line of the input is compiled into one expression set that already
// holds three variables and three parameters; the set is then evaluated,
// printed and its values listed, all with the expression and container
// conditions armed, so that every error comes back through a condition.
//
// Beyond the sanitizers the driver checks two properties:
// - a failed compile is reported through the condition and leaves the set
//   as it was; a successful one raises nothing;
// - the printed form of a compiled expression compiles back into the same
//   tree (same codes, variables and constants, same shape), so the printer
//   never drops a parenthesis the meaning depends on. (The printed form
//   writes function names in upper case; they are read back in lower case.)
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "utils90/exceptions.h"
#include "utils90/expr.h"

namespace {

[[noreturn]] void property_failed(const char* what, std::string_view text) {
  std::fprintf(stderr, "property failed: %s\n  expression: %.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

bool same_value(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_tree(const ExprTree& a, std::int32_t i, const ExprTree& b, std::int32_t j, int depth = 0) {
  if (i < 0 || j < 0) return i < 0 && j < 0;
  const ExprNode& x = a.nodes[static_cast<size_t>(i)];
  const ExprNode& y = b.nodes[static_cast<size_t>(j)];
  if (x.code != y.code) return false;
  if (x.code == EXPR_VARIABLE && x.index != y.index) return false;
  if (x.code == EXPR_CONSTANT && !same_value(x.value, y.value)) return false;
  return same_tree(a, x.left, b, y.left, depth + 1) && same_tree(a, x.right, b, y.right, depth + 1);
}

// A printed form that cannot be read back: cut at 256 characters, or with a
// constant that is not finite.
bool printable_back(const std::string& text) {
  return text.size() < 256 && text.find("Infinity") == std::string::npos &&
         text.find("NaN") == std::string::npos;
}

void arm() { COND_arm(COND_expression(), COND_container()); }

bool caught() { return COND_caught(COND_expression(), COND_container()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Printed expressions and print() values are not looked at.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  COND_reset_all();

  ExprSet set;
  EXPR_set_init(set);
  EXPR_add_variable(set, "T");
  EXPR_add_variable(set, "p");
  EXPR_add_variable(set, "x_1");
  // Positive values only: a negative constant prints as a unary minus.
  EXPR_add_parameter(set, "A", 2.5);
  EXPR_add_parameter(set, "Ea", 1.0e4);
  EXPR_add_parameter(set, "ten", 10.0);

  size_t from = 0;
  while (from <= input.size()) {
    size_t end = input.find('\n', from);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(from, end - from);
    from = end + 1;

    const int variables_before = set.variable_names.count();
    const size_t expressions_before = set.expressions.size();
    arm();
    const ExprNode root = EXPR_add(set, line);
    const bool raised = caught();
    if (root.code == EXPR_NONE) {
      if (!raised) property_failed("compile failed without raising the condition", line);
      if (set.variable_names.count() != variables_before || set.expressions.size() != expressions_before)
        property_failed("failed compile changed the set", line);
      continue;
    }
    if (raised) property_failed("condition raised by a successful compile", line);

    // The printed form reads back into the same tree.
    const ExprTree& tree = set.expressions.back();
    std::string text = EXPR_text(tree);
    if (!printable_back(text)) continue;
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    TokenList variables = set.variable_names;
    arm();
    const ExprTree again = EXPR_compile(text, variables, set.parameter_names, &set.parameter_values);
    if (caught() || again.root_node().code == EXPR_NONE)
      property_failed(("printed form does not compile: " + text).c_str(), line);
    if (!same_tree(tree, tree.root, again, again.root))
      property_failed(("printed form is another expression: " + text).c_str(), line);
  }

  std::vector<double> values(static_cast<size_t>(set.variable_names.count()), 0.0);
  values[0] = 1000.0;
  values[1] = 101325.0;
  values[2] = 0.25;
  arm();
  EXPR_evaluate(set, values);
  EXPR_print(set);
  EXPR_print_values(set, values);
  caught();

  // Lookup of a name taken from the input.
  arm();
  const int index = EXPR_variable_index(set, input.substr(0, std::min<size_t>(input.size(), 30)));
  const bool unknown = caught();
  if (unknown != (index == -1)) property_failed("variable lookup and condition disagree", input);

  EXPR_clear(set);
  return 0;
}
