// Parameter pages: marks on values the controller does not hold yet, Enter and Esc, and the question before leaving.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

#include "core/params/UnsentEdits.h"
#include "pages/ParamPage.h"

namespace zepra {
namespace {

// A tint drawn from the palette's own base and highlight, so the mark reads
// in light and dark themes alike, and bold text for those who do not see colour.
// The colours are the page's: the field's own palette may hold an older tint.
void Tint(QWidget* w, bool unsent, const QPalette& around) {
  if (unsent) {
    QPalette p = w->palette();
    const QColor base = around.color(QPalette::Base);
    const QColor hi = around.color(QPalette::Highlight);
    const auto mix = [](double a, double b) { return a * 0.65 + b * 0.35; };
    p.setColor(QPalette::Base, QColor::fromRgbF(float(mix(base.redF(), hi.redF())),
                                                float(mix(base.greenF(), hi.greenF())),
                                                float(mix(base.blueF(), hi.blueF()))));
    w->setPalette(p);
  } else {
    w->setPalette(QPalette());
  }
}

void Mark(QWidget* w, bool unsent, bool tint, const QPalette& around) {
  const QVariant was = w->property("unsent");
  if (was.isValid() && was.toBool() == unsent) return;
  w->setProperty("unsent", unsent);
  if (tint) Tint(w, unsent, around);
  QFont f = w->font();
  f.setBold(unsent);
  w->setFont(f);
}

void SetChecked(QAbstractButton* b, bool checked) {
  // An exclusive group never lets its checked button go by itself.
  QButtonGroup* g = b->group();
  const bool exclusive = g && g->exclusive();
  if (g) g->setExclusive(false);
  b->setChecked(checked);
  if (g) g->setExclusive(exclusive);
}

}  // namespace

void ParamPage::WatchEdit(QLineEdit* edit) {
  connect(edit, &QLineEdit::textChanged, this, [this] { RequestUnsentMarks(); });
  // Only the technician's typing: the page's own repaints are no edit.
  connect(edit, &QLineEdit::textEdited, this, [this, edit] {
    for (std::size_t i = 0; i < edits_.size(); ++i)
      if (edits_[i] == edit) typedRows_.insert(i);
  });
  // Enter is "Update", with all its checks, once something was typed: a stray
  // Enter never writes the read values back.
  connect(edit, &QLineEdit::returnPressed, this, [this] {
    if (update_ && update_->isEnabled() && !dataInvalid_ && UnsentCount() > 0) OnUpdateClicked();
  });
}

void ParamPage::WatchOptions() {
  // The pages add their option buttons after the shared ones; by the first show all are there.
  if (optionsWatched_) return;
  optionsWatched_ = true;
  for (QAbstractButton* b : findChildren<QAbstractButton*>())
    if (b->isCheckable()) connect(b, &QAbstractButton::toggled, this, [this] { RequestUnsentMarks(); });
}

void ParamPage::RequestUnsentMarks() {
  if (marksPending_) return;
  marksPending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { if (marksPending_) ShowUnsentMarks(); }, Qt::QueuedConnection);
}

std::vector<bool> ParamPage::UnsentRows() const {
  if (!group_.write || dataInvalid_) return std::vector<bool>(group_.rows.size(), false);
  return zepra::UnsentRows(fields_, group_.rows, EditTexts());
}

int ParamPage::UnsentOptionCount() {
  if (!group_.write || dataInvalid_ || !fields_.Loaded()) return 0;
  const auto read = fields_.Info();
  std::vector<std::uint8_t> info(CommandInfo(*group_.write).requestInfo, 0);
  std::copy_n(read.begin(), std::min(read.size(), info.size()), info.begin());
  // The same option bytes "Update" would send.
  EncodeOptions(info);
  return UnsentOptions(group_, read, info);
}

int ParamPage::UnsentCount() {
  // A repaint on its way rewrites the fields from the stored values: count what it will show.
  if (refreshPending_) Refresh();
  int n = UnsentOptionCount();
  for (bool unsent : UnsentRows()) n += unsent;
  return n;
}

bool ParamPage::Unsent(int editId) const {
  const int i = RowOfEdit(editId);
  return i >= 0 && UnsentRows()[std::size_t(i)];
}

void ParamPage::ShowUnsentMarks() {
  marksPending_ = false;
  // A read's options reach their buttons in the repaint; mark after it.
  if (refreshPending_) {
    RequestUnsentMarks();
    return;
  }
  const std::vector<bool> rows = UnsentRows();
  int n = UnsentOptionCount();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A read-only field keeps its own look: nothing typed there goes anywhere.
    if (edits_[i] && !edits_[i]->isReadOnly()) Mark(edits_[i], rows[i], true, palette());
    n += rows[i];
  }
  // Option buttons are compared with how the last read left them.
  const bool valid = group_.write && !dataInvalid_ && fields_.Loaded();
  if (valid && !std::equal(markedInfo_.begin(), markedInfo_.end(), fields_.Info().begin(), fields_.Info().end())) {
    markedInfo_.assign(fields_.Info().begin(), fields_.Info().end());
    optionSnapshot_.clear();
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
      if (b->isCheckable()) optionSnapshot_.emplace_back(b, b->isChecked());
  }
  for (auto [b, was] : optionSnapshot_) {
    // A radio is marked where it is now checked; a check box wherever it changed.
    const bool changed = b->isChecked() != was && (b->isChecked() || !b->autoExclusive());
    Mark(b, valid && changed, false, palette());
  }
  if (update_ && group_.write)
    update_->setText(QString::fromStdString(UpdateCaption(updateCaption_.toStdString(), n)));
}

void ParamPage::changeEvent(QEvent* event) {
  PageWindow::changeEvent(event);
  // A new scheme: the marks take its colours.
  if (event->type() == QEvent::PaletteChange)
    for (QLineEdit* edit : edits_)
      if (edit && !edit->isReadOnly() && edit->property("unsent").toBool()) Tint(edit, true, palette());
}

void ParamPage::RevertEdits() {
  if (!group_.write || dataInvalid_ || !fields_.Loaded()) return;
  const std::vector<std::uint8_t> info(fields_.Info().begin(), fields_.Info().end());
  Decode(info, false);
  for (auto [b, was] : optionSnapshot_)
    if (b->isChecked() != was) SetChecked(b, was);
  RequestRefresh();
  RequestUnsentMarks();
}

void ParamPage::Leave(std::function<void()> proceed) {
  // A pending read will replace the fields and a pending write carries them: nothing to ask.
  const int n = Busy() ? 0 : UnsentCount();
  if (n == 0) {
    proceed();
    return;
  }
  switch (AskLeave(ctx_.notifier, group_, n, update_ && update_->isEnabled())) {
    case LeaveChoice::Write:
      // The page is left only once the controller has taken the values.
      afterWrite_ = [proceed = std::move(proceed)](bool ok) {
        if (ok) proceed();
      };
      Write();
      break;
    case LeaveChoice::Discard:
      RevertEdits();
      proceed();
      break;
    case LeaveChoice::Stay: break;
  }
}

void ParamPage::WriteFinished(bool ok) {
  if (auto done = std::exchange(afterWrite_, nullptr)) done(ok);
}

void ParamPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && UnsentCount() > 0) {
    RevertEdits();
    event->accept();
    return;
  }
  PageWindow::keyPressEvent(event);
}

}  // namespace zepra
