// Reading mechanisms from the tagged input: <MECHANISM> with its
// <PARAMETERS>, the items of a reaction element as the equation parser
// takes them, and the base of the readers of tagged reaction elements.
#pragma once

#include "input/INP_link.h"
#include "quillax/QXR_equation.h"
#include "quillax/QXR_reaction.h"

// The items of the tagged element being read, as the equation parser takes
// them: a taken item moves the input on to the next item, and reports carry
// the input position.
class QXR_InputItems : public QXR_ItemSource {
 public:
  bool number(double& value) override;
  bool species(int& index) override;
  bool plus() override;
  char take_separator() override;
  void report(std::string_view message) override;
  // Whether a report was made.
  bool reported() const { return reported_; }

 private:
  bool reported_ = false;
};

// Takes the current item unread; an opening tag is taken with its whole
// element. A closing tag is left for the end-of-section check.
void QXR_SkipItem();

// Base of the readers of tagged reaction elements whose items begin with a
// reaction string. A derived item() calls equation() first and offers the
// current item to its options only when it returns true.
class QXR_EquationReader : public INP_SectionReader {
 protected:
  // Parses the reaction string into `reaction` on the first item. After a
  // malformed string (reported and recorded) the rest of the element is
  // taken unread and false is returned for every item.
  bool equation(QXR_Reaction& reaction);
  // Whether a complete equation was read.
  bool found() const { return found_; }

 private:
  bool parsed_ = false;
  bool found_ = false;
  bool skipping_ = false;
};

// Reads <MECHANISM> (its opening tag just taken): the optional leading
// <PARAMETERS>, QXR_Init, then the gas-phase and surface sections and the
// "monitor" option up to </MECHANISM>.
void QXR_ReadMechanism();
// Reads <PARAMETERS> of <MECHANISM> (its opening tag just taken) into the
// capacities.
void QXR_ReadParameters();
