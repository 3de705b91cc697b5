// Pictures drawn by the program itself: toolbar button images, the link lamps, the window icon.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace zepra {

enum class ToolbarPicture { Monitor, Setup, Test, Table, Chart, Help, Exit };

// A 50 x 48 button image with its label drawn in below the picture.
QPixmap ToolbarImage(ToolbarPicture picture, const QString& label);
// 14 x 14 lamp beside "USB:"; up = link alive.
QPixmap LinkLamp(bool up);
QIcon AppIcon();

}  // namespace zepra
