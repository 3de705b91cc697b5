/*
 * Constructor only; it forwards context and parent to CPageWindow.
 */
#include "pages/Test.h"

namespace zepra {

CTest::CTest(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
