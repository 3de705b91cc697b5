#include "pages/Setup3.h"

namespace zepra {

// Constructs the page on its base window and adds no controls itself.
CSetup3::CSetup3(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
