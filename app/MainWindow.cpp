#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>

#include "app/ControllerChooser.h"
#include "app/Images.h"
#include "app/QtNotifier.h"
#include "app/RecordingIndicator.h"
#include "app/TabSheet.h"
#include "core/screen/PageTable.h"
#include "core/session/LinkStatus.h"
#include "core/session/StatusPoller.h"
#include "pages/AcceleratorPage.h"
#include "pages/BackupPage.h"
#include "pages/LogsPage.h"
#include "pages/BatteryPage.h"
#include "pages/ChartPage.h"
#include "pages/ControllerPage.h"
#include "pages/DashboardPage.h"
#include "pages/FieldTips.h"
#include "pages/HelpPage.h"
#include "pages/MotorPage.h"
#include "pages/RevisePage.h"
#include "pages/StartPage.h"
#include "pages/TablePage.h"
#include "pages/TestPage.h"
#include "pages/SchemeColours.h"
#include "pages/VehiclePage.h"

namespace zepra {
namespace {

// The widget class of each kind of page.
std::unique_ptr<PageWindow> MakePage(PageKind kind, AppContext& ctx) {
  switch (kind) {
    case PageKind::Dashboard: return std::make_unique<DashboardPage>(ctx);
    case PageKind::Controller: return std::make_unique<ControllerPage>(ctx);
    case PageKind::Motor: return std::make_unique<MotorPage>(ctx);
    case PageKind::Accelerator: return std::make_unique<AcceleratorPage>(ctx);
    case PageKind::Revise: return std::make_unique<RevisePage>(ctx);
    case PageKind::Battery: return std::make_unique<BatteryPage>(ctx);
    case PageKind::Start: return std::make_unique<StartPage>(ctx);
    case PageKind::Vehicle: return std::make_unique<VehiclePage>(ctx);
    case PageKind::Test: return std::make_unique<TestPage>(ctx);
    case PageKind::Table: return std::make_unique<TablePage>(ctx);
    case PageKind::Chart: return std::make_unique<ChartPage>(ctx);
    case PageKind::Help: return std::make_unique<HelpPage>(ctx);
    case PageKind::Backup: return std::make_unique<BackupPage>(ctx);
    case PageKind::Logs: return std::make_unique<LogsPage>(ctx);
  }
  return nullptr;
}

}  // namespace

MainWindow::MainWindow(AppContext& ctx, std::filesystem::path settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ctx_(ctx),
      settingsFile_(std::move(settingsPath)) {
  ctx_.settingsFile = &settingsFile_;
  // The pages exist for the window's whole life, built in tab order.
  for (const PageInfo& p : Pages()) pages_[std::size_t(p.index)] = MakePage(p.kind, ctx_);
  ctx_.telemetry.Update([](TelemetrySample& s) {
    s.NoData = 1;
    s.Cruise = 0;
  });

  // Start-up.
  setWindowTitle(kWindowCaption);
  setWindowIcon(AppIcon());
  // The default size is the smallest: every page was laid out for it.
  setMinimumSize(kDialogWidth, kDialogHeight + kToolbarHeight);
  resize(minimumSize());
  CreateToolbar();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  lineTop_ = new QFrame(this);
  lineTop_->setFrameShape(QFrame::HLine);
  lineTop_->setFrameShadow(QFrame::Sunken);

  tabSheet_ = new TabSheet(ctx_, this);
  for (const PageInfo& p : Pages()) {
    PageWindow* page = pages_[std::size_t(p.index)].get();
    tabSheet_->AddPage(QString::fromUtf8(p.title), page, p.dialogId);
    ApplyFieldTips(page, p.index, ctx_.session.Model());
  }
  tabSheet_->Show();
  // Once the pages are in the window's Tab ring; the dashboard keeps its own order.
  for (const PageInfo& p : Pages())
    if (p.index != MonitorPageIndex) OrderTabs(pages_[std::size_t(p.index)].get());
  // After the tab sheet's own handler, so a page's read has reached the link.
  connect(tabSheet_->TabBar(), &QTabBar::currentChanged, this, &MainWindow::UpdateTitle);
  CreateShortcuts();

  lineBottom_ = new QFrame(this);
  lineBottom_->setFrameShape(QFrame::HLine);
  lineBottom_->setFrameShadow(QFrame::Sunken);
  usb_ = new QLabel("USB:", this);
  usb_->setObjectName("staticUsb");
  lamp_ = new QLabel(this);
  DrawImages();
  lamp_->setObjectName("bitmapUsb");
  lamp_->setPixmap(lampDownImage_);  // dark until the controller has answered
  linkStatus_ = new QLabel(this);
  linkStatus_->setObjectName("staticLinkStatus");
  chooser_ = new ControllerChooser(ctx_.link, this);
  chooser_->setMinimumWidth(330);
  connect(chooser_, &ControllerChooser::Chosen, this, [this](const QString& node) { SwitchController(node.toStdString()); });
  if (DeviceWatcher* watcher = ctx_.link.Watcher()) {
    // From the watcher's thread to this one; nothing is called once the window is gone.
    watchId_ = watcher->Listen([this](const DeviceEvent&) {
      QMetaObject::invokeMethod(this, &MainWindow::OnDevicesChanged, Qt::QueuedConnection);
    });
  }
  ShowLink(false);
  // A running recording shows on every page; a batch a killed run left behind is saved before anything can empty it.
  auto* recording = new RecordingIndicator(ctx_, this);
  recording_ = recording;
  LayOut();
  RefreshChooser();
  recording->RescueUnfinishedBatch();

  // The link starts closed (its thread is not running yet); whoever needs it
  // first connects. The port number in the vehicle settings opens nothing:
  // the controller is reached over USB only.
  ctx_.link.Close();
  // Settings before the poller, so its first speeds use them.
  std::string loadFailure;
  if (!settingsFile_.Load(ctx_.vehicle, &loadFailure)) {
    std::fprintf(stderr, "zepra: %s\n", loadFailure.c_str());
    // Told once the window is up, not from inside its construction.
    QTimer::singleShot(0, this, [this, loadFailure] { ctx_.notifier.Message(loadFailure); });
  }
  if (const std::string note = TakeExitNote(ExitNotePath(settingsFile_.Path())); !note.empty())
    QTimer::singleShot(0, this, [this, note] { ctx_.notifier.Message("When ZEPRA last closed:\n" + note); });
  poller_ = std::make_unique<StatusPoller>(ctx_, [this](std::function<void()> drawn) {
    RefreshFromPoller(std::move(drawn));
  });
  poller_->Start();

  timer1_ = new QTimer(this);
  timer1_->setObjectName("timer1");
  connect(timer1_, &QTimer::timeout, this, &MainWindow::TimerTick);
  timer1_->start(kMainTimerMs);

  if (auto* start = dynamic_cast<StartPage*>(pages_[StartPageIndex].get()))
    connect(start, &StartPage::VersionRead, this, &MainWindow::UpdateTitle);
  UpdateTitle();
}

void MainWindow::CreateToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName("toolbar128");
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setIconSize(QSize(50, 48));
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  struct Button {
    int id;
    ToolbarPicture picture;
    const char* label;
    const char* does;
    const char* keys;
  };
  static constexpr Button kButtons[] = {
      {ID_MONITOR, ToolbarPicture::Monitor, "Monitor", "Show the live dashboard", "Alt+M"},
      {ID_SETUP_CONTROL, ToolbarPicture::Setup, "Setup Control",
       "Show the Controller page and read its values from the controller again", "Alt+S"},
      {ID_TEST, ToolbarPicture::Test, "Test", "Test the switches, Hall sensors, accelerator and contactor",
       "Alt+T"},
      {ID_RECORD_TABLE, ToolbarPicture::Table, "Record Table", "Record live samples, save and load recordings",
       "Alt+R"},
      {ID_RECORD_CHART, ToolbarPicture::Chart, "Record Chart", "Draw the last loaded recording as curves",
       "Alt+C"},
      {ID_HELP, ToolbarPicture::Help, "Help", "Show what every parameter means", "F1"},
      {ID_EXIT, ToolbarPicture::Exit, "Exit", "Save the vehicle settings and close the program", "Ctrl+Q"},
  };
  for (std::size_t i = 0; i < std::size(kButtons); ++i) {
    const Button& b = kButtons[i];
    QAction* action = toolbar_->addAction(ToolbarIcon(b.picture, b.label, palette().color(QPalette::ButtonText)), b.label);
    action->setData(int(b.picture));
    action->setObjectName(QString("action%1").arg(b.id));
    action->setShortcut(QKeySequence(QString::fromLatin1(b.keys)));
    action->setShortcutContext(Qt::WindowShortcut);
    action->setToolTip(QString("%1: %2 (%3)").arg(b.label, b.does, b.keys));
    QWidget* button = toolbar_->widgetForAction(action);
    button->setObjectName(QString("button%1").arg(b.id));
    button->setFocusPolicy(Qt::NoFocus);
    const int id = b.id;
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    if (i + 1 < std::size(kButtons)) toolbar_->addSeparator();
  }
  toolbarBorder_ = new QFrame(this);
  toolbarBorder_->setFrameShape(QFrame::HLine);
  toolbarBorder_->setFrameShadow(QFrame::Sunken);
}

void MainWindow::LayOut() {
  const int W = width();
  const int extraH = std::max(0, height() - (kDialogHeight + kToolbarHeight));
  const int extraW = std::max(0, W - kDialogWidth);
  const int top = kToolbarHeight;
  toolbar_->setGeometry(0, 0, W, kToolbarHeight - 2);
  toolbarBorder_->setGeometry(0, kToolbarHeight - 2, W, 2);
  recording_->setGeometry(470, 3, W - 6 - 470, kToolbarHeight - 6);  // right of the toolbar's buttons
  lineTop_->setGeometry(0, top + Du(1), W, 2);
  tabSheet_->setGeometry(QRect(Du(0), top + Du(6), Du(486) + extraW, Du(289) + extraH));
  // Now, not at the deferred resize event: pages are placed before the window is first shown.
  tabSheet_->SetRect();
  lineBottom_->setGeometry(0, top + Du(295) + extraH, W, 2);
  usb_->setGeometry(QRect(Du(7), top + Du(297) + extraH, Du(23), Du(13)));
  lamp_->setGeometry(48, 512 - kToolbarHeight + top + extraH, 14, 14);
  chooser_->move(W - 6 - 330, 509 - kToolbarHeight + top - 2 + extraH);
  PlaceLinkLine();
}

void MainWindow::PlaceLinkLine() {
  // The line ends where the chooser begins, when there is one.
  const int right = chooser_->isHidden() ? width() - 6 : chooser_->x() - 6;
  linkStatus_->setGeometry(70, 509 + std::max(0, height() - (kDialogHeight + kToolbarHeight)), right - 70, 20);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void MainWindow::ShowPage(int n, int readMessage) {
  // The same page stays without asking, unless the group is read again over its edits.
  if (n == tabSheet_->CurPage() && !readMessage) return;
  tabSheet_->LeaveCurrent([this, n, readMessage] {
    tabSheet_->SetCurPage(n);
    tabSheet_->show();
    if (PageWindow* page = tabSheet_->RegisteredPage(n); page && readMessage)
      page->OnUserMessage(readMessage);
  });
}

void MainWindow::OnCommand(int id) {
  switch (id) {
    case ID_MONITOR: ShowPage(MonitorPageIndex); break;
    case ID_SETUP_CONTROL:
      // Sent even when the page was shown already: this is how the group is read again.
      ShowPage(ControllerPageIndex, PageAt(ControllerPageIndex).readMessage);
      break;
    case ID_TEST: ShowPage(TestPageIndex); break;
    case ID_RECORD_TABLE: ShowPage(TablePageIndex); break;
    case ID_RECORD_CHART: ShowPage(ChartPageIndex); break;
    case ID_HELP: ShowPage(HelpPageIndex); break;
    case ID_EXIT: close(); break;
    default: break;
  }
}

void MainWindow::SelectTab(int n) { tabSheet_->TabBar()->setCurrentIndex(n); }

void MainWindow::StepTab(int delta) {
  const int count = tabSheet_->PageCount();
  if (count > 0) SelectTab(((tabSheet_->CurPage() + delta) % count + count) % count);
}

void MainWindow::CreateShortcuts() {
  // The tab bar's own keys only work while it has the focus; these work
  // from any field, and each goes through the tab bar so the page reads.
  const std::pair<const char*, int> keys[] = {
      {"Ctrl+Tab", +1}, {"Ctrl+PgDown", +1}, {"Ctrl+Shift+Tab", -1}, {"Ctrl+PgUp", -1}};
  for (auto [sequence, delta] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(sequence)), this);
    shortcut->setObjectName(QString("shortcut_") + sequence);
    connect(shortcut, &QShortcut::activated, this, [this, d = delta] { StepTab(d); });
  }
}

void MainWindow::OnDevicesChanged() {
  if (shutDown_) return;
  HidLink& link = ctx_.link;
  ctx_.linkThread.Post([&link](std::stop_token) { link.FollowAttached(); });
  if (link.Supervision().Down()) {
    ctx_.telemetry.MarkNoData();
    ctx_.session.ForgetFirmware();
  }
  ShowLink(!link.Supervision().Down());
  RefreshChooser();
  UpdateTitle();
}

void MainWindow::RefreshChooser() {
  chooser_->Refresh();
  PlaceLinkLine();
}

void MainWindow::SwitchController(const std::string& node) {
  tabSheet_->LeaveCurrent([this, node] {
    HidLink& link = ctx_.link;
    ctx_.linkThread.Post([&link, node](std::stop_token) {
      link.Choose(node);
      link.FollowAttached();
    });
    // What was shown came from the other controller.
    link.Supervision().ExchangeFailed();
    ctx_.telemetry.MarkNoData();
    ctx_.session.ForgetFirmware();
    ShowLink(false);
    // Queued behind the switch on the link thread.
    const int page = tabSheet_->CurPage();
    if (PageWindow* p = tabSheet_->RegisteredPage(page); p && PageAt(page).readMessage)
      p->OnUserMessage(PageAt(page).readMessage);
    // The link thread chooses soon; the chooser shows the pick meanwhile.
    QTimer::singleShot(0, chooser_, [this, node] {
      RefreshChooser();
      if (chooser_->count() == 0) return;
      const auto nodes = chooser_->Nodes();
      const auto it = std::find(nodes.begin(), nodes.end(), node);
      if (it != nodes.end()) chooser_->setCurrentIndex(int(it - nodes.begin()));
    });
    UpdateTitle();
  });
}

void MainWindow::UpdateTitle() {
  if (chooser_) chooser_->NoteFirmware(ctx_.session.Firmware());
  // The same plain words as the line beside the lamp.
  setWindowTitle(QString::fromStdString(WindowTitle(linkLine_, ctx_.session.Firmware())));
}

void MainWindow::TimerTick() {
  const bool monitorShown = ctx_.CurrentPage == MonitorPageIndex;
  const LinkSupervision::Tick tick = ctx_.link.Supervision().OnTick(monitorShown);
  if (tick.closeLink) {
    // Closed by the link's own thread: a device call stuck there must not
    // hold the window. An answer that came meanwhile keeps the link open.
    HidLink& link = ctx_.link;
    ctx_.linkThread.Post([&link](std::stop_token) {
      if (link.Supervision().Down()) link.Close();
    });
    ctx_.telemetry.MarkNoData();
    // The next controller plugged in may run other firmware.
    ctx_.session.ForgetFirmware();
  }
  ShowLink(tick.lampUp);
  // Without plug events the list is looked at again once a second.
  if (const DeviceWatcher* watcher = ctx_.link.Watcher(); watcher && !watcher->Working()) RefreshChooser();
  // Drawn after the verdict, so "---" comes with the dark lamp, not a tick later.
  if (monitorShown) {
    if (PageWindow* monitor = tabSheet_->RegisteredPage(MonitorPageIndex))
      monitor->OnUserMessage(UM_MONITOR_REFRESH);
  }
  UpdateTitle();
}

void MainWindow::ShowLink(bool supervisionUp) {
  const LinkView v = SupervisedLinkView(supervisionUp, ctx_.link.Diagnosis());
  lampShowsUp_ = v.up;
  lamp_->setPixmap(v.up ? lampUpImage_ : lampDownImage_);
  lamp_->setAccessibleName(v.up ? QStringLiteral("USB lamp: on") : QStringLiteral("USB lamp: off"));
  lamp_->setAccessibleDescription(QString::fromStdString(v.line));
  linkLine_ = v.line;
  linkStatus_->setText(QString::fromStdString(v.line));
  const DeviceWatcher* watcher = ctx_.link.Watcher();
  linkStatus_->setToolTip(QString::fromStdString(v.detail + (watcher ? "\n" + watcher->Describe() : std::string())));
  if (auto* dashboard = dynamic_cast<DashboardPage*>(pages_[MonitorPageIndex].get()))
    dashboard->ShowLinkUp(v.up);
}

void MainWindow::RefreshFromPoller(std::function<void()> drawn) {
  // Runs on the link thread. Queued, never blocking: the poller does the
  // waiting, bounded and watching its stop request, so exit cannot deadlock.
  QMetaObject::invokeMethod(
      this,
      [this, drawn = std::move(drawn)] {
        if (!shutDown_) {
          // The sample came with a valid answer: supervision holds the link
          // up now, and the lamp and the line light with its values.
          ShowLink(!ctx_.link.Supervision().Down());
          if (ctx_.CurrentPage == MonitorPageIndex) {
            if (PageWindow* monitor = tabSheet_->RegisteredPage(MonitorPageIndex))
              monitor->OnUserMessage(UM_MONITOR_REFRESH);
          }
          UpdateTitle();
        }
        drawn();
      },
      Qt::QueuedConnection);
}

void MainWindow::Shutdown(bool windowUp) {
  if (shutDown_) return;
  shutDown_ = true;
  // Rewritten on every exit, also when nothing changed. A file unusable
  // since the start is told at every start anyway.
  std::string failure;
  const bool lost = !settingsFile_.Save(ctx_.vehicle, &failure) && settingsFile_.Usable();
  if (!failure.empty()) std::fprintf(stderr, "zepra: %s\n", failure.c_str());
  if (lost && windowUp) ctx_.notifier.Message(failure);
  // From here on nothing waits for a person: a box the poller asked for no
  // longer holds the exit, and later messages go to stderr and the note.
  const std::filesystem::path note = ExitNotePath(settingsFile_.Path());
  if (auto* qt = dynamic_cast<QtNotifier*>(&ctx_.notifier)) qt->Cancel(note);
  if (lost && !windowUp) AppendExitNote(note, failure);
  // Not waited for here: the window goes at once, and the thread ends as
  // soon as its device call returns (it closes the recording on its way out).
  ctx_.linkThread.RequestStop();
  if (timer1_) timer1_->stop();
}

MainWindow::~MainWindow() {
  if (watchId_) ctx_.link.Watcher()->Unlisten(watchId_);
  Shutdown();
  // The poller must be off the thread before it goes. Only a device call
  // stuck in the kernel makes this wait, and the window is gone by then.
  ctx_.linkThread.Stop();
}

void MainWindow::CloseQuietly() {
  quietClose_ = true;
  // Nobody answers a box after a signal: an open one gives its safe answer.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
  close();
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) ctx_.windowHidden = isMinimized() || !isVisible();
  if (event->type() == QEvent::PaletteChange) DrawImages();
  QWidget::changeEvent(event);
}

void MainWindow::DrawImages() {
  // The lamp keeps the light ground it was always drawn on; in the dark scheme it takes the window's.
  const QColor ground = IsDark(palette()) ? palette().color(QPalette::Window) : QColor(240, 240, 240);
  lampDownImage_ = LinkLamp(false, devicePixelRatioF(), ground);
  lampUpImage_ = LinkLamp(true, devicePixelRatioF(), ground);
  if (lamp_) lamp_->setPixmap(lampShowsUp_ ? lampUpImage_ : lampDownImage_);
  if (toolbar_)
    for (QAction* a : toolbar_->actions())
      if (a->data().isValid())
        a->setIcon(ToolbarIcon(ToolbarPicture(a->data().toInt()), a->text(), palette().color(QPalette::ButtonText)));
}

void MainWindow::hideEvent(QHideEvent* event) {
  ctx_.windowHidden = true;
  QWidget::hideEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  ctx_.windowHidden = isMinimized();
  QWidget::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Unsent values are asked about as a tab change asks (a signal has nobody
  // to answer). "Write now" closes again once the controller took them.
  if (!shutDown_ && !quietClose_ && !leaveAnswered_) {
    auto asking = std::make_shared<bool>(true);
    bool goNow = false;
    tabSheet_->LeaveCurrent([this, asking, &goNow] {
      if (*asking) {
        goNow = true;
        return;
      }
      leaveAnswered_ = true;
      close();
    });
    *asking = false;
    if (!goNow) {
      event->ignore();
      return;
    }
  }
  Shutdown(!quietClose_);
  QWidget::closeEvent(event);
}

}  // namespace zepra
