// Chart of the last loaded recording.
#pragma once

#include "pages/PageWindow.h"

namespace zepra {

class CChart : public CPageWindow {
  Q_OBJECT
 public:
  explicit CChart(AppContext& ctx, QWidget* parent = nullptr);
};

}  // namespace zepra
