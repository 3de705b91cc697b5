// Motor parameter page.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CSetup2 : public CPageWindow {
  Q_OBJECT
 public:
  explicit CSetup2(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
