// Revise (calibration) page.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CSetup4 : public CPageWindow {
  Q_OBJECT
 public:
  explicit CSetup4(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
