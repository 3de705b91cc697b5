// The link's diagnosis in plain words for the line beside the "USB:" lamp.
#pragma once

#include <string>

#include "link/LinkDiagnosis.h"

namespace zepra {

// One short line: what is wrong, and for a missing permission the fix.
std::string LinkStatusLine(const LinkDiagnosis& d);
// The longer explanation (tool tip): the system's own reason and the fix.
std::string LinkStatusDetail(const LinkDiagnosis& d);

// What the "USB:" lamp, the line beside it and the dashboard show. Link
// supervision alone decides up or down, so the three never disagree: while it
// holds the link up the line says connected, and once it lets go the line
// says why.
struct LinkView {
  bool up = false;     // lamp lit, dashboard shows values; else dark and "---"
  std::string line;
  std::string detail;  // the line's tool tip
};
LinkView SupervisedLinkView(bool supervisionUp, const LinkDiagnosis& d);

}  // namespace zepra
