#include "pages/Setup2.h"

namespace zepra {

// Constructs the page on its base window and adds no controls itself.
CSetup2::CSetup2(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
