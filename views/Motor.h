// Dashboard of the live state.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CMotor : public CPageWindow {
  Q_OBJECT
 public:
  explicit CMotor(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
