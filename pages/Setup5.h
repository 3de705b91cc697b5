// Vehicle settings page.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CSetup5 : public CPageWindow {
  Q_OBJECT
 public:
  explicit CSetup5(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
