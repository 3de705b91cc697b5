/*
 * Shows three right-aligned plain-text lines: a bold red recording and log status, the last note's
 * words, and the note's file. A 250 ms timer calls Refresh, which reads the recording state and
 * log progress from the context and rewrites only the lines that changed. Note texts are copied
 * only when the note's serial changes, then elided to the widget's width on every tick, so a
 * resize shows within a quarter second.
 */
#include "app/RecordingIndicator.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/recording/DatedCopy.h"
#include "core/session/AppContext.h"
#include "pages/SchemeColours.h"
#include "pages/LogButton.h"

namespace zepra {

RecordingIndicator::RecordingIndicator(AppContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("recordingIndicator"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const auto line = [&](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setTextFormat(Qt::PlainText);
    layout->addWidget(l);
    return l;
  };
  recording_ = line("staticRecording");
  QFont bold = recording_->font();
  bold.setBold(true);
  recording_->setFont(bold);
  // Needs recording_ to exist; changeEvent applies it again when the palette changes.
  Redden();
  what_ = line("staticRecordingNote");
  file_ = line("staticRecordingFile");

  timer_.setInterval(250);
  connect(&timer_, &QTimer::timeout, this, &RecordingIndicator::Refresh);
  timer_.start();
  // Fills the lines at once rather than after the first 250 ms tick.
  Refresh();
}

void RecordingIndicator::Redden() {
  QPalette red = recording_->palette();
  red.setColor(QPalette::WindowText, OnGround(palette(), QColor(200, 0, 0)));
  recording_->setPalette(red);
}

void RecordingIndicator::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && recording_) Redden();
}

void RecordingIndicator::RescueUnfinishedBatch() {
  const DatedCopyResult r = zepra::RescueUnfinishedBatch(ctx_.recordDir);
  const std::string note = RescueNote(r);
  if (note.empty()) return;
  std::fprintf(stderr, "zepra: %s\n", note.c_str());
  // A copied batch splits into words and path, so the path gets its own middle-elided line.
  if (r.outcome == CopyOutcome::Copied)
    ctx_.recording.SetNote("Recording cut off at the last exit saved as", r.path);
  else
    ctx_.recording.SetNote(note);
  Refresh();
}

QString RecordingIndicator::ElapsedText(long long seconds) {
  if (seconds < 0) seconds = 0;
  // Example: 3723 s gives h 1, m 62 % 60 = 2, s 3, shown "1:02:03"; 450 s gives "7:30", minutes
  // unpadded without hours. Negative input shows "0:00".
  const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'))
               : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

void RecordingIndicator::Refresh() {
  const RecordingState s = ctx_.recording.State();
  QString text;
  // A pending STOP outranks the running time.
  if (s.stopRequested) {
    // The poller carries a STOP out on the Monitor tab only.
    text = QStringLiteral("\u25CF Recording: STOP waits for the Monitor tab");
  } else if (ctx_.recording.Busy()) {
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - s.began).count();
    text = QStringLiteral("\u25CF Recording ") + ElapsedText(secs);
  }
  // A long log shows on the same line: it runs on every page.
  if (const QString log = LogProgressText(ctx_); !log.isEmpty())
    text += (text.isEmpty() ? "" : "   ") + QStringLiteral("\u25CF Log ") + log;
  // Setting only on change avoids a relayout every tick.
  if (recording_->text() != text) recording_->setText(text);

  int serial = 0;
  std::string what;
  std::filesystem::path file;
  const std::string note = ctx_.recording.Note(&serial, &what, &file);
  // noteSerial_ starts at -1, so the first Refresh always takes the note.
  if (serial != noteSerial_) {
    noteSerial_ = serial;
    fullNote_ = QString::fromStdString(note);
    noteFile_ = QString::fromStdString(file.string());
    what_->setToolTip(fullNote_);
    file_->setToolTip(fullNote_);
    noteWhat_ = QString::fromStdString(what);
  }
  const int w = std::max(0, width());
  const QString words = what_->fontMetrics().elidedText(noteWhat_, Qt::ElideRight, w);
  if (what_->text() != words) what_->setText(words);
  // A long path keeps its ends: where it starts and the file's own name.
  const QString shown = file_->fontMetrics().elidedText(noteFile_, Qt::ElideMiddle, w);
  if (file_->text() != shown) file_->setText(shown);
}

QString RecordingIndicator::RecordingText() const { return recording_->text(); }
QString RecordingIndicator::NoteText() const { return fullNote_; }

}  // namespace zepra
