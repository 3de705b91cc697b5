// Recording table with its batch control and files.
#pragma once

#include <QTimer>

#include <memory>
#include <string>

#include "core/recording/SampleRecord.h"

#include "pages/PageWindow.h"

class QComboBox;
class QLabel;
class QPushButton;
class QFrame;
class QTableWidget;

namespace zepra {

class TablePage : public PageWindow {
  Q_OBJECT
 public:
  explicit TablePage(AppContext& ctx, QWidget* parent = nullptr);

  // The page's actions, as its buttons and timer run them.
  void Begin();
  void Stop();
  void SaveData();
  void LoadData();
  // Writes the loaded recording ("file.mot") as CSV to a file the user picks.
  void ExportData();
  void OnTick();  // timer 2, every second
  void AddLiveRow();
  // Fills the list and the chart from "file.mot", which holds the recording
  // `name` (a dated name without ".dat"; empty: named after file.mot's time).
  void LoadWorkingFile(const std::string& name = {});
  // True while the list waits for the poller to finish a stopped batch.
  bool WaitingForStop() const { return settleTimer_.isActive(); }
  // True while SAVE-DATA's copy waits for its second.
  bool SavePending() const { return saveSource_ != nullptr; }

  static constexpr int kSettlePollMs = 50;
  static constexpr int kSaveDelayMs = 1000;

  int RowCount() const { return RowCount_; }
  int Running() const { return Running_; }
  int ElapsedSeconds() const { return ElapsedSeconds_; }

  static constexpr int kLiveRows = 21;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTableWidget* list_ = nullptr;
  QFrame* line_ = nullptr;
  QLabel* folder_ = nullptr;
  QComboBox* duration_ = nullptr;
  QLabel* seconds_ = nullptr;
  void FitColumns();
  void ShowFolder();
  void FinishSave();

  QTimer timer_;
  QTimer settleTimer_;
  QTimer saveTimer_;
  std::unique_ptr<LockedFile> saveSource_;
  int RowCount_ = 0;
  int Running_ = 0;
  int ElapsedSeconds_ = 0;
};

}  // namespace zepra
