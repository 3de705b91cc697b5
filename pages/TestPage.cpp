/*
 * Builds the guided test page and keeps its indicators in step with the controller through a 20 ms
 * timer. Each tick starts at most one poll through polls_, whose reply is applied to logic_ and,
 * when something changed, copied into the labels by ShowTexts. The Set button asks the user, then
 * sends the accelerator values through the separate requests_ queue; TestBusy is held from the
 * question until that write's result arrives, which makes OnTestTimer skip polling meanwhile. The
 * Test button only toggles state inside logic_, and the poll request is taken from logic_ each
 * time a poll starts.
 */
#include "pages/TestPage.h"

#include <QFrame>

namespace zepra {
namespace {

// Position and width go through Du as dialog units, while the height stays a fixed 2 pixels, so
// the line stays thin at any scale.
QFrame* AddLine(QWidget* parent, int x, int y, int w) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(Du(x), Du(y), Du(w), 2);
  return line;
}

}  // namespace

TestPage::TestPage(AppContext& ctx, QWidget* parent) : PageWindow(ctx, parent) {
  resize(kPageWidth, kPageHeight);

  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Written as right minus left and bottom minus top: the panel spans from (14, 10) to (471, 230).
  frame->setGeometry(DuRect(14, 10, 471 - 14, 230 - 10));

  AddText("Step1: Check the <FWD / REV> switch", 48, 25, 158);
  direction_ = AddIndicator(1056, 209, 22);
  AddText("Step2: Check the <brake> switch", 48, 47, 158);
  brake_ = AddIndicator(1057, 209, 44);
  AddText("Step2: Check the <high brake> switch", 48, 69, 158);
  // No reply bit carries a high brake switch, so this indicator always shows "NO".
  AddIndicator(1068, 209, 65)->setText("NO");
  AddText("Step3: Check the <cruise> switch", 48, 92, 158);
  cruise_ = AddIndicator(1058, 209, 88);
  AddText("Step4: Check motor position sensor", 48, 113, 158);
  // The Hall sensor indicator is wider than the default 48, reaching across to the right side of
  // the panel.
  hall_ = AddIndicator(1059, 209, 110, 237);

  AddLine(this, 45, 130, 402);
  AddText("Step5: Check the Accelerator", 48, 139, 140);
  AddText("min", 190, 139, 18);
  accelMin_ = AddIndicator(1060, 209, 136);
  AddText("max", 285, 140, 18);
  accelMax_ = AddIndicator(1061, 303, 136);
  set_ = new QPushButton("Set", this);
  set_->setObjectName("button1067");
  set_->setGeometry(DuRect(397, 136, 48, 16));
  set_->setEnabled(false);  // nothing to send before the first valid reply
  AddText("Rotating accelerator to the maximum,", 47, 153, 160);
  AddText("three times", 47, 166, 100);
  AddText("Initial(mV)", 160, 172, 48);
  initial_ = AddIndicator(1064, 209, 170);
  AddText("Final(mV)", 263, 174, 39);
  final_ = AddIndicator(1065, 303, 170);
  AddText("Threshold", 358, 174, 39);
  threshold_ = AddIndicator(1066, 398, 170);

  AddLine(this, 45, 191, 402);
  AddText("Step6: Check the contactant", 47, 203, 158);
  test_ = new QPushButton("Test", this);
  test_->setObjectName("button1062");
  test_->setGeometry(DuRect(209, 199, 48, 16));
  AddText("State:", 278, 203, 24);
  contactor_ = AddIndicator(1063, 303, 199);

  connect(set_, &QPushButton::clicked, this, &TestPage::OnSetButton);
  connect(test_, &QPushButton::clicked, this, &TestPage::OnTestButton);

  // Runs for the page's whole life; ticks only work while the page is current.
  testTimer_.setObjectName("TestTimer");
  // Every 20 ms; a tick that falls due while a poll is still out does nothing.
  testTimer_.setInterval(kTestTimerMs);
  connect(&testTimer_, &QTimer::timeout, this, &TestPage::OnTestTimer);
  testTimer_.start();
}

// Plain caption labels, always 9 units tall; most callers ignore the returned pointer.
QLabel* TestPage::AddText(const char* text, int x, int y, int w) {
  auto* label = new QLabel(QString::fromUtf8(text), this);
  label->setGeometry(DuRect(x, y, w, 9));
  return label;
}

// Indicators get a sunken frame, a 3-pixel indent and the object name "static<id>", so they can be
// found by id; the height is fixed at 16 units.
QLabel* TestPage::AddIndicator(int id, int x, int y, int w) {
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("static%1").arg(id));
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setIndent(3);
  label->setGeometry(DuRect(x, y, w, 16));
  return label;
}

void TestPage::OnTestTimer() {
  // One poll at a time: ticks that fall due while one is on its way are
  // dropped, as a busy window drops timer ticks.
  if (logic_.TestBusy() || polls_.Pending() || ctx_.linkThread.Mode() != PollMode::Test) return;
  // The worker captures the context by reference and copies the request at the moment of asking,
  // so later changes in logic_ do not alter a poll already on its way.
  AppContext& ctx = ctx_;
  polls_.Ask<TestReply>([&ctx, request = logic_.PollRequest()](std::stop_token stop) {
                          return ExchangeTestPoll(ctx, request, stop);
                        },
                        [this](const TestReply& reply) {
                          // Labels are touched only when the reply actually changed something in
                          // logic_.
                          if (ApplyTestReply(logic_, reply) == TestPollResult::Updated) ShowTexts();
                        },
                        ShowBusy::No);
}

// Each label is set only when its text differs, so a 20 ms poll that repeats the same values
// causes no repaint.
void TestPage::ShowTexts() {
  const TestTexts& t = logic_.Texts();
  const auto show = [](QLabel* label, const std::string& text) {
    const QString s = QString::fromStdString(text);
    if (label->text() != s) label->setText(s);
  };
  show(direction_, t.direction);
  show(brake_, t.brake);
  show(cruise_, t.cruise);
  show(hall_, t.hall);
  show(accelMin_, t.accelMin);
  show(accelMax_, t.accelMax);
  show(initial_, t.initial);
  show(final_, t.finalMv);
  show(threshold_, t.threshold);
  show(contactor_, t.contactor);
  // Set is enabled only when there are values to send and no question or write is in progress.
  set_->setEnabled(logic_.HasValues() && !logic_.TestBusy());
}

// The indicator changes only when a later poll's reply has been applied.
void TestPage::OnTestButton() { logic_.ToggleContactor(); }

void TestPage::OnSetButton() {
  // This repeats set_'s enabled rule, because the slot is public and can run without the button.
  if (!logic_.HasValues() || logic_.TestBusy()) return;
  // Held while asking, so the polls do not move the values shown in the question.
  logic_.SetTestBusy(true);
  // A declined question releases the hold at once, and nothing is sent.
  if (!AskSet(logic_, ctx_)) {
    logic_.SetTestBusy(false);
    return;
  }
  ControllerSession& session = ctx_.session;
  // The write goes through requests_, not polls_, so a poll still pending does not hold it back.
  requests_.Ask<ExchangeResult>(
      [&session, request = logic_.WriteRequest()](std::stop_token stop) {
        return session.SetAccelerator(request, stop);
      },
      [this](const ExchangeResult& r) {
        // The hold is cleared only after the result has been reported, so polling resumes after
        // the write.
        TellSet(ctx_, r);
        logic_.SetTestBusy(false);
      });
}

}  // namespace zepra
