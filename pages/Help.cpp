/*
 * Builds the help page: a read-only table filled from a fixed list of parameter and explanation
 * rows, with a painted emblem and four caption labels under it. HelpRows exposes the same array,
 * so other code reads the rows in the order the table shows them. The constructor sizes the page,
 * sets up the table's header, selection and wrapping, and fills every cell with its own
 * non-editable item. It then places the emblem and the captions with DuRect, in the same units as
 * the table.
 */
#include "pages/Help.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zepra {
namespace {

// Cells that look empty hold one space, as the reference has always had them.
constexpr HelpRow kHelpRows[] = {
    {"【Home:】", "Main Window："},
    {" ", " "},
    {"【Controller Setup:】", "Controller Setup："},
    {"Imax(A):", "The largest current(input) value."},
    {"Ic max(%):", "Continuous running current(input) is Imax*Ic max(%)."},
    {"Ic runtime(s):", "The maximum current duration."},
    {"Ip max(A):", "The largest current(output) value."},
    {"V-L alarm:", "Value of low-voltage alarm."},
    {"V-L shutdown:", "Value of low-voltage shutdown."},
    {"V-H shutdown:", "Value of high-voltage shutdown."},
    {"+Nmax(rpm)", "Forward speed of the largest value."},
    {"-Nmax(rpm):", "Reverse speed of the largest value."},
    {"Speed-I(%):", "Speed I parameters adjustment coefficient for percentage."},
    {"Speed-P(%):", "Speed P parameters adjustment coefficient for percentage."},
    {"Current-I(%):", "Current I parameters adjustment coefficient for percentage."},
    {"Current-P(%):", "Current P parameters adjustment coefficient for percentage."},
    {"I feedback(A):", "Energy feedback current value."},
    {" ", " "},
    {"【Motor Setup:】", "Motor/Contactor Setup："},
    {"Pole pairs:", "The number of motor pole pairs."},
    {"Motor off(℃):", "temperature of shutdown."},
    {"DC master(V):", "Master DC contactor control voltage."},
    {"DC assist(V):", "Auxiliary DC contactor control voltage."},
    {" ", " "},
    {"【Acceler Setup:】", "Accelerator Setup："},
    {"Linearity adjust:", "Linearity adjust set."},
    {"Index adjust:", "Index adjust set."},
    {"Initial(mV):", "Initial voltage value of accelerator."},
    {"Final(mV):", "Final voltage value of accelerator."},
    {"Threshold:", "Threshold value of accelerator."},
    {" ", " "},
    {"【Revise Setup:】", "Current/Voltage modify：(inside setup)"},
    {" ", " "},
    {"【Vehicle Setup:】", "Vehicle Setup："},
    {"Wheel diameter(cm):", "Wheel diameter value."},
    {"Gear ratio:", "Gear ratio value."},
    {" ", " "},
    {"【Table:】", "Record data："},
    {" ", "[Sampling(s)]: time。[BEGIN]: Begin Record"},
    {" ", "[STOP]: interrupt。[SAVE-DATA]: Save Record。"},
    {" ", "[LOAD-DATA]: Load Record "},
    {"【Chart:】", "Draw curve."},
    {" ", " "},
    {"【Exit:】", "Program exit"},
    {" ", " "},
    {"Note：", "1. [COM1] default，change from right arrowhead。2. No setup"},
    {" ", " in motor rotate. 3. start-up after setup."},
};

// The page's emblem: a motor face with a bolt, drawn here rather than kept as a file.
QPixmap Emblem(int size) {
  // The pixmap is size×size pixels with no pixel ratio set, so it is drawn at exactly that size;
  // the transparent fill lets the background show past the rounded corners.
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The 1-pixel inset keeps the 1.5-wide border pen, which reaches 0.75 outside the path, inside
  // the pixmap.
  const QRectF r(1, 1, size - 2, size - 2);
  p.setPen(QPen(QColor(20, 40, 80), 1.5));
  p.setBrush(QColor(30, 70, 140));
  // The corner radius grows with the size: at size 33 it is 5.5.
  p.drawRoundedRect(r, size / 6.0, size / 6.0);
  const QPointF c = r.center();
  // The ring's radius and pen both scale with the size: at 33 the radius is about 11.9 and the pen
  // is about 2.4 wide.
  const double ring = size * 0.36;
  p.setPen(QPen(QColor(220, 230, 245), size / 14.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, ring, ring);
  QPainterPath bolt;
  // Bolt points are in units of size/16 around the centre and run from -4.8u to +4.8u, so the bolt
  // is 0.6 of the size tall. At size 32 that is ±9.6 px, inside the ring's radius of 11.5.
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

// The label is parented to the page, so Qt deletes it with the page; callers here ignore the
// returned pointer.
QLabel* AddText(QWidget* parent, const QString& text, QRect rect) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(rect);
  return label;
}

}  // namespace

// The span's length comes from the array itself, so adding a row needs no count to be changed.
std::span<const HelpRow> HelpRows() { return kHelpRows; }

CHelp::CHelp(AppContext& ctx, QWidget* parent) : CPageWindow(ctx, parent) {
  resize(kPageWidth, kPageHeight);

  // The row count is taken from the array; two columns, one for the parameter and one for the
  // explanation.
  list_ = new QTableWidget(int(std::size(kHelpRows)), 2, this);
  list_->setObjectName("list1063");
  list_->setGeometry(DuRect(10, 12, 379, 193));
  // Both column widths are cut from this width: a quarter and two thirds, leaving one twelfth
  // unused.
  const int w = Du(kHelpDialogWidth);
  list_->setHorizontalHeaderLabels({QStringLiteral("      PARAMETER"), QStringLiteral("         EXPLANATION      ")});
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->setColumnWidth(0, w / 4);
  list_->setColumnWidth(1, w * 2 / 3);
  list_->verticalHeader()->hide();
  // Rows keep a fixed 18-pixel height. With wrapping off and no elision, a long explanation is
  // clipped at the column edge rather than growing its row.
  list_->verticalHeader()->setDefaultSectionSize(18);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  list_->setWordWrap(false);
  list_->setTextElideMode(Qt::ElideNone);
  // Each cell gets its own item, which the table takes over. The flags leave out editability, so
  // rows can be selected but never changed.
  for (int row = 0; row < int(std::size(kHelpRows)); ++row) {
    const HelpRow& r = kHelpRows[row];
    for (int col = 0; col < 2; ++col) {
      auto* item = new QTableWidgetItem(QString::fromUtf8(col == 0 ? r.parameter : r.explanation));
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      list_->setItem(row, col, item);
    }
  }

  // The label's rectangle and the pixmap both use 33 units through DuRect and Du, so the emblem
  // fills the label exactly.
  auto* picture = new QLabel(this);
  picture->setObjectName("picture140");
  picture->setGeometry(DuRect(119, 209, 33, 33));
  picture->setPixmap(Emblem(Du(33)));
  AddText(this, QStringLiteral("Motor Controller Programmer"), DuRect(164, 208, 131, 9));
  AddText(this, QStringLiteral("Version: 8.1.1"), DuRect(164, 218, 63, 9));
  AddText(this, QStringLiteral("Made by the ZEPRA team"), DuRect(164, 228, 166, 8));
  AddText(this, QStringLiteral("Service tools from the ZEPRA developers"), DuRect(163, 239, 164, 9));
}

}  // namespace zepra
