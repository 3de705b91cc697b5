// The link's diagnosis in plain words for the line beside the "USB:" lamp.
#pragma once

#include <string>

#include "link/LinkDiagnosis.h"

namespace zepra {

// One short line: what is wrong, and for a missing permission the fix.
std::string LinkStatusLine(const LinkDiagnosis& d);
// The longer explanation (tool tip): the system's own reason and the fix.
std::string LinkStatusDetail(const LinkDiagnosis& d);

}  // namespace zepra
