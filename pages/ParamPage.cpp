/*
 * Base of the parameter pages. BuildPage lays out a label, an edit and an optional spin for each
 * placed group row. Read asks the session on the link thread; TakeReadAnswer decodes the answer
 * into values_ and fields_, and a queued Refresh copies the values into the edits. Write encodes
 * the options and the edit texts into a block of the group's size, and AfterWrite takes the
 * read-back as the new state. dataInvalid_ marks values that no longer match the controller: it
 * blocks writing, shows "--" in spin rows and shows the read failure. Rows listed in typedRows_
 * during a request are saved by KeepTyped and put back by Refresh.
 */
#include "pages/ParamPage.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "core/screen/PageTable.h"
#include "pages/SpinControl.h"

namespace zepra {

RowPlace GridRow(int editId, int labelX, int labelWidth, int editX, int y) {
  // The label sits 4 units lower than the edit and is 11 units high. The edit is 53 units wide;
  // the spin starts 56 units to the right, so an edit at 151 puts its spin at 207.
  return {editId, DuRect(labelX, y + 4, labelWidth, 11), DuRect(editX, y, 53, 19), DuRect(editX + 56, y, 49, 19)};
}

void FitLabel(QLabel* label) {
  // 4 pixels of margin on top of the text's width.
  const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 4;
  QRect r = label->geometry();
  if (needed <= r.width()) return;
  // The label grows from its anchored side. A right-aligned label grows leftward, but not past x =
  // 0. A centred one splits the extra width, the odd pixel going right: 100 wide needing 105 moves
  // 2 left and 3 right.
  if (label->alignment() & Qt::AlignRight)
    r.setLeft(std::max(0, r.right() - needed));
  else if (label->alignment() & Qt::AlignHCenter)
    r.adjust(-(needed - r.width()) / 2, 0, (needed - r.width() + 1) / 2, 0);
  else
    r.setWidth(needed);
  label->setGeometry(r);
}

// The group depends on the session's model as well as the page index.
const ParamGroup& PageGroup(AppContext& ctx, int pageIndex) { return *PageAt(pageIndex).Group(ctx.session.Model()); }

void SelectInGroup(QButtonGroup* group, QAbstractButton* which) {
  // An exclusive group never lets its checked button go; clearing needs a pause.
  const bool exclusive = group->exclusive();
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(b == which);
  group->setExclusive(exclusive);
}

ParamPage::ParamPage(AppContext& ctx, const ParamGroup& group, QWidget* parent)
    : PageWindow(ctx, parent),
      group_(group),
      values_(group.rows.size(), 0.0),
      edits_(group.rows.size(), nullptr),
      spins_(group.rows.size(), nullptr),
      fields_(group.rows) {
  // Pages keep their nominal size.
  setFixedSize(kPageWidth, kPageHeight);
}

void ParamPage::BuildPage(std::span<const RowPlace> places, const char* updateText) {
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  frame->setGeometry(DuRect(14, 10, 457, 220));
  frame->lower();

  for (std::size_t i = 0; i < group_.rows.size(); ++i) {
    const ParamRow& row = group_.rows[i];
    const RowPlace* place = nullptr;
    for (const auto& p : places)
      if (p.editId == row.editId) place = &p;
    if (!place) continue;
    // An empty label rectangle means the row has no label.
    if (!place->label.isEmpty()) AddLabel(QString::fromUtf8(row.label), place->label);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("edit%1").arg(row.editId));
    edit->setAlignment(Qt::AlignCenter);
    edit->setGeometry(place->edit);
    edits_[i] = edit;
    WatchEdit(edit);
    // A spin needs both a spin id in the row and a spin rectangle in the place.
    if (row.spinId != 0 && !place->spin.isEmpty()) {
      auto* spin = new SpinControl(this);
      spin->setObjectName(QStringLiteral("spin%1").arg(row.spinId));
      spin->setGeometry(place->spin);
      spin->SetRange(row.spinLow, row.spinHigh);
      spin->SetBuddy(edit);
      const int spinId = row.spinId;
      connect(spin, &SpinControl::Scrolled, this, [this, spinId](int p) { SpinStep(spinId, p); });
      spins_[i] = spin;
    }
  }

  restore_ = new QPushButton(QStringLiteral("Restore Factory Settings"), this);
  // Widgets carry numeric object names, and Edit() and Spin() find them by these names.
  restore_->setObjectName(QStringLiteral("button1026"));
  restore_->setGeometry(DuRect(82, 240, 114, 19));
  connect(restore_, &QPushButton::clicked, this, [this] { Restore(); });
  update_ = new QPushButton(QString::fromUtf8(updateText), this);
  update_->setObjectName(QStringLiteral("button1017"));
  update_->setGeometry(DuRect(289, 240, 114, 19));
  // Stays disabled until a Refresh with valid data decides.
  update_->setEnabled(false);
  updateCaption_ = update_->text();
  connect(update_, &QPushButton::clicked, this, [this] { OnUpdateClicked(); });
  // Below the buttons, shown only while a failed read keeps the page from writing.
  readState_ = new QLabel(this);
  readState_->setObjectName(QStringLiteral("staticReadState"));
  readState_->setAlignment(Qt::AlignCenter);
  readState_->setGeometry(DuRect(14, 261, 457, 12));
  readState_->hide();
}

QLabel* ParamPage::AddLabel(const QString& text, QRect place, Qt::Alignment align) {
  auto* label = new QLabel(text, this);
  label->setAlignment(align);
  label->setGeometry(place);
  FitLabel(label);
  return label;
}

QString ParamPage::CodeText(const char* key, int code) const {
  if (const ParamRow* f = group_.Field(key))
    for (const CodeName& c : f->codes)
      if (c.code == code) return QString::fromUtf8(c.text);
  // Falls back to the number itself when the key or the code has no entry: code 5 without a name
  // reads "5".
  return QString::number(code);
}

// Null when no row with that id was placed.
QLineEdit* ParamPage::Edit(int id) const { return findChild<QLineEdit*>(QStringLiteral("edit%1").arg(id)); }
SpinControl* ParamPage::Spin(int id) const {
  return findChild<SpinControl*>(QStringLiteral("spin%1").arg(id));
}

int ParamPage::RowOfSpin(int spinId) const {
  for (std::size_t i = 0; i < group_.rows.size(); ++i)
    if (group_.rows[i].spinId == spinId && spinId != 0) return int(i);
  return -1;
}

int ParamPage::RowOfEdit(int editId) const {
  for (std::size_t i = 0; i < group_.rows.size(); ++i)
    if (group_.rows[i].editId == editId) return int(i);
  return -1;
}

double ParamPage::Value(int editId) const {
  const int i = RowOfEdit(editId);
  // An unknown id reads as 0.0.
  return i < 0 ? 0.0 : values_[std::size_t(i)];
}

void ParamPage::SetValue(int editId, double value) {
  const int i = RowOfEdit(editId);
  if (i >= 0) values_[std::size_t(i)] = value;
}

void ParamPage::PresetValue(int editId, double value) {
  const int i = RowOfEdit(editId);
  if (i < 0) return;
  values_[std::size_t(i)] = value;
  // fields_ is told too, unlike in SetValue.
  fields_.Preset(std::size_t(i), value);
}

void ParamPage::Decode(std::span<const std::uint8_t> info, bool fromRead) {
  // fields_ loads first, then each row's raw value is decoded into values_, and the options hook
  // runs last.
  fields_.Load(info);
  for (std::size_t i = 0; i < group_.rows.size(); ++i)
    values_[i] = DecodeRaw(group_.rows[i], RawValue(group_.rows[i], info));
  DecodeOptions(info, fromRead);
}

std::optional<std::vector<std::uint8_t>> ParamPage::TakeReadAnswer(const GroupAnswer& a) {
  if (a.info) {
    dataInvalid_ = false;
    holdsRead_ = true;
    readFailure_ = ExchangeFailure::None;
    Decode(*a.info, true);
    return a.info;
  }
  // Also after attempts that only timed out: the controller may have been
  // changed by other means meanwhile, and the old values must not go back.
  dataInvalid_ = true;
  holdsRead_ = false;
  // A missing answer reported without a reason is recorded as NoAnswer, so ShowReadState still
  // names a cause.
  readFailure_ = a.result.failure == ExchangeFailure::None ? ExchangeFailure::NoAnswer : a.result.failure;
  return std::nullopt;
}

bool ParamPage::AskRead(std::function<void(const GroupAnswer&)> done) {
  ControllerSession& session = ctx_.session;
  const ParamGroup& group = group_;
  // The work captures the session and group by reference, so both must outlive the request.
  return requests_.Ask<GroupAnswer>([&session, &group](std::stop_token stop) { return session.Read(group, stop); },
                                    [done = std::move(done)](GroupAnswer a) { done(a); });
}

void ParamPage::KeepTyped() {
  for (std::size_t i : typedRows_)
    if (edits_[i]) typed_[i] = edits_[i]->text().toStdString();
  typedRows_.clear();
}

void ParamPage::Read() {
  // A read asked while another request is pending is dropped.
  if (Busy()) return;
  BeforeRead();
  // Cleared before asking, so only typing during this read is kept.
  typedRows_.clear();
  AskRead([this](const GroupAnswer& a) {
    // What the technician typed while the answer was on its way stays, and
    // counts as an edit against the values just read.
    KeepTyped();
    TakeReadAnswer(a);
    RequestRefresh();
    FocusFirstEdit();
  });
}

std::vector<std::string> ParamPage::EditTexts() const {
  std::vector<std::string> texts;
  // One text per row, empty where the row has no edit, so the indexes match the group's rows.
  for (QLineEdit* edit : edits_) texts.push_back(edit ? edit->text().toStdString() : std::string());
  return texts;
}

// The group's name when the page is hidden, empty while it is shown; the messages take it as the
// page the technician left.
std::string ParamPage::LeftPage() const { return isVisible() ? std::string() : std::string(group_.name); }

void ParamPage::Write() {
  // A group without a write does nothing here.
  if (!group_.write || Busy()) return;
  // Without a valid read the untouched fields have nothing true to carry.
  if (dataInvalid_) {
    WriteFinished(false);
    return;
  }
  // The block starts zeroed at the group's size; the options go in first, then the encoder adds
  // the edit texts.
  std::vector<std::uint8_t> info(std::size_t(group_.infoSize), 0);
  EncodeOptions(info);
  const EncodeOutcome encoded = fields_.Encode(EditTexts(), info);
  // The encoder's message is shown, and the write is reported as failed without anything being
  // sent.
  if (!encoded.ok) {
    ctx_.notifier.Message(encoded.message);
    WriteFinished(false);
    return;
  }
  ControllerSession& session = ctx_.session;
  const ParamGroup& group = group_;
  typedRows_.clear();
  requests_.Ask<WriteAnswer>(
      [&session, &group, info](std::stop_token stop) { return session.Write(group, info, stop); },
      [this, info](WriteAnswer a) {
        KeepTyped();
        AfterWrite(a, info);
      });
}

void ParamPage::AfterWrite(const WriteAnswer& a, const std::vector<std::uint8_t>& sent) {
  if (!a.result.ok) {
    ctx_.notifier.Warning(
        ResultMessage(ExchangeMode::Write, false, GroupValues(group_), LeftPage(), a.result.failure));
    WriteFinished(false);
    return;
  }
  // The read-back is the read of a tab change; the page then shows what the controller holds.
  const auto stored = TakeReadAnswer(a.readBack);
  if (!stored) {
    // The controller holds the sent values or something else: the page knows
    // neither, so it must not offer its old read as the base of the next write.
    dataInvalid_ = true;
    holdsRead_ = false;
  }
  RequestRefresh();
  // stored may be empty, and the message is built from the sent block either way.
  ctx_.notifier.Message(WriteCheckMessage(group_, sent, stored, LeftPage()));
  WriteFinished(true);
}

void ParamPage::Restore() {
  // Nothing happens while busy or unless the technician confirms; the question's default is No.
  if (Busy() || !ctx_.notifier.Question(RestoreQuestion(group_), kRestoreCaption, Notifier::Answer::No)) return;
  ControllerSession& session = ctx_.session;
  const ParamGroup& group = group_;
  requests_.Ask<GroupAnswer>(
      [&session, &group](std::stop_token stop) { return session.Restore(group, stop); },
      [this](GroupAnswer a) {
        if (a.info) {
          dataInvalid_ = false;
          holdsRead_ = true;
          readFailure_ = ExchangeFailure::None;
          // Decoded with fromRead false, since this is a restore's answer rather than a read.
          Decode(*a.info, false);
        } else {
          RestoreFailed();
          // holdsRead_ stays true only if it already was and dataInvalid_ is false after
          // RestoreFailed.
          holdsRead_ = holdsRead_ && !dataInvalid_;
        }
        const std::string told = ResultMessage(ExchangeMode::Restore, a.result.ok, GroupValues(group_),
                                               LeftPage(), a.result.failure);
        if (a.result.ok)
          ctx_.notifier.Message(told);
        else
          ctx_.notifier.Warning(told);
        RequestRefresh();
      });
}

void ParamPage::FocusFirstEdit() {
  if (QLineEdit* first = Edit(group_.firstEditId)) first->setFocus();
}

void ParamPage::Refresh() {
  // Cleared first, so a RequestRefresh made during this Refresh schedules another one.
  refreshPending_ = false;
  FocusFirstEdit();
  if (!dataInvalid_) {
    for (std::size_t i = 0; i < group_.rows.size(); ++i) {
      if (spins_[i]) spins_[i]->SetPosition(SpinPosition(group_.rows[i], values_[i]));
      if (edits_[i]) edits_[i]->setText(QString::fromStdString(IntText(values_[i])));
    }
    RefreshValid();
    // A pending request keeps the buttons disabled; they come back when it ends.
    if (update_) update_->setEnabled(CanWrite() && !Busy());
  } else {
    // Shown values without a spin keep their last text.
    for (std::size_t i = 0; i < group_.rows.size(); ++i)
      if (edits_[i] && group_.rows[i].spinId != 0) edits_[i]->setText(QStringLiteral("--"));
    RefreshInvalid();
    if (update_) update_->setEnabled(false);
  }
  // Typed text overrides the values just shown, and is used only once.
  for (const auto& [row, text] : typed_)
    if (edits_[row]) edits_[row]->setText(QString::fromStdString(text));
  typed_.clear();
  ShowReadState();
  RequestUnsentMarks();
}

void ParamPage::ShowReadState() {
  if (!readState_) return;
  // The label shows only when the data is invalid and a reason is known.
  const bool failed = dataInvalid_ && readFailure_ != ExchangeFailure::None;
  if (failed) {
    const std::string why = std::string("Reading failed: ") + ExchangeFailureText(readFailure_) + "." +
                            (group_.write ? " Nothing can be written until a read succeeds." : "");
    readState_->setText(QString::fromStdString(why));
    readState_->setToolTip(QString::fromStdString(std::string("Select the ") + group_.name +
                                                  " tab again to read the values from the controller."));
  }
  readState_->setVisible(failed);
}

void ParamPage::SpinStep(int spinId, int position) {
  // Spin steps are ignored while telemetry reports no data.
  if (ctx_.telemetry.NoData()) return;
  const int i = RowOfSpin(spinId);
  if (i < 0) return;
  // position times the row's step: position 12 with step 0.5 gives 6.0, shown through IntText.
  const double value = double(position) * group_.rows[std::size_t(i)].spinStep;
  // A spin exists only on a row that got an edit, so edits_[i] is set here.
  edits_[std::size_t(i)]->setText(QString::fromStdString(IntText(value)));
  values_[std::size_t(i)] = value;
  fields_.MarkSpun(std::size_t(i));
}

void ParamPage::RequestRefresh() {
  // Requests made before the queued call runs collapse into one Refresh.
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { if (refreshPending_) Refresh(); }, Qt::QueuedConnection);
}

void ParamPage::showEvent(QShowEvent* event) {
  // Uncovering the page repaints it from the stored values.
  RequestRefresh();
  WatchOptions();
  PageWindow::showEvent(event);
}

}  // namespace zepra
