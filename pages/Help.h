// Help page: the parameter reference.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CHelp : public CPageWindow {
  Q_OBJECT
 public:
  explicit CHelp(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
