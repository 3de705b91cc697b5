/*
 * Builds the start page (three captioned boxes, two radio groups, an auto-hold check box and a
 * version label) and moves its options between the controller's option bytes and the widgets.
 * DecodeOptions copies the option fields from the bytes into plain int members, RefreshValid
 * pushes those members into the widgets, radio clicks write their codes straight back into the
 * members, and EncodeOptions writes the members out again. Only a decode that comes from a read
 * sets the version fields and versionRead_; a restore leaves the last read version in place. Each
 * radio's id in its button group is its option code, so group->button(code) and the stored codes
 * always name the same button.
 */
#include "pages/StartPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

namespace zepra {

namespace {
// Code of the second startup radio, and so its id in startupGroup_.
constexpr int kNeitherCode = 1;

// Example: major 3 and minor 5 give " Controller Ver:  3.05", with the major padded to two places
// and the minor zero-filled to two.
QString VersionText(int major, int minor) { return QString::asprintf(" Controller Ver: %2d.%02d", major, minor); }
}  // namespace

StartPage::StartPage(AppContext& ctx, QWidget* parent)
    : ParamPage(ctx, PageGroup(ctx, StartPageIndex), parent) {
  BuildPage({});

  // The box is lowered to the bottom of the sibling stack so the radios and check box made after
  // it are not covered; its caption is a separate label placed 10 units above the box's top edge.
  const auto box = [this](const char* caption, int captionX, int boxX) {
    auto* b = new QGroupBox(this);
    b->setGeometry(DuRect(boxX, 75, 105, 90));
    b->lower();
    AddLabel(QString::fromUtf8(caption), DuRect(captionX, 65, 90, 10), Qt::AlignLeft | Qt::AlignVCenter);
  };
  box("Setup startup", 26, 25);
  box("Control mode", 193, 193);
  box("Auto hold", 357, 355);

  // The group id is the option code, while the object name carries the numbered id that Radio(id)
  // searches for, so the two lookups use different numbers.
  const auto radio = [this](QButtonGroup* group, int id, const char* key, int code, QRect place) {
    auto* r = new QRadioButton(CodeText(key, code), this);
    r->setObjectName(QStringLiteral("radio%1").arg(id));
    r->setGeometry(place);
    group->addButton(r, code);
  };
  startupGroup_ = new QButtonGroup(this);
  radio(startupGroup_, 1037, "startup_mode", 0, DuRect(34, 89, 93, 14));
  radio(startupGroup_, 1038, "startup_mode", kNeitherCode, DuRect(34, 141, 70, 14));
  controlGroup_ = new QButtonGroup(this);
  radio(controlGroup_, 1039, "control_mode", 0, DuRect(205, 88, 70, 14));
  radio(controlGroup_, 1040, "control_mode", 1, DuRect(205, 114, 70, 14));
  radio(controlGroup_, 1041, "control_mode", 2, DuRect(205, 140, 70, 14));
  // Clicks keep startupMode_ and controlMode_ current, so EncodeOptions never has to ask the
  // groups.
  connect(startupGroup_, &QButtonGroup::idClicked, this, [this](int code) { startupMode_ = code; });
  connect(controlGroup_, &QButtonGroup::idClicked, this, [this](int code) { controlMode_ = code; });

  autoHoldBox_ = new QCheckBox(QStringLiteral("Auto hold"), this);
  autoHoldBox_->setObjectName(QStringLiteral("check1055"));
  autoHoldBox_->setGeometry(DuRect(367, 89, 56, 17));

  version_ = new QLabel(this);
  version_->setObjectName(QStringLiteral("static1066"));
  version_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  version_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  version_->setGeometry(DuRect(25, 192, 105, 17));
  version_->setText(QStringLiteral(" Controller Ver: "));
}

void StartPage::OnUserMessage(int message) {
  if (message == UM_START_READ) Read();
}

QAbstractButton* StartPage::Radio(int id) const {
  return findChild<QAbstractButton*>(QStringLiteral("radio%1").arg(id));
}

// Assumes the page's group has a field named key, since the result of Field is dereferenced
// directly.
int StartPage::FieldOf(std::span<const std::uint8_t> info, const char* key) const {
  return RawValue(*group_.Field(key), info);
}

void StartPage::DecodeOptions(std::span<const std::uint8_t> info, bool fromRead) {
  startupMode_ = FieldOf(info, "startup_mode");
  autoHold_ = FieldOf(info, "auto_hold");
  controlMode_ = FieldOf(info, "control_mode");
  if (fromRead) {
    versionMajor_ = FieldOf(info, "version_major");
    versionMinor_ = FieldOf(info, "version_minor");
    versionRead_ = true;
    emit VersionRead();
  } else {
    // A restore answers with the factory options; the version stays the one last read.
    SelectInGroup(startupGroup_, startupGroup_->button(startupMode_));
  }
}

void StartPage::EncodeOptions(std::span<std::uint8_t> info) {
  // Auto hold is the one option taken from its widget at write time rather than kept current by a
  // signal.
  autoHold_ = autoHoldBox_->isChecked() ? 1 : 0;
  // The version goes back as read; spare bytes as 0.
  std::fill(info.begin(), info.end(), 0);
  PutRaw(*group_.Field("startup_mode"), info, startupMode_);
  PutRaw(*group_.Field("auto_hold"), info, autoHold_);
  PutRaw(*group_.Field("control_mode"), info, controlMode_);
  PutRaw(*group_.Field("version_major"), info, versionMajor_);
  PutRaw(*group_.Field("version_minor"), info, versionMinor_);
}

void StartPage::RefreshValid() {
  // Any value other than 0 or 1 leaves the check box as it was.
  if (autoHold_ == 1) autoHoldBox_->setChecked(true);
  if (autoHold_ == 0) autoHoldBox_->setChecked(false);
  SelectInGroup(startupGroup_, startupGroup_->button(startupMode_));
  // Focus goes to the selected radio of each group in turn, so the control-mode radio is the one
  // left with focus; any startup code other than 0 focuses the second radio.
  Radio(startupMode_ == 0 ? 1037 : 1038)->setFocus();
  SelectInGroup(controlGroup_, controlGroup_->button(controlMode_));
  Radio(controlMode_ == 0 ? 1039 : controlMode_ == 1 ? 1040 : 1041)->setFocus();
  version_->setText(versionRead_ ? VersionText(versionMajor_, versionMinor_) : QStringLiteral(" Controller Ver: "));
}

void StartPage::RefreshInvalid() {
  // Only the startup selection is cleared; the control-mode radios and the check box keep their
  // state.
  SelectInGroup(startupGroup_, nullptr);
  version_->setText(QStringLiteral(" Controller Ver: "));
}

}  // namespace zepra
