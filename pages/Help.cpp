#include "pages/Help.h"

namespace zepra {

CHelp::CHelp(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
