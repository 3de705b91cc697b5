// The Logs page: the long-log sessions kept on this computer, opened in the trend view, replayed, exported
// and tidied.
#pragma once

#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/logs/LogStore.h"
#include "pages/PageWindow.h"

class QLabel;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace zepra {

class TrendView;

// A session's duration as the list reads it, "1:02:03".
QString LogDurationText(std::chrono::system_clock::duration d);

class LogsPage : public PageWindow {
  Q_OBJECT
 public:
  // The columns of the list.
  enum Column {
    DateColumn,
    DurationColumn,
    SamplesColumn,
    SizeColumn,
    FirmwareColumn,
    NoteColumn,
    ColumnCount
  };

  explicit LogsPage(AppContext& ctx, QWidget* parent = nullptr);
  ~LogsPage() override;

  // Reads the list again (opening the database first when it is not open);
  // the selection and an opened session stay when they still exist.
  void Refresh();
  // The sessions listed, newest first.
  const std::vector<LogSessionInfo>& Sessions() const { return sessions_; }
  // Why the list is empty or stale: a damaged database, a folder that cannot be read; empty when all is well.
  QString Problem() const;

  // The row picked in the list, or -1.
  int Selected() const;
  void Select(int row);
  // Shows the selected session in the view below.
  bool OpenSelected();
  // The session the view shows; 0 for none.
  std::int64_t Opened() const { return opened_; }
  // Asks, then deletes the selected session.
  bool DeleteSelected();
  // The note of the selected session, as the technician typed it in the list.
  bool SetNote(const std::string& note);
  // Through the notifier's file dialog; false when nothing was saved.
  bool ExportCsv();
  bool ExportConfiguration();

  TrendView* View() const { return view_; }
  QTreeWidget* List() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool OpenStore();
  void Fill();
  void UpdateButtons();
  void ShowOpened();
  void WatchLog();
  const LogSessionInfo* SelectedInfo() const;
  std::string Suggested(const LogSessionInfo& s, const char* extension) const;

  std::unique_ptr<LogStore> store_;
  std::vector<LogSessionInfo> sessions_;
  std::int64_t opened_ = 0;
  bool filling_ = false;
  bool wasRunning_ = false;

  QLabel* problem_;
  QTreeWidget* list_;
  QPushButton* open_;
  QPushButton* note_;
  QPushButton* delete_;
  QPushButton* exportCsv_;
  QPushButton* exportConfig_;
  QPushButton* refresh_;
  QLabel* title_;
  TrendView* view_;
  QSplitter* split_;
  QTimer watch_;
};

}  // namespace zepra
