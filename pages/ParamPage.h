// Shared mechanics of the controller parameter pages: stored values, read, write, restore, refresh, spin steps.
#pragma once

#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/params/ParamTables.h"
#include "core/params/ParamWrite.h"
#include "core/session/ControllerSession.h"
#include "pages/PageWindow.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zepra {

class SpinControl;

// Where a row's controls sit, in pixels (build with DuRect). An empty label or
// spin rectangle leaves that control out.
struct RowPlace {
  int editId;
  QRect label;
  QRect edit;
  QRect spin;
};

// The usual row of a parameter page: a right-aligned label ending beside a 53 x 19
// edit, and a 49 x 19 spin 3 units right of the edit. Layout units (Du).
RowPlace GridRow(int editId, int labelX, int labelWidth, int editX, int y);

// Widens a label whose text is longer than its place on the page (the places
// were measured for a narrower font), growing away from the side it is aligned to.
void FitLabel(QLabel* label);

// Checks `which` in the group and clears the others; nullptr clears them all.
void SelectInGroup(QButtonGroup* group, QAbstractButton* which);

// The group a page shows, in the model the context's controller speaks.
const ParamGroup& PageGroup(AppContext& ctx, int pageIndex);

class ParamPage : public PageWindow {
  Q_OBJECT
 public:
  ParamPage(AppContext& ctx, const ParamGroup& group, QWidget* parent);

  // The page operations. Read, Write and Restore ask the link thread and
  // finish when its answer arrives; while one is pending (Busy) the others
  // are refused.
  void Read();
  void Write();
  void Restore();
  void Refresh();
  void SpinStep(int spinId, int position);

  bool DataInvalid() const { return dataInvalid_; }
  // True while the last read or restore answer was valid (presets aside).
  bool HoldsValidRead() const { return holdsRead_; }
  // Why the last read got no valid answer; None after a valid one.
  ExchangeFailure ReadFailure() const { return readFailure_; }
  // Stored value of the row shown in edit `editId`.
  double Value(int editId) const;
  // Asks for a Refresh from the event loop; several requests make one.
  void RequestRefresh();

  // Unsent values: fields and options that differ from what the controller
  // last gave. Marked on the page and counted on "Update"; leaving asks first.
  int UnsentCount();
  bool Unsent(int editId) const;
  // Puts the values the controller last gave back (Esc, "Discard").
  void RevertEdits();
  void Leave(std::function<void()> proceed) override;

 protected:
  // Builds the frame, the rows' labels, edits and spins, and the two buttons.
  void BuildPage(std::span<const RowPlace> places, const char* updateText = "Update");
  QLineEdit* Edit(int id) const;
  SpinControl* Spin(int id) const;
  QLabel* AddLabel(const QString& text, QRect place, Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter);
  QPushButton* UpdateButton() const { return update_; }
  // The model's name of option `code` of the group's field `key`, for its radio button.
  QString CodeText(const char* key, int code) const;
  void SetDataInvalid(bool invalid) { dataInvalid_ = invalid; }
  void SetValue(int editId, double value);
  // A preset: the stored value and the base an untouched field is sent as.
  void PresetValue(int editId, double value);

  // Each page's own steps around the shared operations.
  virtual void BeforeRead() {}
  // After the table rows are decoded from a valid read or restore answer.
  virtual void DecodeOptions(std::span<const std::uint8_t> info, bool fromRead) { (void)info; (void)fromRead; }
  // Option bytes of the write INFO; the rows are laid over it afterwards.
  virtual void EncodeOptions(std::span<std::uint8_t> info) { (void)info; }
  virtual void RestoreFailed() {}
  // Whether "Update" may be enabled over valid data.
  virtual bool CanWrite() const { return true; }
  virtual void RefreshValid() {}
  virtual void RefreshInvalid() {}
  virtual void FocusFirstEdit();
  // Button 1017; the Revise page keeps it inert.
  virtual void OnUpdateClicked() { Write(); }

  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

  const ParamGroup& group_;

 private:
  void Decode(std::span<const std::uint8_t> info, bool fromRead);
  // The group's read, as a tab change asks for it.
  bool AskRead(std::function<void(const GroupAnswer&)> done);
  // Applies a read answer to the page; its INFO when it was valid.
  std::optional<std::vector<std::uint8_t>> TakeReadAnswer(const GroupAnswer& a);
  // After the write and its read-back: tells the user what the controller holds.
  void AfterWrite(const WriteAnswer& a, const std::vector<std::uint8_t>& sent);
  std::vector<std::string> EditTexts() const;
  // Notes the text of the fields typed into since the pending request was
  // asked, to be kept over the answer that is about to be shown.
  void KeepTyped();
  // The page's name while another page is shown, for result boxes; empty while shown.
  std::string LeftPage() const;
  void ShowReadState();
  // Unsent marks (ParamPageUnsent.cpp).
  void WatchEdit(QLineEdit* edit);
  void WatchOptions();
  void RequestUnsentMarks();
  void ShowUnsentMarks();
  std::vector<bool> UnsentRows() const;
  int UnsentOptionCount();
  void WriteFinished(bool ok);
  int RowOfSpin(int spinId) const;
  int RowOfEdit(int editId) const;

  std::vector<double> values_;
  std::vector<QLineEdit*> edits_;
  std::vector<SpinControl*> spins_;
  QPushButton* update_ = nullptr;
  QPushButton* restore_ = nullptr;
  QLabel* readState_ = nullptr;  // why the fields show "--"
  GroupEdits fields_;  // the controller's bytes and which fields the user touched
  bool dataInvalid_ = true;
  bool holdsRead_ = false;
  ExchangeFailure readFailure_ = ExchangeFailure::None;
  bool refreshPending_ = false;
  std::set<std::size_t> typedRows_;           // rows typed into since the last request was asked
  std::map<std::size_t, std::string> typed_;  // row -> text to keep over the next repaint
  // Unsent marks.
  bool marksPending_ = false;
  bool optionsWatched_ = false;
  QString updateCaption_;
  std::vector<std::uint8_t> markedInfo_;            // the read the option snapshot belongs to
  std::vector<std::pair<QAbstractButton*, bool>> optionSnapshot_;  // checked states as read
  std::function<void(bool)> afterWrite_;            // a leave waiting for its write
};

}  // namespace zepra
