/*
 * Turns the command line into Options, letting Qt's own options through, and runs the program.
 * RunZepra answers --help and --version, then picks the style and colour scheme, takes the
 * single-instance lock and settles the recordings folder. It builds either a simulated fleet or
 * the USB device with its udev watcher. The link, context and main window are built on top of that
 * device; the window is then sized, placed and sent to its first page. Qt's event loop runs until
 * the window closes or a screenshot or the start-up report ends it.
 */
#include "app/ZepraApp.h"

#include <unistd.h>

#include <QApplication>
#include <QImageWriter>
#include <QMessageBox>
#include <QStyleFactory>
#include <QScreen>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/DesktopScheme.h"
#include "app/MainWindow.h"
#include "app/QtNotifier.h"
#include "app/SignalClose.h"
#include "app/SimulatorControls.h"
#include "app/WindowPlace.h"
#include "core/files/UserFolders.h"
#include "core/screen/PageTable.h"
#include "core/session/AppContext.h"
#include "link/HidLink.h"
#include "link/HidapiDevice.h"
#include "pages/BackupPage.h"
#include "link/UdevDeviceWatcher.h"
#include "sim/SimulatedFleet.h"

namespace zepra {

std::string UsageText() {
  return "Usage: zepra [OPTIONS]\n"
         "Service tool for electric-vehicle traction-motor controllers.\n\n"
         "  --simulate [N]     talk to the built-in simulated controller instead of USB (N of them,\n"
         "                     1 to 8, each with its own serial number and stored values);\n"
         "                     right-click the window (or Ctrl+Shift+U, R, C, S, L, W, G, P, V) to unplug it,\n"
         "                     make it refuse writes, store at most 250 A phase max current, stay silent,\n"
         "                     answer late, stall writes, garble its answers, deny access to its node\n"
         "                     or change its Controller values behind the pages' back\n"
         "  --page N           start on tab N (0 Monitor ... 11 Help, 12 Backup, 13 Logs), as if it had been clicked\n"
         "  --compare FILE     start on the Backup page comparing the controller with a configuration file\n"
         "  --screenshot FILE  save a PNG of the window after the settle time, then exit\n"
         "  --settle MS        settle time before the screenshot (default 1500)\n"
         "  --size WxH         open the window at this size (default: the size it was left at;\n"
         "                     a screenshot without --size uses the smallest size, 727x531)\n"
         "  --theme SCHEME     light, dark, or system (default: the desktop's preference, else light)\n"
         "  --recordings DIR   keep file.mot and the dated recordings in DIR\n"
         "                     (default: the current folder; from the desktop menu, or when\n"
         "                     the current folder cannot be written, ~/.local/share/zepra/recordings)\n"
         "  --logs DIR         keep the log database in DIR (default: ~/.local/share/zepra)\n"
         "  --desktop          started from the desktop menu (the desktop entry passes it)\n"
         "  --version          print the version and exit\n"
         "  --help             print this text and exit\n"
         "Qt's own options (-platform NAME, -style NAME, -stylesheet FILE, -reverse ...) are passed to Qt.\n";
}

namespace {

// Qt's command-line options: those that take a value, then those that do not.
constexpr const char* kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                           "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                           "style", "stylesheet", "display", "geometry", "name", "title",
                                           "qmljsdebugger", "visual"};
// These are matched on the name alone and only without "=value", so "-reverse=1" is not taken as
// Qt's and fails as an unknown option.
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// Qt accepts "-name value", "-name=value" and the same with two dashes.
// Returns how many arguments the option at argv[i] takes (1 or 2), 0 when it is
// not Qt's, -1 when its value is missing.
int QtOption(int i, int argc, char** argv, std::string* name) {
  // Both "-style fusion" and "--style=fusion" reduce to the name "style". The first returns 2, so
  // the caller skips the value, and the second returns 1. A bare "-" or a word without a leading
  // dash returns 0.
  std::string a = argv[i];
  if (a.size() < 2 || a[0] != '-') return 0;
  a.erase(0, a.rfind("--", 0) == 0 ? 2 : 1);
  const std::size_t eq = a.find('=');
  *name = a.substr(0, eq);
  for (const char* o : kQtFlagOptions)
    if (*name == o && eq == std::string::npos) return 1;
  for (const char* o : kQtValueOptions) {
    if (*name != o) continue;
    if (eq != std::string::npos) return 1;
    // A value option given as the last argument has no value to take.
    return i + 1 < argc ? 2 : -1;
  }
  return 0;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options o;
  // Reads the word after option i as a whole decimal number within lo..hi into out, moving i past
  // it. On any fault it sets o.error and leaves out alone: a trailing letter, an empty word or a
  // value out of range all fail.
  const auto number = [&](int& i, const char* name, int& out, int lo, int hi) {
    if (i + 1 >= argc) {
      o.error = std::string(name) + " needs a number";
      return;
    }
    char* end = nullptr;
    const long v = std::strtol(argv[++i], &end, 10);
    if (!*argv[i] || *end || v < lo || v > hi) {
      o.error = std::string(name) + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi);
      return;
    }
    out = int(v);
  };
  // Stops at the first error, so only one fault is reported.
  for (int i = 1; i < argc && o.error.empty(); ++i) {
    const std::string a = argv[i];
    if (a == "--simulate") {
      o.simulate = true;
      // The count is optional: only a word of digits after it is one.
      if (i + 1 < argc && *argv[i + 1] && std::string(argv[i + 1]).find_first_not_of("0123456789") == std::string::npos)
        number(i, "--simulate", o.simulateCount, 1, kMaxSimulated);
    }
    else if (a == "--version") o.version = true;
    else if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--page") number(i, "--page", o.page, 0, PageCount - 1);
    else if (a == "--settle") number(i, "--settle", o.settleMs, 0, 600000);
    else if (a == "--compare") {
      if (i + 1 >= argc) o.error = "--compare needs a file name";
      else o.compare = argv[++i];
    } else if (a == "--screenshot") {
      if (i + 1 >= argc) o.error = "--screenshot needs a file name";
      else o.screenshot = argv[++i];
    } else if (a == "--recordings") {
      if (i + 1 >= argc || !*argv[i + 1]) o.error = "--recordings needs a folder";
      else o.recordings = argv[++i];
    } else if (a == "--logs") {
      if (i + 1 >= argc || !*argv[i + 1]) o.error = "--logs needs a folder";
      else o.logs = argv[++i];
    } else if (a == "--size") {
      // A parse fault, or a size below the window's least or above 16384 on either side, gives
      // this one error; the message states the least size.
      const QSize size = i + 1 < argc ? ParseWindowSize(argv[++i]) : QSize();
      if (!size.isValid() || size.width() < kDialogWidth || size.height() < kDialogHeight + kToolbarHeight ||
          size.width() > 16384 || size.height() > 16384)
        o.error = "--size takes a size such as 1280x800, at least 727x531";
      else
        o.width = size.width(), o.height = size.height();
    } else if (a == "--theme") {
      // A missing word after --theme gives nullopt and the same error as an unknown scheme.
      const auto choice = i + 1 < argc ? ParseThemeChoice(argv[++i]) : std::nullopt;
      if (!choice) o.error = "--theme takes light, dark or system";
      else o.theme = *choice;
    } else if (a == "--desktop") {
      o.fromDesktop = true;
    } else {
      std::string name;
      // Anything else must be one of Qt's options; i skips its value here, and QApplication later
      // sees it in the unchanged argv.
      const int n = QtOption(i, argc, argv, &name);
      if (n == 0) o.error = "unknown option " + a;
      else if (n < 0) o.error = "Qt's option -" + name + " needs a value";
      else i += n - 1;
      // A Qt -style keeps the program from forcing Fusion.
      if (name == "style") o.qtStyle = true;
    }
  }
  return o;
}

namespace {

// For the start-up benchmark: with ZEPRA_STARTUP_REPORT set, prints the
// monotonic clock in nanoseconds when the window is first painted, and quits.
class StartupReport : public QObject {
 public:
  explicit StartupReport(QWidget* window) : window_(window) {
    if (std::getenv("ZEPRA_STARTUP_REPORT")) window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Paint && !done_) {
      done_ = true;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      std::fflush(stdout);
      QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
    }
    return false;
  }

 private:
  QWidget* window_;
  bool done_ = false;
};

}  // namespace

int RunZepra(int argc, char** argv) {
  const Options opt = ParseOptions(argc, argv);
  if (!opt.error.empty()) {
    std::fprintf(stderr, "zepra: %s\n%s", opt.error.c_str(), UsageText().c_str());
    return 2;
  }
  if (opt.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (opt.version) {
    // The build line says whether plugs are heard or looked for.
    const UdevDeviceWatcher probe(StandardModel().VendorId(), StandardModel().ProductId());
    std::printf("zepra %s\n%s\n", ZEPRA_VERSION, probe.Describe().c_str());
    return 0;
  }
  const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
  if (opt.screenshot && noDisplay && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication app(argc, argv);
  // Qt adopts the user's locale; display texts and files need "13.8", never "13,8".
  setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("ZEPRA");
  // Where QSettings keeps the window's size and the trend's choices: ~/.config/zepra/ZEPRA.conf.
  QApplication::setOrganizationName("zepra");
  if (!opt.qtStyle) QApplication::setStyle(QStyleFactory::create("Fusion"));
  // Only "system" asks the desktop, and keeps listening while the program runs.
  std::unique_ptr<DesktopScheme> desktop;
  // The watcher lives until RunZepra returns, and each change it reports re-applies the scheme; an
  // explicit light or dark never creates it.
  if (opt.theme == ThemeChoice::System) {
    desktop = std::make_unique<DesktopScheme>();
    QObject::connect(desktop.get(), &DesktopScheme::Changed, &app,
                     [](unsigned value) { ApplyScheme(ChooseScheme(ThemeChoice::System, value)); });
  }
  // Applies the starting scheme before any window exists; without a watcher, ChooseScheme gets no
  // desktop value.
  ApplyScheme(ChooseScheme(opt.theme, desktop ? desktop->Value() : std::nullopt));

  // Said on stderr and, where a person can see a window, in a box: a start
  // from the desktop menu has no terminal.
  const auto refuse = [](const std::string& text) {
    std::fprintf(stderr, "zepra: %s\n", text.c_str());
    if (QGuiApplication::platformName() != "offscreen") {
      QMessageBox box(QMessageBox::Warning, "ZEPRA", QString::fromStdString(text), QMessageBox::Ok);
      box.setTextFormat(Qt::PlainText);
      box.exec();
    }
    // Returned so that "return refuse(...)" ends RunZepra with exit code 1.
    return 1;
  };
  // The kernel hands every report to every open handle, so two copies on one
  // controller would each read the other's answers. Simulated controllers
  // are each their own.
  std::unique_ptr<InstanceLock> instance;
  // The lock is held in instance until RunZepra returns, so it covers the whole run; a lock that
  // could not be taken only warns, and the program goes on.
  if (!opt.simulate) {
    instance = AcquireInstanceLock(DefaultInstanceLockPlaces());
    if (instance->result() == InstanceLock::Result::HeldByAnother) return refuse("ZEPRA is already running.");
    if (instance->result() == InstanceLock::Result::Failed)
      std::fprintf(stderr, "zepra: %s; another copy would not be noticed\n", instance->error().c_str());
  }

  // A current folder that cannot be found counts as not writable; the choice among --recordings,
  // the current folder and the data folder is left to ChooseRecordingsFolder.
  std::error_code ec;
  const std::filesystem::path current = std::filesystem::current_path(ec);
  const bool currentWritable = !ec && ::access(current.c_str(), W_OK) == 0;
  const std::filesystem::path recordDir = ChooseRecordingsFolder(
      opt.recordings ? std::optional<std::filesystem::path>(*opt.recordings) : std::nullopt, opt.fromDesktop,
      current, currentWritable, DataRecordingsFolder());
  // A non-empty text from EnsureFolder is a failure and stops the run with exit code 1.
  if (const std::string error = EnsureFolder(recordDir); !error.empty()) return refuse("Recordings: " + error);

  // Either the fleet or the USB device with its udev watcher is built, never both; device and
  // watcher point into whichever it is, the fleet serving as both. They are declared before the
  // link, so they outlive it.
  std::unique_ptr<SimulatedFleet> fleet;
  std::unique_ptr<ReportDevice> usb;
  std::unique_ptr<UdevDeviceWatcher> udev;
  ReportDevice* device = nullptr;
  DeviceWatcher* watcher = nullptr;
  if (opt.simulate) {
    fleet = std::make_unique<SimulatedFleet>(opt.simulateCount);
    device = fleet.get();
    watcher = fleet.get();
  } else {
    usb = std::make_unique<HidapiDevice>();
    udev = std::make_unique<UdevDeviceWatcher>(StandardModel().VendorId(), StandardModel().ProductId());
    device = usb.get();
    watcher = udev.get();
  }
  HidLink link(*device);
  link.Watch(watcher);
  QtNotifier notifier;
  AppContext ctx(link, notifier, recordDir);
  // The log folder is overridden only when --logs was given.
  if (opt.logs) ctx.logDir = *opt.logs;

  MainWindow window(ctx);
  notifier.SetOwner(&window);
  // The simulator controls act on the first simulated controller and its device only.
  if (fleet) new SimulatorControls(&window, fleet->Controller(0), fleet->Device(0));
  // A screenshot is the same picture whatever size the user last left.
  if (opt.width) {
    // width is non-zero only after a valid --size, which sets height too; the window is then
    // centred on the primary screen.
    window.resize(opt.width, opt.height);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      window.move(screen->availableGeometry().center() - window.rect().center());
  } else if (!opt.screenshot)
    RestoreWindowPlace(window);
  // A screenshot run neither restores nor saves the kept size, so it never alters what the user
  // left. The save runs on aboutToQuit, while the window still exists.
  if (!opt.screenshot)
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { SaveWindowPlace(window); });
  window.show();
  // signalClose stays in scope until RunZepra returns, so its callback reaches the window for the
  // whole event loop.
  SignalClose signalClose([&window] { window.CloseQuietly(); });
  // --compare wins over --page, which is then ignored; if no BackupPage child is found, no
  // comparison starts and no error is given.
  if (opt.compare) {
    window.SelectTab(BackupPageIndex);
    // From the event loop, so a message about the file finds a shown window.
    if (auto* backup = window.findChild<BackupPage*>())
      QTimer::singleShot(0, backup, [backup, file = *opt.compare] { backup->CompareWith(file); });
  } else if (opt.page != MonitorPageIndex) {
    window.SelectTab(opt.page);
  }
  // Kept on the stack through exec, so its filter stays in place until the first paint.
  StartupReport startupReport(&window);

  // The lambda captures by reference; opt and window outlive it because exec runs inside this
  // function.
  if (opt.screenshot) {
    // Without a real pointer the offscreen platform leaves the top-left
    // button hovered; the picture should show the toolbar at rest.
    QTimer::singleShot(opt.settleMs, &window, [&] {
      for (QWidget* w : window.findChildren<QWidget*>()) w->setAttribute(Qt::WA_UnderMouse, false);
      QImageWriter writer(QString::fromStdString(*opt.screenshot), "PNG");
      // QImageWriter is used so that a failure can report its reason.
      const bool ok = writer.write(window.grab().toImage());
      if (!ok)
        std::fprintf(stderr, "zepra: cannot write %s: %s\n", opt.screenshot->c_str(),
                     writer.errorString().toLocal8Bit().constData());
      // Exit code 1 when the PNG could not be written, 0 otherwise.
      QApplication::exit(ok ? 0 : 1);
    });
  }
  // Returns the code given to QApplication::exit, or 0 on a normal close.
  return QApplication::exec();
}

}  // namespace zepra
