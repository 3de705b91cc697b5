/*
 * Starts the program from the command line. It parses the options and answers --help and --version
 * without a window. Otherwise it builds the device, link and context, shows the main window and
 * runs Qt's event loop. Under --simulate a simulated controller replaces USB, and a timed
 * screenshot or the start-up report can end the run early.
 */
#include "app/ZEPRA.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/QtNotifier.h"
#include "app/SimulatorControls.h"
#include "app/ZEPRADlg.h"
#include "core/AppContext.h"
#include "core/UserMessages.h"
#include "link/HidapiDevice.h"
#include "link/HidLink.h"
#include "sim/SimulatedDevice.h"

namespace zepra {

std::string UsageText() {
  return "Usage: zepra [OPTIONS]\n"
         "Service tool for electric-vehicle traction-motor controllers.\n\n"
         "  --simulate         talk to the built-in simulated controller instead of USB;\n"
         "                     right-click the window (or Ctrl+Shift+U, R, C, S, L, W) to unplug it,\n"
         "                     make it refuse writes, stay silent, answer late or stall writes\n"
         "  --page N           start on tab N (0 Monitor ... 11 Help), as if it had been clicked\n"
         "  --screenshot FILE  save a PNG of the window after the settle time, then exit\n"
         "  --settle MS        settle time before the screenshot (default 1500)\n"
         "  --version          print the version and exit\n"
         "  --help             print this text and exit\n";
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  // Reads the word after option i as a whole decimal number within lo..hi into out, moving i past
  // it. On any fault it sets o.error and leaves out alone: "--page 3x" fails on the trailing x,
  // and "--page 12" fails on the range.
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
    if (a == "--simulate") o.simulate = true;
    else if (a == "--version") o.version = true;
    else if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--page") number(i, "--page", o.page, 0, 11);
    else if (a == "--settle") number(i, "--settle", o.settleMs, 0, 600000);
    else if (a == "--screenshot") {
      if (i + 1 >= argc) o.error = "--screenshot needs a file name";
      else o.screenshot = argv[++i];
    } else {
      o.error = "unknown option " + a;
    }
  }
  return o;
}

namespace {

// For the start-up benchmark: with ZEPRA_STARTUP_REPORT set, prints the
// monotonic clock in nanoseconds when the window is first painted, and quits.
class StartupReport : public QObject {
 public:
  // The filter is installed only when the variable is set; otherwise the object does nothing.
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
      // Quits from the event loop, after this paint has been let through.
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
    std::printf("zepra %s\n", ZEPRA_VERSION);
    return 0;
  }
  // With no X or Wayland display, a screenshot run falls back to the offscreen platform unless one
  // was named. This must happen before QApplication is built, because that is when the platform is
  // picked.
  const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
  if (opt.screenshot && noDisplay && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication app(argc, argv);
  // Qt adopts the user's locale; display texts and files need "13.8", never "13,8".
  setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("ZEPRA");
  QApplication::setStyle(QStyleFactory::create("Fusion"));

  // The controller is declared before the device that refers to it, so it is destroyed after it;
  // simDevice stays null unless simulating.
  std::unique_ptr<SimulatedController> controller;
  std::unique_ptr<ReportDevice> device;
  SimulatedDevice* simDevice = nullptr;
  if (opt.simulate) {
    controller = std::make_unique<SimulatedController>();
    auto sim = std::make_unique<SimulatedDevice>(*controller);
    simDevice = sim.get();
    device = std::move(sim);
  } else {
    device = std::make_unique<HidapiDevice>();
  }
  // The link, notifier and context are declared before the window, so they outlive it.
  HidLink link(*device);
  QtNotifier notifier;
  AppContext ctx(link, notifier);

  CZEPRADlg window(ctx);
  notifier.SetOwner(&window);
  if (simDevice) new SimulatorControls(&window, *controller, *simDevice);
  window.show();
  // Only a page other than the Monitor is selected explicitly.
  if (opt.page != MonitorPageIndex) window.SelectTab(opt.page);
  StartupReport startupReport(&window);

  if (opt.screenshot) {
    // Without a real pointer the offscreen platform leaves the top-left
    // button hovered; the picture should show the toolbar at rest.
    QTimer::singleShot(opt.settleMs, &window, [&] {
      for (QWidget* w : window.findChildren<QWidget*>()) w->setAttribute(Qt::WA_UnderMouse, false);
      const bool ok = window.grab().save(QString::fromStdString(*opt.screenshot), "PNG");
      if (!ok) std::fprintf(stderr, "zepra: cannot write %s\n", opt.screenshot->c_str());
      // Exit code 0 when the PNG was written, 1 when not; exec then returns it.
      QApplication::exit(ok ? 0 : 1);
    });
  }
  return QApplication::exec();
}

}  // namespace zepra
