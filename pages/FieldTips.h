// Puts each field's explanation on the field, its label and its spin as a
// tooltip, and gives every control of a page the name and description a
// screen reader speaks.
#pragma once

#include "model/ControllerModel.h"

class QWidget;

namespace zepra {

// Sets the tooltips, accessible names and descriptions of every field that
// FieldHelps() lists for tab `pageIndex`, then names the page's other
// controls (NameControls).
void ApplyFieldTips(QWidget* page, int pageIndex, const ControllerModel& model = StandardModel());

// Gives each control under `root` that has no accessible name yet the text of
// the label that stands for it: its buddy label, else the nearest label to its
// left on the same row, else the one just above it. A spin's arrows are named
// after the field they step. Visible text stays as it is.
void NameControls(QWidget* root);

// Sets the Tab order of the page's controls to reading order: column by
// column (controls that overlap in x share a column; a column with no row in
// common with its left neighbour joins it), each from the top,
// left to right within a row; a spin right after the edit it steps; the row
// of push buttons below everything else comes last, left to right. For a page
// that is in its window, so that Tab from the control before it enters at the first.
void OrderTabs(QWidget* page);

}  // namespace zepra
