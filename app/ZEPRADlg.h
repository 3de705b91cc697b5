// The main window: toolbar, tab sheet with the twelve pages, link lamp.
#pragma once

#include <QWidget>

#include "core/AppContext.h"

namespace zepra {

class CZEPRADlg : public QWidget {
  Q_OBJECT
 public:
  explicit CZEPRADlg(AppContext& ctx, QWidget* parent = nullptr);

 private:
  AppContext& ctx_;
};

}  // namespace zepra
