/*
 * Shows the accelerator group's three millivolt fields in ParamPage's grid, with two radio groups
 * beside them. The sensor radios fill the edits with a preset's typical voltages and then, when a
 * live link and a valid read allow, mark the data for writing. The adjust radios set adjustMode_,
 * the Option byte that the ParamPage hooks DecodeOptions and EncodeOptions copy from a read's INFO
 * and back into INFO. A UM_ACCELERATOR_READ message starts a read.
 */
#include "pages/AcceleratorPage.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace zepra {

namespace {
// These ids equal the editId values of the model's initial, final and threshold rows, which is how
// GridRow and PresetValue reach those fields.
constexpr int kInitialEdit = 1041;
constexpr int kFinalEdit = 1042;
constexpr int kThresholdEdit = 1043;

// Typical voltages of each sensor kind, in millivolts.
struct Preset {
  int id;
  const char* text;
  double initial, final, threshold;
};
// The Hall preset equals the factory values as decoded (1099.5, 4500 and 4800 mV, with 1100 after
// rounding the first).
constexpr Preset kPresets[] = {
    {1033, "Hall", 1100, 4500, 4800},
    {1034, "3-Wire Resistance", 100, 4000, 4800},
    {1035, "2-Wire Resistance", 100, 4000, 4800},
};

struct AdjustButton {
  int id;
  int code;
};
// Each adjust radio is registered under its option code, not its control id, so
// adjustGroup_->button(code) finds the radio for a decoded byte.
constexpr AdjustButton kAdjustButtons[] = {{1059, 1}, {1060, 2}};
}  // namespace

AcceleratorPage::AcceleratorPage(AppContext& ctx, QWidget* parent)
    : ParamPage(ctx, PageGroup(ctx, AcceleratorPageIndex), parent) {
  const RowPlace places[] = {GridRow(kInitialEdit, 220, 70, 293, 46), GridRow(kFinalEdit, 220, 70, 293, 96),
                             GridRow(kThresholdEdit, 220, 70, 293, 146)};
  BuildPage(places);

  auto* sensorBox = new QGroupBox(QStringLiteral("Accelerator"), this);
  sensorBox->setGeometry(DuRect(30, 24, 140, 96));
  sensorBox->lower();
  sensorGroup_ = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(kPresets[i].text), this);
    radio->setObjectName(QStringLiteral("radio%1").arg(kPresets[i].id));
    radio->setGeometry(DuRect(46, 42 + 24 * i, 110, 14));
    sensorGroup_->addButton(radio, kPresets[i].id);
    const int id = kPresets[i].id;
    connect(radio, &QRadioButton::clicked, this, [this, id] { LoadPreset(id); });
  }

  auto* adjustBox = new QGroupBox(QStringLiteral("Adjust"), this);
  adjustBox->setGeometry(DuRect(30, 132, 140, 72));
  adjustBox->lower();
  adjustGroup_ = new QButtonGroup(this);
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(CodeText("adjust_mode", kAdjustButtons[i].code), this);
    radio->setObjectName(QStringLiteral("radio%1").arg(kAdjustButtons[i].id));
    radio->setGeometry(DuRect(46, 150 + 24 * i, 110, 14));
    // Using the code as the button id lets DecodeOptions select a radio straight from the raw
    // byte.
    adjustGroup_->addButton(radio, kAdjustButtons[i].code);
    const int code = kAdjustButtons[i].code;
    connect(radio, &QRadioButton::clicked, this, [this, code] { adjustMode_ = code; });
  }
}

void AcceleratorPage::OnUserMessage(int message) {
  if (message == UM_ACCELERATOR_READ) Read();
}

// Only the preset whose id matches is applied; an unknown id changes no edit, but the data state
// is still set and a refresh requested.
void AcceleratorPage::LoadPreset(int sensorId) {
  for (const Preset& p : kPresets) {
    if (p.id != sensorId) continue;
    PresetValue(kInitialEdit, p.initial);
    PresetValue(kFinalEdit, p.final);
    PresetValue(kThresholdEdit, p.threshold);
  }
  // Without a live link there is nothing to write the preset to, and without a
  // valid read the adjust mode and the bytes sent beside the preset were never read.
  SetDataInvalid(!HoldsValidRead() || ctx_.telemetry.NoData() != 0);
  RequestRefresh();
  FocusFirstEdit();
}

// Presets are never read from the controller, so a read clears the sensor choice and no stale
// preset stays marked.
void AcceleratorPage::BeforeRead() { SelectInGroup(sensorGroup_, nullptr); }

void AcceleratorPage::DecodeOptions(std::span<const std::uint8_t> info, bool) {
  adjustMode_ = RawValue(*group_.Field("adjust_mode"), info);
  // A code with no radio (anything but 1 or 2) gives a null button, which clears the adjust
  // selection while adjustMode_ keeps the raw code.
  SelectInGroup(adjustGroup_, adjustGroup_->button(adjustMode_));
}

void AcceleratorPage::EncodeOptions(std::span<std::uint8_t> info) {
  // Writes back whatever adjustMode_ holds, whether a radio's code or an unknown code from the
  // last read.
  PutRaw(*group_.Field("adjust_mode"), info, adjustMode_);
}

}  // namespace zepra
