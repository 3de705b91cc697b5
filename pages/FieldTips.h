// Puts each field's explanation on the field, its label and its spin as a tooltip.
#pragma once

#include "model/ControllerModel.h"

class QWidget;

namespace zepra {

// Sets the tooltips of every field that FieldHelps() lists for tab `pageIndex`.
void ApplyFieldTips(QWidget* page, int pageIndex, const ControllerModel& model = StandardModel());

}  // namespace zepra
