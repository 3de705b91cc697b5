#include "pages/FieldTips.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "core/screen/FieldHelp.h"
#include "pages/SpinControl.h"

namespace zepra {
namespace {

// A label's words as a name: without the colon and the accelerator mark, on one line.
QString Spoken(QString text) {
  text = text.simplified();
  text.remove(QLatin1Char('&'));
  while (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

// The field's label, with its unit where the label does not show it.
QString FieldName(const FieldHelp& f, const ControllerModel& model) {
  QString name = Spoken(QString::fromUtf8(f.field));
  const QString unit = QString::fromUtf8(FieldUnit(f, model));
  if (!unit.isEmpty() && !name.endsWith("(" + unit + ")", Qt::CaseInsensitive)) name += " (" + unit + ")";
  return name;
}

void Describe(QWidget* w, const QString& name, const QString& description) {
  if (!name.isEmpty()) w->setAccessibleName(name);
  w->setAccessibleDescription(description);
}

bool NeedsName(const QWidget* w) {
  if (!w->accessibleName().isEmpty()) return false;
  // Buttons and check boxes speak their own text.
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return Spoken(b->text()).isEmpty();
  // Lists and tables are named where they are made: no label stands for them.
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const SpinControl*>(w);
}

// The label that stands for `w` in the page's layout.
QLabel* LabelFor(QWidget* root, QWidget* w) {
  const auto labels = root->findChildren<QLabel*>();
  for (QLabel* l : labels)
    if (l->buddy() == w && !Spoken(l->text()).isEmpty()) return l;
  if (!w->parentWidget()) return nullptr;
  const QRect r = w->geometry();
  QLabel* best = nullptr;
  int bestDistance = INT_MAX;
  for (QLabel* l : labels) {
    if (l->parentWidget() != w->parentWidget() || Spoken(l->text()).isEmpty()) continue;
    const QRect lr = l->geometry();
    int distance = INT_MAX;
    const bool sameRow = lr.center().y() >= r.top() && lr.center().y() <= r.bottom();
    if (sameRow && lr.right() <= r.left() + 2) {
      distance = r.left() - lr.right();
    } else if (lr.bottom() <= r.top() + 2 && r.top() - lr.bottom() < 3 * r.height() &&
               lr.left() < r.right() && lr.right() > r.left()) {
      // Above, overlapping in x: counted as farther than any label on the row.
      distance = 10000 + r.top() - lr.bottom();
    }
    if (distance < bestDistance) {
      bestDistance = distance;
      best = l;
    }
  }
  return best;
}

}  // namespace

void ApplyFieldTips(QWidget* page, int pageIndex, const ControllerModel& model) {
  for (const FieldHelp& f : FieldHelps(model)) {
    if (f.page != pageIndex) continue;
    QString tip = QString::fromStdString(FieldTooltip(f, model));
    const QString name = FieldName(f, model);
    if (f.kind == FieldKind::Combo) {
      if (auto* combo = page->findChild<QComboBox*>(QStringLiteral("combo%1").arg(f.controlId))) {
        combo->setToolTip(tip);
        Describe(combo, name, tip);
        if (combo->lineEdit()) {
          combo->lineEdit()->setToolTip(tip);
          Describe(combo->lineEdit(), name, tip);
        }
      }
      continue;
    }
    if (f.kind != FieldKind::Edit) {
      const char* prefix = f.kind == FieldKind::Radio ? "radio%1" : f.kind == FieldKind::Check ? "check%1" : "button%1";
      if (auto* b = page->findChild<QAbstractButton*>(QString(prefix).arg(f.controlId))) {
        b->setToolTip(tip);
        Describe(b, QString(), tip);  // its own text names it
      }
      continue;
    }
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("edit%1").arg(f.controlId));
    if (!edit) continue;
    // A page's own note on the field (why it is read-only) stays, after the explanation.
    if (!edit->toolTip().isEmpty()) tip += "\n\n" + edit->toolTip();
    edit->setToolTip(tip);
    Describe(edit, name, tip);
    for (auto* spin : page->findChildren<SpinControl*>())
      if (spin->Buddy() == edit) {
        spin->setToolTip(tip);
        Describe(spin, name + ", arrows", tip);
      }
    // The label is the field's name on the page.
    const QString label = QString::fromUtf8(f.field);
    for (auto* l : page->findChildren<QLabel*>())
      if (l->text() == label) l->setToolTip(tip);
  }
  NameControls(page);
}

void OrderTabs(QWidget* page) {
  std::vector<QWidget*> controls, actions;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (!(w->focusPolicy() & Qt::TabFocus) || w->isWindow() || qobject_cast<SpinControl*>(w)) continue;
    // Parts of a control (a combo's edit, a table's viewport) come with it.
    bool part = false;
    for (QWidget* up = w->parentWidget(); up && up != page; up = up->parentWidget())
      if (up->focusPolicy() & Qt::TabFocus) part = true;
    if (!part) controls.push_back(w);
  }
  if (controls.empty()) return;
  const auto rect = [page](const QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
  // The action row: push buttons wholly below every other control (a page of buttons only has none).
  int lowest = INT_MIN;
  for (QWidget* w : controls)
    if (!qobject_cast<QPushButton*>(w)) lowest = std::max(lowest, rect(w).bottom());
  std::erase_if(controls, [&](QWidget* w) {
    if (lowest == INT_MIN || !qobject_cast<QPushButton*>(w) || rect(w).top() <= lowest) return false;
    actions.push_back(w);
    return true;
  });
  // Columns: controls sorted by their left edge, a new column where one starts right of all before it.
  std::stable_sort(controls.begin(), controls.end(),
                   [&](QWidget* a, QWidget* b) { return rect(a).left() < rect(b).left(); });
  std::vector<std::vector<QWidget*>> columns;
  int right = INT_MIN;
  for (QWidget* w : controls) {
    if (columns.empty() || rect(w).left() > right) columns.emplace_back();
    right = std::max(right, rect(w).right());
    columns.back().push_back(w);
  }
  // A control whose middle lies inside another's height is on its row.
  const auto sameRow = [&](QWidget* a, QWidget* b) {
    const QRect ra = rect(a), rb = rect(b);
    return (ra.center().y() >= rb.top() && ra.center().y() <= rb.bottom()) ||
           (rb.center().y() >= ra.top() && rb.center().y() <= ra.bottom());
  };
  // Columns are only columns when they stand side by side: one with no
  // control on a row of its left neighbour's joins it (a lone button further
  // right on its own row is read with the rows around it).
  std::map<QWidget*, int> column;
  int index = -1;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    bool beside = false;
    if (i > 0)
      for (QWidget* a : columns[i - 1])
        for (QWidget* b : columns[i]) beside = beside || sameRow(a, b);
    if (i == 0 || beside) ++index;
    for (QWidget* w : columns[i]) column[w] = index;
  }
  const auto before = [&](QWidget* a, QWidget* b) {
    if (column[a] != column[b]) return column[a] < column[b];
    return sameRow(a, b) ? rect(a).left() < rect(b).left() : rect(a).top() < rect(b).top();
  };
  std::stable_sort(controls.begin(), controls.end(), before);
  std::stable_sort(actions.begin(), actions.end(), [&](QWidget* a, QWidget* b) { return rect(a).left() < rect(b).left(); });
  controls.insert(controls.end(), actions.begin(), actions.end());
  // The spin after its edit.
  std::vector<QWidget*> chain;
  const auto spins = page->findChildren<SpinControl*>();
  for (QWidget* w : controls) {
    chain.push_back(w);
    for (SpinControl* spin : spins)
      if (spin->Buddy() == w && (spin->focusPolicy() & Qt::TabFocus)) chain.push_back(spin);
  }
  for (SpinControl* spin : spins)
    if ((spin->focusPolicy() & Qt::TabFocus) && std::find(chain.begin(), chain.end(), spin) == chain.end())
      chain.push_back(spin);
  // Tab from the control before the page (the tab bar, or the previous page's last) enters at the first.
  for (QWidget* w = page->previousInFocusChain(); w != page; w = w->previousInFocusChain())
    if (!page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) {
      QWidget::setTabOrder(w, chain.front());
      break;
    }
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
  // Tab leaves a list or table for the next control; the arrow keys move inside it.
  for (QWidget* w : chain)
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) view->setTabKeyNavigation(false);
}

void NameControls(QWidget* root) {
  const auto widgets = root->findChildren<QWidget*>();
  // Edits first, so a spin can take the name of the edit it steps.
  for (QWidget* w : widgets) {
    if (qobject_cast<SpinControl*>(w) || !NeedsName(w)) continue;
    if (QLabel* l = LabelFor(root, w)) w->setAccessibleName(Spoken(l->text()));
  }
  for (auto* spin : root->findChildren<SpinControl*>()) {
    if (!spin->accessibleName().isEmpty()) continue;
    if (QWidget* buddy = spin->Buddy(); buddy && !buddy->accessibleName().isEmpty())
      spin->setAccessibleName(buddy->accessibleName() + ", arrows");
    else if (QLabel* l = LabelFor(root, spin))
      spin->setAccessibleName(Spoken(l->text()) + ", arrows");
  }
}

}  // namespace zepra
