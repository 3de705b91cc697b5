// The recording and a running long log as every page shows them: whether one runs, for how long, and the last file it made.
#pragma once

#include <QTimer>
#include <QWidget>

#include <string>

class QLabel;

namespace zepra {

struct AppContext;

class RecordingIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit RecordingIndicator(AppContext& ctx, QWidget* parent = nullptr);

  // At start, before the poller runs: saves a batch a killed program left in
  // "file.mot" and says so on the note line.
  void RescueUnfinishedBatch();
  // Reads the recording's state and note again; the timer calls it.
  void Refresh();

  QString RecordingText() const;
  QString NoteText() const;

  // "0:07", "12:30", "1:02:03".
  static QString ElapsedText(long long seconds);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // "Recording" in red that reads on the scheme's ground.
  void Redden();
  AppContext& ctx_;
  QLabel* recording_ = nullptr;
  QLabel* what_ = nullptr;  // the note's words
  QLabel* file_ = nullptr;  // its file, shortened in the middle to fit
  QString fullNote_, noteWhat_, noteFile_;
  int noteSerial_ = -1;
  QTimer timer_;
};

}  // namespace zepra
