/*
 * Builds the calibration page. Each screen row gets a revise field with a spin and, where it has
 * one, a norm field. Every field of the group is then made read-only and its spin disabled, since
 * OnUpdateClicked does nothing. Phase rows also get a resistance readout that is not one of the
 * group's rows. After a valid read, RefreshValid fills each readout from its row's norm and revise
 * values and the Controller group's phase limit.
 */
#include "pages/RevisePage.h"

#include <QEvent>
#include <QLineEdit>

#include "pages/SpinControl.h"

namespace zepra {

namespace {
struct ScreenRow {
  const char* label;
  int y;
  int revise;
  int norm;        // 0: none
  int resistance;  // 0: none
};
// Screen order: the phases first, unlike the wire.
constexpr ScreenRow kScreenRows[] = {
    {"V-phase current", 69, 1045, 1049, 1052},
    {"W-phase current", 103, 1046, 1050, 1053},
    {"Bus current", 137, 1047, 1051, 0},
    {"Bus voltage", 171, 1048, 0, 0},
};
}  // namespace

RevisePage::RevisePage(AppContext& ctx, QWidget* parent)
    : ParamPage(ctx, PageGroup(ctx, RevisePageIndex), parent) {
  std::vector<RowPlace> places;
  for (const ScreenRow& r : kScreenRows) {
    // Revise fields carry a spin. The empty label rectangle leaves the label out; the AddLabel
    // calls below place it instead.
    places.push_back({r.revise, QRect(), DuRect(108, r.y, 53, 19), DuRect(163, r.y, 49, 19)});
    // Norm fields get no spin, because their spin rectangle is empty.
    if (r.norm) places.push_back({r.norm, QRect(), DuRect(240, r.y, 53, 19), QRect()});
  }
  BuildPage(places, "Factore Update Only");
  // The controller takes no write of this group: nothing typed here could go anywhere.
  const QString why = QStringLiteral(
      "Read only: the controller does not accept writes of its calibration values. "
      "They can only be read, or put back with \"Restore Factory Settings\".");
  for (const ParamRow& row : group_.rows) {
    if (QLineEdit* edit = Edit(row.editId)) {
      edit->setReadOnly(true);
      edit->setToolTip(why);
    }
    if (SpinControl* spin = Spin(row.spinId)) {
      spin->setEnabled(false);
      spin->setToolTip(why);
    }
  }
  GreyFields();

  AddLabel(QStringLiteral("Revise"), DuRect(108, 40, 49, 16), Qt::AlignCenter);
  AddLabel(QStringLiteral("Norm"), DuRect(240, 40, 49, 16), Qt::AlignCenter);
  AddLabel(QStringLiteral("Resistance"), DuRect(323, 40, 49, 16), Qt::AlignCenter);
  for (const ScreenRow& r : kScreenRows) {
    AddLabel(QString::fromUtf8(r.label), DuRect(20, r.y + 4, 84, 11));
    if (!r.resistance) continue;
    // This readout is not a group row, so no stored value or unsent mark covers it. RefreshValid
    // finds it again by this object name.
    auto* readout = new QLineEdit(this);
    readout->setObjectName(QStringLiteral("edit%1").arg(r.resistance));
    readout->setAlignment(Qt::AlignCenter);
    readout->setReadOnly(true);
    readout->setAccessibleName(QString::fromUtf8(r.label).simplified() + " resistance");
    readout->setGeometry(DuRect(323, r.y, 64, 19));
  }
}

void RevisePage::GreyFields() {
  const QColor window = palette().color(QPalette::Window);
  for (const ParamRow& row : group_.rows)
    if (QLineEdit* edit = Edit(row.editId)) {
      QPalette p = edit->palette();
      p.setColor(QPalette::Base, window);
      edit->setPalette(p);
    }
}

void RevisePage::changeEvent(QEvent* event) {
  // The base call runs first and retints only editable fields. GreyFields then puts the new window
  // colour behind these read-only ones.
  ParamPage::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) GreyFields();
}

void RevisePage::OnUserMessage(int message) {
  if (message == UM_REVISE_READ) Read();
}

void RevisePage::RefreshValid() {
  for (const ScreenRow& r : kScreenRows) {
    if (!r.resistance) continue;
    // The resistance needs the phase limit, which only a read of the Controller group gives.
    const double limit = ctx_.session.LastValue("controller", "phase_max_current").value_or(0.0);
    const std::string text =
        limit > 0 ? ResistanceReadout(Value(r.norm), Value(r.revise), limit) : std::string("---");
    findChild<QLineEdit*>(QStringLiteral("edit%1").arg(r.resistance))->setText(QString::fromStdString(text));
  }
}

}  // namespace zepra
