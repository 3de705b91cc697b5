#include "app/TabSheet.h"

#include <QProxyStyle>
#include <QStyleFactory>
#include <QTabBar>

#include <algorithm>

#include "core/screen/PageTable.h"

namespace zepra {
namespace {

class CompactTabStyle : public QProxyStyle {
 public:
  CompactTabStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return 10;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
  // Every tab change reads a group from the controller: a wheel passing over
  // the strip must not fire a read per notch.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_TabBar_AllowWheelScrolling) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

TabSheet::TabSheet(AppContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx), bar_(new QTabBar(this)) {
  setObjectName("tab1000");
  bar_->setObjectName("tabbar1000");
  bar_->setDrawBase(true);
  bar_->setExpanding(false);
  bar_->setUsesScrollButtons(true);
  // All the tabs must fit the window's width: narrower tab padding than Fusion's.
  auto* style = new CompactTabStyle;
  style->setParent(bar_);
  bar_->setStyle(style);
  // Mouse and keyboard end here: whatever selects a tab shows its page.
  connect(bar_, &QTabBar::currentChanged, this, &TabSheet::OnTabSelected);
}

bool TabSheet::AddPage(const QString& title, PageWindow* page, int dialogId) {
  if (count_ >= kMaxPages || !page) return false;
  const auto i = std::size_t(count_);
  titles_[i] = title;
  pages_[i] = page;
  dialogIds_[i] = dialogId;
  ++count_;
  return true;
}

void TabSheet::Show() {
  if (shown_) return;
  shown_ = true;
  selecting_ = true;
  for (int i = 0; i < count_; ++i) {
    PageWindow* page = pages_[std::size_t(i)];
    page->setParent(this);
    page->hide();
    bar_->addTab(titles_[std::size_t(i)]);
  }
  current_ = 0;
  ctx_.CurrentPage = 0;
  ctx_.linkThread.SetMode(PageAt(0).poll);
  bar_->setCurrentIndex(0);
  selecting_ = false;
  SetRect();
}

void TabSheet::SetRect() {
  bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
  if (count_ == 0) return;
  const QRect tab0 = bar_->tabRect(0);
  // A strip with more tabs than room scrolls; the pages stay where the strip begins.
  const int x = std::max(0, tab0.left());
  const int y = tab0.top() + tab0.height() + 1;
  const int w = width() - x - 2;
  const int h = height() - y - 2;
  for (int i = 0; i < count_; ++i) {
    PageWindow* page = pages_[std::size_t(i)];
    page->setGeometry(x, y, w, h);
    page->raise();
    page->setVisible(i == current_ && shown_);
  }
}

int TabSheet::SetCurPage(int n) {
  if (n < 0 || n >= count_) return -1;
  const int previous = current_;
  if (n != current_) {
    Switch(n);
    SelectTab(n);
  }
  return previous;
}

void TabSheet::Switch(int n) {
  pages_[std::size_t(current_)]->hide();
  current_ = n;
  ctx_.CurrentPage = n;
  // Before any message, so the poller pauses before the page's read is asked for.
  ctx_.linkThread.SetMode(PageAt(n).poll);
  PageWindow* page = pages_[std::size_t(n)];
  page->show();
  page->raise();
}

void TabSheet::OnTabSelected(int index) {
  if (selecting_ || index < 0 || index >= count_ || index == current_) return;
  // The strip shows the old tab again until the page shown lets go: it may ask first.
  const int from = current_;
  SelectTab(from);
  LeaveCurrent([this, index, from] {
    if (current_ != from) return;
    Switch(index);
    SelectTab(index);
    const int message = PageAt(index).readMessage;
    if (PageWindow* receiver = RegisteredPage(index); message && receiver) receiver->OnUserMessage(message);
  });
}

void TabSheet::LeaveCurrent(std::function<void()> then) {
  if (PageWindow* page = Page(current_)) page->Leave(std::move(then));
  else then();
}

void TabSheet::SelectTab(int n) {
  selecting_ = true;
  bar_->setCurrentIndex(n);
  selecting_ = false;
}

void TabSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  SetRect();
}

}  // namespace zepra
