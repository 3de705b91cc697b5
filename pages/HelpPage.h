// Help page: the parameter reference with the program's title and version.
#pragma once

#include <QTableWidget>

#include "core/screen/HelpRows.h"
#include "pages/PageWindow.h"

namespace zepra {

constexpr int kHelpDialogWidth = 395;  // layout units; the width the first two columns are cut from

class HelpPage : public PageWindow {
  Q_OBJECT
 public:
  explicit HelpPage(AppContext& ctx, QWidget* parent = nullptr);

  QTableWidget* List() const { return list_; }

 private:
  // Rows keep their given height unless a wrapped entry needs more.
  void FitRows();

  QTableWidget* list_ = nullptr;  // 1063
};

}  // namespace zepra
