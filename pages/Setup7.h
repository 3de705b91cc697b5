// Start options page.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CSetup7 : public CPageWindow {
  Q_OBJECT
 public:
  explicit CSetup7(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
