// Guided test of switches, Hall sensors, accelerator and contactor.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CTest : public CPageWindow {
  Q_OBJECT
 public:
  explicit CTest(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
