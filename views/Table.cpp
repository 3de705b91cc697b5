#include "views/Table.h"

namespace zepra {

CTable::CTable(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
