// Reaction equations and their parsing: the source of the items of a
// reaction element, the parser that turns them into a reaction's lists,
// and the reaction's species from six fixed-column slots.
#pragma once

#include <span>
#include <string_view>

#include "quillax/QXR_reaction.h"

// Source of the items of a reaction element, as the equation parser reads
// them. Each method looks at the current item and, when it matches, takes
// it and moves on to the next item.
class QXR_ItemSource {
 public:
  virtual ~QXR_ItemSource() = default;
  // Takes a number (item "(stoic coeff)").
  virtual bool number(double& value) = 0;
  // Takes a word naming a species of the registry (item "(species name)").
  virtual bool species(int& index) = 0;
  // Takes the item "+".
  virtual bool plus() = 0;
  // The separator (">", "=" or " ") before the current item; the item is
  // kept for the next read and the separator cleared.
  virtual char take_separator() = 0;
  // Reports a message with the input position.
  virtual void report(std::string_view message) = 0;
};

// One parsed term.
struct QXR_ParsedTerm {
  int species = 0;
  double coefficient = 1.0;
};
// Copies parsed terms into a list; the order equals the coefficient.
QXR_rclist QXR_BuildList(std::span<const QXR_ParsedTerm> terms);

// Parses an equation into `reaction`. Returns false without a message when
// the element has no equation; a malformed equation is reported through the
// source and recorded (found is false then as well). The balance is checked.
bool QXR_ParseEquation(QXR_ItemSource& source, QXR_Reaction& reaction);

// set_species of `reaction` with six slots.
void QXR_SetSpecies(QXR_Reaction& reaction, const QXR_Slots& slots);
