#include "pages/FieldTips.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "core/screen/FieldHelp.h"
#include "pages/SpinControl.h"

namespace zepra {

void ApplyFieldTips(QWidget* page, int pageIndex, const ControllerModel& model) {
  for (const FieldHelp& f : FieldHelps(model)) {
    if (f.page != pageIndex) continue;
    QString tip = QString::fromStdString(FieldTooltip(f, model));
    if (f.kind == FieldKind::Combo) {
      if (auto* combo = page->findChild<QComboBox*>(QStringLiteral("combo%1").arg(f.controlId))) {
        combo->setToolTip(tip);
        if (combo->lineEdit()) combo->lineEdit()->setToolTip(tip);
      }
      continue;
    }
    if (f.kind != FieldKind::Edit) {
      const char* prefix = f.kind == FieldKind::Radio ? "radio%1" : f.kind == FieldKind::Check ? "check%1" : "button%1";
      if (auto* b = page->findChild<QAbstractButton*>(QString(prefix).arg(f.controlId))) b->setToolTip(tip);
      continue;
    }
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("edit%1").arg(f.controlId));
    if (!edit) continue;
    // A page's own note on the field (why it is read-only) stays, after the explanation.
    if (!edit->toolTip().isEmpty()) tip += "\n\n" + edit->toolTip();
    edit->setToolTip(tip);
    for (auto* spin : page->findChildren<SpinControl*>())
      if (spin->Buddy() == edit) spin->setToolTip(tip);
    // The label is the field's name on the page.
    const QString name = QString::fromUtf8(f.field);
    for (auto* label : page->findChildren<QLabel*>())
      if (label->text() == name) label->setToolTip(tip);
  }
}

}  // namespace zepra
