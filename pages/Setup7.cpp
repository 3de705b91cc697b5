#include "pages/Setup7.h"

namespace zepra {

// Constructs the page on its base window and adds no controls itself.
CSetup7::CSetup7(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
