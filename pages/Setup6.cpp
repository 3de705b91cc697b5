#include "pages/Setup6.h"

namespace zepra {

// Constructs the page on its base window and adds no controls itself.
CSetup6::CSetup6(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
