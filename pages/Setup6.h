// Battery parameter page.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CSetup6 : public CPageWindow {
  Q_OBJECT
 public:
  explicit CSetup6(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
