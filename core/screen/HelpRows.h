// The Help page's parameter reference: its 47 rows of text, kept apart from the widgets so field tooltips can quote them.
#pragma once

#include <span>

namespace zepra {

struct HelpRow {
  const char* parameter;    // UTF-8
  const char* explanation;  // UTF-8
};

// The Help page's 47 rows, in the order shown.
std::span<const HelpRow> HelpRows();

}  // namespace zepra
