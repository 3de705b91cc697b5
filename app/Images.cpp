/*
 * Paints the program's own images with QPainter: toolbar buttons that show a small picture over a
 * word-wrapped label, the round link lamp, and the window icon. Canvas makes a pixmap whose pixel
 * count scales with the device pixel ratio while drawing stays in logical units, so ToolbarImage
 * and LinkLamp use the same coordinates at every scale. ToolbarIcon gathers ToolbarImage at
 * several ratios into one icon. AppIcon instead draws in a 32-unit space scaled to each pixel
 * size.
 */
#include "app/Images.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace zepra {
namespace {

// `dark`: drawn on a dark toolbar, the outlines are light.
void DrawPicture(QPainter& p, ToolbarPicture picture, const QRectF& r, bool dark) {
  const QColor ink = dark ? QColor(150, 185, 235) : QColor(30, 60, 110);
  p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QPointF c = r.center();
  switch (picture) {
    case ToolbarPicture::Monitor: {  // a gauge with its needle
      const QRectF dial(c.x() - 12, c.y() - 10, 24, 24);
      p.setBrush(QColor(230, 240, 250));
      // Qt angles are in sixteenths of a degree, so this fills the upper half of the dial, from 0
      // to 180 degrees.
      p.drawPie(dial, 0, 180 * 16);
      p.setBrush(Qt::NoBrush);
      // Six ticks at 15, 45, and so on up to 165 degrees. Only the outer quarter of each 11-long
      // radius is drawn, from 8.25 to 11.
      for (int a = 15; a <= 165; a += 30) {
        const QLineF tick = QLineF::fromPolar(11, a).translated(dial.center());
        p.drawLine(QLineF(tick.pointAt(0.75), tick.p2()));
      }
      p.setPen(QPen(QColor(200, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QLineF::fromPolar(9, 50).translated(dial.center()));
      break;
    }
    case ToolbarPicture::Setup: {  // three sliders
      for (int i = 0; i < 3; ++i) {
        const double x = c.x() - 9 + i * 9;
        p.drawLine(QPointF(x, r.top() + 3), QPointF(x, r.bottom() - 2));
        const double y = r.top() + 6 + (i == 1 ? 10 : i * 5);
        p.setBrush(QColor(240, 170, 40));
        p.drawRect(QRectF(x - 3, y - 2, 6, 4));
        p.setBrush(Qt::NoBrush);
      }
      break;
    }
    case ToolbarPicture::Test: {  // a meter with its probe
      p.setBrush(QColor(250, 220, 80));
      p.drawRoundedRect(QRectF(c.x() - 10, r.top() + 2, 16, 20), 2, 2);
      p.setBrush(QColor(220, 240, 220));
      p.drawRect(QRectF(c.x() - 7, r.top() + 5, 10, 6));
      p.setBrush(Qt::NoBrush);
      p.drawLine(QPointF(c.x() + 6, r.top() + 16), QPointF(c.x() + 13, r.top() + 8));
      break;
    }
    case ToolbarPicture::Table: {  // a grid
      const QRectF g(c.x() - 12, r.top() + 3, 24, 19);
      p.setBrush(QColor(245, 245, 245));
      p.drawRect(g);
      for (int i = 1; i < 4; ++i) p.drawLine(QPointF(g.left(), g.top() + i * g.height() / 4), QPointF(g.right(), g.top() + i * g.height() / 4));
      p.drawLine(QPointF(g.left() + 8, g.top()), QPointF(g.left() + 8, g.bottom()));
      break;
    }
    case ToolbarPicture::Chart: {  // axes and a trace
      const QRectF g(c.x() - 12, r.top() + 3, 24, 19);
      p.drawLine(g.bottomLeft(), g.topLeft());
      p.drawLine(g.bottomLeft(), g.bottomRight());
      p.setPen(QPen(QColor(200, 30, 30), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPainterPath trace(QPointF(g.left() + 2, g.bottom() - 4));
      trace.lineTo(g.left() + 8, g.top() + 8);
      trace.lineTo(g.left() + 14, g.bottom() - 8);
      trace.lineTo(g.right() - 1, g.top() + 2);
      p.drawPath(trace);
      break;
    }
    case ToolbarPicture::Help: {  // a question mark in a circle
      p.setBrush(QColor(70, 130, 210));
      // The disc is drawn without a pen so it has no outline. The white pen set afterwards colours
      // the question mark.
      p.setPen(Qt::NoPen);
      p.drawEllipse(QRectF(c.x() - 11, r.top() + 2, 22, 22));
      p.setPen(Qt::white);
      QFont f("Arial", 13, QFont::Bold);
      // The pixel size replaces the 13-point size, so the mark's size does not follow the screen's
      // font DPI.
      f.setPixelSize(17);
      p.setFont(f);
      p.drawText(QRectF(c.x() - 11, r.top() + 2, 22, 22), Qt::AlignCenter, "?");
      break;
    }
    case ToolbarPicture::Exit: {  // a door with an arrow
      p.setBrush(QColor(190, 140, 90));
      p.drawRect(QRectF(c.x() - 10, r.top() + 2, 13, 21));
      p.setPen(QPen(QColor(200, 30, 30), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(QPointF(c.x() - 2, r.top() + 12), QPointF(c.x() + 12, r.top() + 12));
      p.drawLine(QPointF(c.x() + 8, r.top() + 8), QPointF(c.x() + 12, r.top() + 12));
      p.drawLine(QPointF(c.x() + 8, r.top() + 16), QPointF(c.x() + 12, r.top() + 12));
      break;
    }
  }
}

}  // namespace

// An empty pixmap of `w` x `h` logical pixels at `dpr`; painting on it is in logical pixels.
QPixmap Canvas(int w, int h, qreal dpr) {
  // For example, 50 x 48 at dpr 1.25 gives 63 x 60 pixels, since 62.5 rounds up. The pixmap's
  // content starts undefined, and each caller here fills it before painting.
  QPixmap pm(QSize(qRound(w * dpr), qRound(h * dpr)));
  pm.setDevicePixelRatio(dpr);
  return pm;
}

QPixmap ToolbarImage(ToolbarPicture picture, const QString& label, qreal dpr, const QColor& text) {
  QPixmap pm = Canvas(50, 48, dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The picture gets the top 26 logical rows. A label colour with HSL lightness above 128, such as
  // (230, 230, 230) in the dark palette, selects light outlines.
  DrawPicture(p, picture, QRectF(0, 1, 50, 26), text.lightness() > 128);
  QFont f("Arial");
  f.setPixelSize(10);
  p.setFont(f);
  p.setPen(text);
  // The label gets the 21 rows below the picture. Word wrap lets a two-word label such as "Record
  // Table" take two lines.
  p.drawText(QRect(0, 27, 50, 21), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label);
  return pm;
}

QIcon ToolbarIcon(ToolbarPicture picture, const QString& label, const QColor& text) {
  QIcon icon;
  for (qreal dpr : {1.0, 1.25, 1.5, 2.0, 3.0}) icon.addPixmap(ToolbarImage(picture, label, dpr, text));
  return icon;
}

QPixmap LinkLamp(bool up, qreal dpr, const QColor& ground) {
  QPixmap pm = Canvas(14, 14, dpr);
  pm.fill(ground);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The gradient's centre sits up and to the left of the lamp's centre (7, 7), which gives the
  // lamp a highlight.
  QRadialGradient g(QPointF(5, 5), 8);
  g.setColorAt(0, up ? QColor(180, 255, 180) : QColor(220, 220, 220));
  g.setColorAt(1, up ? QColor(0, 170, 0) : QColor(120, 120, 120));
  p.setBrush(g);
  p.setPen(QPen(QColor(60, 60, 60), 1));
  // A 12 x 12 disc leaves a one-pixel margin of ground on the 14 x 14 canvas.
  p.drawEllipse(QRectF(1, 1, 12, 12));
  return pm;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is drawn in 32 x 32 units. Size 16 scales by 0.5 and size 128 by 4, pen
    // widths included.
    const double s = size / 32.0;
    p.scale(s, s);
    p.setBrush(QColor(20, 20, 20));
    p.setPen(QPen(QColor(0, 200, 220), 2));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(QPen(QColor(128, 255, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 18), QPointF(24, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 0));
    p.drawEllipse(QRectF(13, 15, 6, 6));
    // The painter is ended so the pixmap is finished before the icon takes it.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace zepra
