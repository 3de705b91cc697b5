/*
 * Constructs the page on its base window and adds no controls itself.
 */
#include "pages/Setup1.h"

namespace zepra {

CSetup1::CSetup1(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
