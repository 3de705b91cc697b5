// Backup page: saves the controller's configuration to a file, compares it with a file and writes a file back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/config/ConfigCompare.h"
#include "core/session/ControllerSession.h"
#include "pages/PageWindow.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace zepra {

class BackupPage : public PageWindow {
  Q_OBJECT
 public:
  explicit BackupPage(AppContext& ctx, QWidget* parent = nullptr);

  // The page's three actions, as its buttons run them.
  void SaveConfiguration();
  void CompareWithFile();
  void WriteToController();
  // Compares the controller with a file already chosen (the button's step
  // after its dialog); false when a request is pending. The file is loaded
  // with the controller's answers: a refusal is told, or the table fills,
  // when they arrive.
  bool CompareWith(const std::string& path);

  QTableWidget* Table() const { return table_; }
  QString Summary() const;
  const std::optional<ConfigComparison>& Comparison() const { return comparison_; }
  // The group check box of a group key ("battery").
  QCheckBox* GroupBox(const char* key) const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void ShowComparison();
  // The differing rows' ground, in the palette's scheme.
  void MarkDifferingRows();
  std::vector<std::string> ChosenGroups() const;
  void AskWrite(std::vector<std::string> chosen);

  QPushButton* write_ = nullptr;
  QLabel* file_ = nullptr;
  QLabel* summary_ = nullptr;
  QTableWidget* table_ = nullptr;
  std::vector<QCheckBox*> groupBoxes_;
  std::optional<Configuration> config_;
  std::string configPath_;
  std::optional<ConfigComparison> comparison_;
};

}  // namespace zepra
