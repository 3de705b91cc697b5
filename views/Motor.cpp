/*
 * Motor page, built from the page base alone with no widgets.
 */
#include "views/Motor.h"

namespace zepra {

CMotor::CMotor(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
