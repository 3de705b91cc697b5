/*
 * Gives the main window its title and a fixed size.
 */
#include "app/ZEPRADlg.h"

namespace zepra {

CZEPRADlg::CZEPRADlg(AppContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  setWindowTitle("Motor Control System:");
  setFixedSize(727, 469);
}

}  // namespace zepra
