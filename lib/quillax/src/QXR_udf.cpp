/*
 * Builds and evaluates a per-mechanism block of user-defined expressions and the reactions whose
 * rates come from its variables. QXR_BeginUdf creates the expression set once, with R as a
 * parameter and variables in a fixed order: T, p, one concentration per species, then mole and
 * mass fractions per gas species and a coverage per surface species; QXR_EndUdf sizes udf_values
 * to match. Statements are added one at a time and refused with a message when the parser raises a
 * condition. eval_udf fills the values in the same order and evaluates every statement, warning
 * rather than stopping on errors or non-finite results.
 */
#include "quillax/QXR_udf.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "input/INP_basics.h"
#include "input/INP_read.h"
#include "input/STR_proc.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/QXSS.h"
#include "qxr_state.h"
#include "utils90/listout.h"

using qxr::state;

namespace {

// Longest statement of a block.
constexpr size_t kStatementLength = 256;

}  // namespace

void QXR_BeginUdf(QXR_Mechanism& mechanism) {
  // Later calls keep the existing set, so variables are declared only once per mechanism.
  if (mechanism.udf) return;
  auto udf = std::make_unique<QXR_Udf>();
  ExprSet& set = udf->set;
  EXPR_set_init(set);
  EXPR_add_parameter(set, "R", QXR_R);
  EXPR_add_variable(set, "T");
  EXPR_add_variable(set, "p");
  udf->n_species = QXS_count();
  for (int k = 1; k <= udf->n_species; ++k) EXPR_add_variable(set, "c_" + std::string(STR_trim_right(QXS_name(k))));
  const int ng = QXSG_count();
  // first_x marks where the X_ variables start; the Y_ variables follow directly at first_x + ng,
  // which eval_udf relies on when writing by offset.
  udf->first_x = set.variable_names.count();
  for (int i = 1; i <= ng; ++i) EXPR_add_variable(set, "X_" + std::string(STR_trim_right(QXSG_name(i))));
  for (int i = 1; i <= ng; ++i) EXPR_add_variable(set, "Y_" + std::string(STR_trim_right(QXSG_name(i))));
  for (int i = 1; i <= ng; ++i) {
    // Gas entries store zero-based registry indices, while surface entries below stay one-based
    // and are shifted when read.
    udf->gas.push_back(QXSG_registry_index(i) - 1);
    udf->gas_mass.push_back(QXSG_molar_mass(i));
  }
  udf->first_theta = set.variable_names.count();
  for (int i = 1; i <= QXSS_count(); ++i) {
    EXPR_add_variable(set, "theta_" + std::string(STR_trim_right(QXSS_name(i))));
    udf->surface.push_back(QXSS_registry_index(i));
  }
  mechanism.udf = std::move(udf);
  // udf_values is sized here so it matches the variables even before any statement is added.
  QXR_EndUdf(mechanism);
}

bool QXR_AddUdfStatement(QXR_Mechanism& mechanism, std::string_view text, std::string& message) {
  QXR_BeginUdf(mechanism);
  // Statements longer than kStatementLength are cut without notice.
  text = text.substr(0, std::min(text.size(), kStatementLength));
  Condition& error = COND_expression();
  COND_arm(error);
  EXPR_add(mechanism.udf->set, text);
  // On a parse condition the statement text is not stored and the caller gets the trimmed
  // condition message.
  if (COND_caught(error)) {
    message = std::string(STR_trim_right(error.message()));
    return false;
  }
  mechanism.udf->statements.emplace_back(text);
  return true;
}

void QXR_EndUdf(QXR_Mechanism& mechanism) {
  if (!mechanism.udf) return;
  // resize keeps existing values and zero-fills any new slots.
  mechanism.udf_values.resize(static_cast<size_t>(mechanism.udf->set.variable_names.count()), 0.0);
}

void QXR_ReadUdf(QXR_Mechanism& mechanism) {
  QXR_BeginUdf(mechanism);
  // Statements are read as whole tokens (quoted when they hold blanks or
  // "="), longer than the items of the option tables.
  std::string token;
  // Only </UDF> ends the loop; any other tag is an input error, while a bad statement is reported
  // and recorded but reading continues.
  while (true) {
    const int kind = INP_next_token(token);
    if (kind == INP_CLOSE_TAG && STR_equal_nocase(STR_trim(token), "UDF")) break;
    if (kind == INP_CLOSE_TAG || kind == INP_OPEN_TAG) INP_error("Expecting </UDF>");
    std::string message;
    if (!QXR_AddUdfStatement(mechanism, token, message)) {
      INP_error_message(message);
      QXR_RecordError(message);
    }
  }
  QXR_EndUdf(mechanism);
}

namespace qxr {

void eval_udf(const QXR_Mechanism& mechanism, const double* c, double T) {
  const QXR_Udf& udf = *mechanism.udf;
  std::span<double> values(mechanism.udf_values);
  double* v = values.data();
  v[0] = T;
  double total = 0.0;
  for (int g : udf.gas) total += c[g];
  // Pressure is R*T times the summed gas concentrations, the ideal-gas relation.
  v[1] = QXR_R * T * total;
  for (int k = 0; k < udf.n_species; ++k) v[2 + k] = c[k];
  const size_t ng = udf.gas.size();
  double mean_mass = 0.0;
  for (size_t i = 0; i < ng; ++i) {
    // With no gas present every mole fraction is 0 rather than a division by zero.
    const double x = total > 0.0 ? c[udf.gas[i]] / total : 0.0;
    v[static_cast<size_t>(udf.first_x) + i] = x;
    mean_mass += x * udf.gas_mass[i];
  }
  for (size_t i = 0; i < ng; ++i) {
    const double x = v[static_cast<size_t>(udf.first_x) + i];
    // Mass fraction Y = X*M/mean M. Example: gas concentrations 1 and 3 with masses 2 and 4 give X
    // 0.25 and 0.75, mean mass 3.5, and Y about 0.143 and 0.857.
    v[static_cast<size_t>(udf.first_x) + ng + i] = mean_mass > 0.0 ? x * udf.gas_mass[i] / mean_mass : 0.0;
  }
  for (size_t i = 0; i < udf.surface.size(); ++i) {
    v[static_cast<size_t>(udf.first_theta) + i] =
        QXSS_coverage_from_conc(static_cast<int>(i) + 1, c[udf.surface[i] - 1]);
  }
  Condition& error = COND_expression();
  // The condition is re-armed for each statement, so one failing statement gives a warning and the
  // rest are still evaluated.
  for (size_t n = 0; n < udf.set.expressions.size(); ++n) {
    COND_arm(error);
    const double result = EXPR_evaluate_one(udf.set.expressions[n], values);
    if (COND_caught(error)) {
      LIST_write("WARNING:", STR_trim_right(error.message()));
    } else if (!std::isfinite(result)) {
      // The evaluator divides by zero without a condition.
      LIST_write("WARNING:", "UDF statement gives a non-finite value: ", udf.statements[n]);
    }
  }
}

}  // namespace qxr

void QXR_EvalUdf(const QXR_Mechanism& mechanism, std::span<const double> c, double T) {
  // The block reads one concentration per species it was defined with.
  if (!mechanism.udf || c.size() < static_cast<size_t>(mechanism.udf->n_species)) return;
  qxr::eval_udf(mechanism, c.data(), T);
}

bool QXR_AddUdfReaction(QXR_Mechanism& mechanism, std::unique_ptr<QXR_UdfReaction> reaction,
                        std::string_view variable) {
  // Variable names are cut to 32 characters before lookup.
  variable = variable.substr(0, std::min<size_t>(variable.size(), 32));
  int index = -1;
  Condition& error = COND_container();
  COND_arm(error);
  if (mechanism.udf) {
    index = EXPR_variable_index(mechanism.udf->set, variable);
  } else {
    // Without a block the name is looked up in an empty set, so the same failure path produces the
    // error message.
    ExprSet none;
    index = EXPR_variable_index(none, variable);
  }
  if (COND_caught(error) || index < 1) {
    const std::string message(STR_trim_right(error.message()));
    INP_error_message(message);
    QXR_RecordError(message);
    return false;
  }
  // On success the reaction stores the variable index and a pointer back to its mechanism, then
  // passes to the mechanism's ownership.
  reaction->variable = index;
  reaction->mechanism = &mechanism;
  mechanism.add(std::move(reaction));
  return true;
}

namespace {

class UdfReactionReader : public QXR_EquationReader {
 public:
  explicit UdfReactionReader(QXR_Mechanism& mechanism) : mechanism_(mechanism) {}
  void item() override {
    // Once the equation fails to parse, every item is skipped and the variable key is never read.
    if (!equation(*reaction_)) return;
    word("variable", 1, 1, variable_);
  }
  void finish() override {
    // The reaction is added only when an equation was found; ownership moves out of the reader
    // here.
    if (found()) QXR_AddUdfReaction(mechanism_, std::move(reaction_), variable_);
  }

 private:
  QXR_Mechanism& mechanism_;
  std::unique_ptr<QXR_UdfReaction> reaction_ = std::make_unique<QXR_UdfReaction>();
  std::string variable_;
};

}  // namespace

void QXR_ReadUdfReaction(QXR_Mechanism& mechanism) {
  UdfReactionReader reader(mechanism);
  INP_read_section(reader, "UDF-Reaction");
}
