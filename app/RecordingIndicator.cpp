#include "app/RecordingIndicator.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/AppContext.h"
#include "core/DatedCopy.h"

namespace zepra {

RecordingIndicator::RecordingIndicator(AppContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("recordingIndicator"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  recording_ = new QLabel(this);
  recording_->setObjectName(QStringLiteral("staticRecording"));
  recording_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont bold = recording_->font();
  bold.setBold(true);
  recording_->setFont(bold);
  QPalette red = recording_->palette();
  red.setColor(QPalette::WindowText, QColor(200, 0, 0));
  recording_->setPalette(red);
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("staticRecordingNote"));
  note_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  recording_->setTextFormat(Qt::PlainText);
  note_->setTextFormat(Qt::PlainText);
  layout->addWidget(recording_);
  layout->addWidget(note_);
  layout->addStretch(1);

  timer_.setInterval(250);
  connect(&timer_, &QTimer::timeout, this, &RecordingIndicator::Refresh);
  timer_.start();
  Refresh();
}

void RecordingIndicator::RescueUnfinishedBatch() {
  const DatedCopyResult r = zepra::RescueUnfinishedBatch(ctx_.recordDir);
  const std::string note = RescueNote(r);
  if (note.empty()) return;
  std::fprintf(stderr, "zepra: %s\n", note.c_str());
  ctx_.recording.SetNote(note);
  Refresh();
}

QString RecordingIndicator::ElapsedText(long long seconds) {
  if (seconds < 0) seconds = 0;
  const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'))
               : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

void RecordingIndicator::Refresh() {
  const RecordingState s = ctx_.recording.State();
  QString text;
  if (s.stopRequested) {
    // The poller carries a STOP out on the Monitor tab only.
    text = QStringLiteral("\u25CF Recording: STOP waits for the Monitor tab");
  } else if (ctx_.recording.Busy()) {
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - s.began).count();
    text = QStringLiteral("\u25CF Recording ") + ElapsedText(secs);
  }
  if (recording_->text() != text) recording_->setText(text);

  int serial = 0;
  const std::string note = ctx_.recording.Note(&serial);
  if (serial != noteSerial_) {
    noteSerial_ = serial;
    fullNote_ = QString::fromStdString(note);
    note_->setToolTip(fullNote_);
  }
  // Long paths keep their ends: the folder's start and the file's name.
  const QString shown = note_->fontMetrics().elidedText(fullNote_, Qt::ElideMiddle, std::max(0, width()));
  if (note_->text() != shown) note_->setText(shown);
}

QString RecordingIndicator::RecordingText() const { return recording_->text(); }
QString RecordingIndicator::NoteText() const { return fullNote_; }

}  // namespace zepra
