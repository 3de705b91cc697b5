#include "pages/Setup5.h"

namespace zepra {

// Constructs the page on its base window and adds no controls itself.
CSetup5::CSetup5(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
