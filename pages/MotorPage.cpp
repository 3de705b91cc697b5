/*
 * Motor parameter page. It places the group's rows and adds three radio buttons for the motor type
 * code kept in motorType_. DecodeOptions reads the code from the info block's "motor_type" field
 * and checks its button, and EncodeOptions writes motorType_ back into the block before a write.
 */
#include "pages/MotorPage.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>

namespace zepra {

namespace {
// id only builds the radio's object name; code is both the written value and the button's id in
// the group.
struct TypeButton {
  int id;
  int code;
};
// In the order they stand on the page, top to bottom.
constexpr TypeButton kTypeButtons[] = {{1041, 1}, {1040, 0}, {1067, 2}};
}  // namespace

MotorPage::MotorPage(AppContext& ctx, QWidget* parent)
    : ParamPage(ctx, PageGroup(ctx, MotorPageIndex), parent) {
  std::vector<RowPlace> places;
  const int left[] = {1014, 1029, 1016, 1019, 1020};
  // Five rows 36 units apart, at y = 30, 66, 102, 138 and 174.
  for (int i = 0; i < 5; ++i) places.push_back(GridRow(left[i], 24, 124, 151, 30 + 36 * i));
  // The degree rows are narrower than the others.
  places.push_back({1018, DuRect(282, 142, 50, 11), DuRect(335, 138, 40, 19), DuRect(378, 138, 49, 19)});
  places.push_back({1022, DuRect(282, 178, 50, 11), DuRect(335, 174, 40, 19), DuRect(378, 174, 49, 19)});
  // Below the coils, for controllers that limit the regenerative current.
  places.push_back(GridRow(1070, 24, 124, 151, 210));
  BuildPage(places);

  auto* box = new QGroupBox(this);
  box->setGeometry(DuRect(290, 24, 120, 92));
  // Lowered so the box lies beneath the radio buttons placed over it.
  box->lower();
  typeGroup_ = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    const TypeButton& t = kTypeButtons[i];
    auto* radio = new QRadioButton(CodeText("motor_type", t.code), this);
    radio->setObjectName(QStringLiteral("radio%1").arg(t.id));
    radio->setGeometry(DuRect(312, 38 + 26 * i, 70, 14));
    // The code is the button id, so button(motorType_) finds the radio. A code without a radio
    // gives null, and SelectInGroup then unchecks all three.
    typeGroup_->addButton(radio, t.code);
    const int code = t.code;
    // A click only records the code; the controller gets it at the next Write through
    // EncodeOptions.
    connect(radio, &QRadioButton::clicked, this, [this, code] { motorType_ = code; });
  }
}

void MotorPage::OnUserMessage(int message) {
  if (message == UM_MOTOR_READ) Read();
}

void MotorPage::DecodeOptions(std::span<const std::uint8_t> info, bool) {
  motorType_ = RawValue(*group_.Field("motor_type"), info);
  SelectInGroup(typeGroup_, typeGroup_->button(motorType_));
}

void MotorPage::EncodeOptions(std::span<std::uint8_t> info) {
  PutRaw(*group_.Field("motor_type"), info, motorType_);
}

}  // namespace zepra
