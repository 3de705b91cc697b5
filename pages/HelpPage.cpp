#include "pages/HelpPage.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

#include "core/screen/FieldHelp.h"

namespace zepra {
namespace {

// The page's emblem: a motor face with a bolt, drawn here rather than kept as a file.
QPixmap Emblem(int size, qreal dpr) {
  // At the screen's pixel ratio, so it stays sharp at any scale; painted in logical pixels.
  QPixmap pm(QSize(qRound(size * dpr), qRound(size * dpr)));
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(1, 1, size - 2, size - 2);
  p.setPen(QPen(QColor(20, 40, 80), 1.5));
  p.setBrush(QColor(30, 70, 140));
  p.drawRoundedRect(r, size / 6.0, size / 6.0);
  const QPointF c = r.center();
  const double ring = size * 0.36;
  p.setPen(QPen(QColor(220, 230, 245), size / 14.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, ring, ring);
  QPainterPath bolt;
  const double u = size / 16.0;
  bolt.moveTo(c + QPointF(1.0 * u, -4.8 * u));
  bolt.lineTo(c + QPointF(-2.6 * u, 0.6 * u));
  bolt.lineTo(c + QPointF(-0.2 * u, 0.6 * u));
  bolt.lineTo(c + QPointF(-1.0 * u, 4.8 * u));
  bolt.lineTo(c + QPointF(2.6 * u, -0.8 * u));
  bolt.lineTo(c + QPointF(0.2 * u, -0.8 * u));
  bolt.closeSubpath();
  p.setPen(QPen(QColor(120, 80, 0), 0.8));
  p.setBrush(QColor(255, 200, 40));
  p.drawPath(bolt);
  return pm;
}

QLabel* AddText(QWidget* parent, const QString& text, QRect rect) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(rect);
  return label;
}

}  // namespace

HelpPage::HelpPage(AppContext& ctx, QWidget* parent) : PageWindow(ctx, parent) {
  resize(kPageWidth, kPageHeight);

  // A third column names the page and field where a row calls a field
  // otherwise; the first two keep their texts and widths.
  list_ = new QTableWidget(int(HelpRows().size()), 3, this);
  list_->setObjectName("list1063");
  list_->setAccessibleName(QStringLiteral("Parameter explanations"));
  // Wider than the width the first two columns are cut from, so the third shows beside them.
  list_->setGeometry(DuRect(10, 12, 466, 193));
  const int w = Du(kHelpDialogWidth);
  list_->setHorizontalHeaderLabels({QStringLiteral("      PARAMETER"), QStringLiteral("         EXPLANATION      "),
                                    QStringLiteral("FIELD ON ITS PAGE")});
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->setColumnWidth(0, w / 4);
  list_->setColumnWidth(1, w * 2 / 3);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(18);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  // The first two columns' texts fit on one line; an entry of the third
  // that is wider than what is left of the list wraps, and its row grows.
  list_->setWordWrap(true);
  list_->setTextElideMode(Qt::ElideRight);
  for (int row = 0; row < int(HelpRows().size()); ++row) {
    const HelpRow& r = HelpRows()[std::size_t(row)];
    const QString place = QString::fromStdString(HelpRowPlace(row));
    const QString texts[] = {QString::fromUtf8(r.parameter), QString::fromUtf8(r.explanation), place};
    for (int col = 0; col < 3; ++col) {
      auto* item = new QTableWidgetItem(texts[col]);
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      if (!place.isEmpty()) item->setToolTip(place);
      list_->setItem(row, col, item);
    }
  }

  // The last column's width is known once the list is laid out, and follows it.
  connect(list_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
    if (section == 2) FitRows();
  });
  FitRows();

  auto* picture = new QLabel(this);
  picture->setObjectName("picture140");
  picture->setAccessibleName(QStringLiteral("ZEPRA emblem"));
  picture->setGeometry(DuRect(119, 209, 33, 33));
  picture->setPixmap(Emblem(Du(33), picture->devicePixelRatioF()));
  AddText(this, QStringLiteral("Motor Controller Programmer"), DuRect(164, 208, 131, 9));
  AddText(this, QStringLiteral("Version: " ZEPRA_VERSION), DuRect(164, 218, 63, 9));
  AddText(this, QStringLiteral("Made by the ZEPRA team"), DuRect(164, 228, 166, 8));
  AddText(this, QStringLiteral("Service tools from the ZEPRA developers"), DuRect(163, 239, 164, 9));
}

void HelpPage::FitRows() {
  const int given = list_->verticalHeader()->defaultSectionSize();
  auto* view = static_cast<QAbstractItemView*>(list_);
  for (int row = 0; row < list_->rowCount(); ++row) list_->setRowHeight(row, std::max(given, view->sizeHintForRow(row)));
}

}  // namespace zepra
