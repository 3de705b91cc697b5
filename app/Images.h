// Pictures drawn by the program itself: toolbar button images, the link lamps, the window icon.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace zepra {

enum class ToolbarPicture { Monitor, Setup, Test, Table, Chart, Help, Exit };

// The images are drawn for the screen's device pixel ratio (`dpr`): their
// logical size stays, their pixels are dpr times as many, so they stay sharp
// at any scale.

// A 50 x 48 button image with its label drawn in `text` below the picture; a
// light `text` means a dark toolbar, and the picture's outlines are light too.
QPixmap ToolbarImage(ToolbarPicture picture, const QString& label, qreal dpr = 1, const QColor& text = Qt::black);
// The button image drawn for each common scale, for the toolbar to pick from.
QIcon ToolbarIcon(ToolbarPicture picture, const QString& label, const QColor& text = Qt::black);
// 14 x 14 lamp beside "USB:" on `ground`; up = link alive.
QPixmap LinkLamp(bool up, qreal dpr = 1, const QColor& ground = QColor(240, 240, 240));
QIcon AppIcon();

}  // namespace zepra
