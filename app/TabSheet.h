// Tab control that hosts the pages, shows one at a time and tells a newly shown setup page to read.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

#include "core/screen/PageTable.h"
#include "core/session/AppContext.h"
#include "pages/PageWindow.h"

class QTabBar;

namespace zepra {

class TabSheet : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxPages = 16;

  explicit TabSheet(AppContext& ctx, QWidget* parent = nullptr);

  // False when kMaxPages are registered already; the page is not owned.
  bool AddPage(const QString& title, PageWindow* page, int dialogId);
  // Makes every page a child, one tab per page, page 0 shown.
  void Show();
  // Lays every page out below the tab strip.
  void SetRect();
  // Switches to page n without sending any message; the previous index, or -1 when n is out of range.
  int SetCurPage(int n);

  int PageCount() const { return count_; }
  int CurPage() const { return current_; }
  PageWindow* Page(int n) const { return n >= 0 && n < count_ ? pages_[std::size_t(n)] : nullptr; }
  int DialogId(int n) const { return n >= 0 && n < count_ ? dialogIds_[std::size_t(n)] : 0; }
  // Page `index` when the window sends it user messages; nullptr otherwise.
  PageWindow* RegisteredPage(int index) const { return PageAt(index).messaged ? Page(index) : nullptr; }
  QTabBar* TabBar() const { return bar_; }
  // Asks the page shown whether it may be left (it may want its edits
  // written first); `then` runs once it may, and not at all if it stays.
  void LeaveCurrent(std::function<void()> then);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnTabSelected(int index);
  void Switch(int n);
  // Selects tab n in the strip without treating it as the user's choice.
  void SelectTab(int n);

  AppContext& ctx_;
  QTabBar* bar_;
  std::array<QString, kMaxPages> titles_;
  std::array<int, kMaxPages> dialogIds_{};
  std::array<PageWindow*, kMaxPages> pages_{};
  int count_ = 0;
  int current_ = 0;
  bool shown_ = false;
  bool selecting_ = false;  // our own selection changes send no message
};

}  // namespace zepra
