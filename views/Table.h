// Recording table with its batch control and files.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CTable : public CPageWindow {
  Q_OBJECT
 public:
  explicit CTable(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
