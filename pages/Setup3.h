// Accelerator parameter page.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CSetup3 : public CPageWindow {
  Q_OBJECT
 public:
  explicit CSetup3(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
