// Controller parameter page.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CSetup1 : public CPageWindow {
  Q_OBJECT
 public:
  explicit CSetup1(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
