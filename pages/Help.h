// Help page: the parameter reference with the program's title and version.
#pragma once

#include <span>

#include <QTableWidget>

#include "pages/PageWindow.h"

namespace zepra {

struct HelpRow {
  const char* parameter;    // UTF-8
  const char* explanation;  // UTF-8
};

// The 47 rows of the reference, in the order shown.
std::span<const HelpRow> HelpRows();

constexpr int kHelpDialogWidth = 395;  // dialog units; the width the columns are cut from

class CHelp : public CPageWindow {
  Q_OBJECT
 public:
  explicit CHelp(AppContext& ctx, QWidget* parent = nullptr);

  QTableWidget* List() const { return list_; }

 private:
  QTableWidget* list_ = nullptr;  // 1063
};

}  // namespace zepra
