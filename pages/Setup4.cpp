#include "pages/Setup4.h"

namespace zepra {

// Constructs the page on its base window and adds no controls itself.
CSetup4::CSetup4(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
