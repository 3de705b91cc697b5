/*
 * Chart page, built from the page base alone with no widgets.
 */
#include "views/Chart.h"

namespace zepra {

CChart::CChart(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {}

}  // namespace zepra
