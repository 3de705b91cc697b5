/*
 * Shows and edits the vehicle's wheel diameter, gear ratio and direction sense. The constructor
 * lays out widgets at fixed places. The radio group writes the direction straight into the
 * context. The spins only fill in the edits. Update parses both edits, stores them, saves them and
 * then asks for a refresh. Refresh copies the stored values back into the edits, spins and radios.
 * It runs queued and coalesced on show and after Update, and runs directly on Esc.
 */
#include "pages/VehiclePage.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

#include "core/params/ParamTables.h"
#include "pages/ParamPage.h"
#include "pages/SpinControl.h"

namespace zepra {

namespace {
// Spin ids; SpinStep tells the two spins apart by these, and they also end their object names.
constexpr int kDiameterSpin = 1029;
constexpr int kRatioSpin = 1031;

// Truncates toward zero and clamps to ±1e9 before the int conversion so a huge value cannot
// overflow it; NaN or infinity gives 0. For example, a ratio of 3.456 scaled by 100 is 345.6,
// giving position 345.
int TruncatedPosition(double v) {
  const double p = std::trunc(v);
  return std::isfinite(p) ? int(std::clamp(p, -1e9, 1e9)) : 0;
}
}  // namespace

VehiclePage::VehiclePage(AppContext& ctx, QWidget* parent) : PageWindow(ctx, parent) {
  setFixedSize(kPageWidth, kPageHeight);
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  frame->setGeometry(DuRect(14, 10, 457, 220));

  const auto label = [this](const char* text, QRect place, Qt::Alignment align) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setGeometry(place);
    FitLabel(l);
  };
  label("Direction way", DuRect(80, 64, 75, 11), Qt::AlignLeft);
  auto* box = new QGroupBox(this);
  box->setGeometry(DuRect(78, 73, 92, 67));
  direction_ = new QButtonGroup(this);
  // `id` only names the button; `code` is its group id, which is the stored Direction value that
  // Refresh looks the button up by.
  const auto radio = [this](int id, int code, const char* text, QRect place) {
    auto* r = new QRadioButton(QString::fromUtf8(text), this);
    r->setObjectName(QStringLiteral("radio%1").arg(id));
    r->setGeometry(place);
    direction_->addButton(r, code);
  };
  radio(1035, 1, "Positive ", DuRect(93, 88, 62, 14));
  radio(1036, 2, "Reverse", DuRect(93, 116, 62, 14));
  // The direction sense is used at once, without "Update".
  connect(direction_, &QButtonGroup::idClicked, this, [this](int code) { ctx_.vehicle.Direction = code; });

  const auto edit = [this](int id, QRect place) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("edit%1").arg(id));
    e->setAlignment(Qt::AlignCenter);
    e->setGeometry(place);
    // Enter is "Update", with its checks.
    connect(e, &QLineEdit::returnPressed, this, [this] { Update(); });
    return e;
  };
  // Positions are in hundredths or tenths of the shown value, so the diameter's 1000 tops out at
  // 100.0 cm and the ratio's 2000 at 20.00.
  const auto spin = [this](int id, QLineEdit* buddy, int high, QRect place) {
    auto* s = new SpinControl(this);
    s->setObjectName(QStringLiteral("spin%1").arg(id));
    s->setGeometry(place);
    s->SetRange(0, high);
    s->SetBuddy(buddy);
    connect(s, &SpinControl::Scrolled, this, [this, id](int p) { SpinStep(id, p); });
    return s;
  };
  label("Wheel diameter(cm)", DuRect(211, 75, 75, 11), Qt::AlignRight);
  diameter_ = edit(1028, DuRect(289, 71, 53, 19));
  diameterSpin_ = spin(kDiameterSpin, diameter_, 1000, DuRect(345, 71, 49, 19));
  label("Gear ratio", DuRect(229, 136, 57, 11), Qt::AlignRight);
  ratio_ = edit(1030, DuRect(289, 132, 53, 19));
  ratioSpin_ = spin(kRatioSpin, ratio_, 2000, DuRect(345, 132, 49, 19));

  auto* update = new QPushButton(QStringLiteral("Update"), this);
  update->setObjectName(QStringLiteral("button1017"));
  update->setGeometry(DuRect(209, 240, 67, 19));
  connect(update, &QPushButton::clicked, this, [this] { Update(); });
}

void VehiclePage::Refresh() {
  // Cleared first so that a queued refresh arriving after this direct call (from Esc) does
  // nothing.
  refreshPending_ = false;
  diameter_->setFocus();
  const double diameter = ctx_.vehicle.WheelDiameter;
  const double ratio = ctx_.vehicle.GearRatio;
  // Diameter positions are tenths: 65.4 cm becomes 654, matching SpinStep's 0.1 step.
  diameterSpin_->SetPosition(TruncatedPosition(diameter * 10));
  diameter_->setText(QString::fromStdString(FixedText(diameter, 1)));
  ratioSpin_->SetPosition(TruncatedPosition(ratio * 100));
  ratio_->setText(QString::fromStdString(FixedText(ratio, 2)));
  SelectInGroup(direction_, direction_->button(ctx_.vehicle.Direction));
}

void VehiclePage::keyPressEvent(QKeyEvent* event) {
  // Esc puts the stored values back over what was typed or spun.
  if (event->key() == Qt::Key_Escape) {
    Refresh();
    event->accept();
    return;
  }
  PageWindow::keyPressEvent(event);
}

void VehiclePage::RequestRefresh() {
  // Many requests before the event loop runs collapse into one queued Refresh, which runs after
  // the current event has finished.
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { if (refreshPending_) Refresh(); }, Qt::QueuedConnection);
}

void VehiclePage::showEvent(QShowEvent* event) {
  RequestRefresh();
  PageWindow::showEvent(event);
}

// The spins only propose a value; "Update" stores it. They work without a controller.
void VehiclePage::SpinStep(int spinId, int position) {
  // Position 654 gives "65.4"; the edit's text changes but nothing is stored until Update.
  if (spinId == kDiameterSpin) diameter_->setText(QString::fromStdString(FixedText(position * 0.1, 1)));
  if (spinId == kRatioSpin) ratio_->setText(QString::fromStdString(FixedText(position * 0.01, 2)));
}

void VehiclePage::Update() {
  const VehicleInput in = ParseVehicleInput(diameter_->text().toStdString(), ratio_->text().toStdString());
  // On a parse failure nothing is stored and the typed text stays for correction.
  if (!in.ok) {
    ctx_.notifier.Message(in.message);
    return;
  }
  ctx_.vehicle.WheelDiameter = in.wheelDiameter;
  ctx_.vehicle.GearRatio = in.gearRatio;
  // Saved at once: "Setup Successed:" means the values are on disk.
  std::string failure;
  // With no settings file the values are kept in memory only, and the success message is shown.
  if (ctx_.settingsFile && !ctx_.settingsFile->Save(ctx_.vehicle, &failure)) {
    ctx_.notifier.Warning(std::string(ExchangeMessage(ExchangeMode::Write, false)) + "\nVehicle values not saved.\n" +
                          failure);
  } else {
    ctx_.notifier.Message(std::string(ExchangeMessage(ExchangeMode::Write, true)) + "\nVehicle values saved.");
  }
  // Rewrites the edits from the stored values, so they show the parsed numbers in the fixed
  // format.
  RequestRefresh();
}

}  // namespace zepra
