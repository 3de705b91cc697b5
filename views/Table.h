// Recording table with its batch control and files.
#pragma once

#include <QTimer>

#include "pages/PageWindow.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace zepra {

class CTable : public CPageWindow {
  Q_OBJECT
 public:
  explicit CTable(AppContext& ctx, QWidget* parent = nullptr);

  // The page's actions, as its buttons and timer run them.
  void Begin();
  void Stop();
  void SaveData();
  void LoadData();
  // Writes the loaded recording ("file.mot") as CSV to a file the user picks.
  void ExportData();
  void OnTick();  // timer 2, every second
  void AddLiveRow();
  // Fills the list and the chart from "file.mot"; after a stop request it
  // first gives the poller time to close and copy the batch.
  void LoadWorkingFile(bool afterStop);

  int RowCount() const { return RowCount_; }
  int Running() const { return Running_; }
  int ElapsedSeconds() const { return ElapsedSeconds_; }

  static constexpr int kLiveRows = 21;

 private:
  QTableWidget* list_ = nullptr;
  QComboBox* duration_ = nullptr;
  QLabel* seconds_ = nullptr;
  QTimer timer_;
  int RowCount_ = 0;
  int Running_ = 0;
  int ElapsedSeconds_ = 0;
};

}  // namespace zepra
