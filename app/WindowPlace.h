// The main window's size remembered per user between runs.
#pragma once

#include <QSize>

class QWidget;

namespace zepra {

// The size and maximised state the user left the window in, bounded by the
// screen it opens on; nothing when none was kept.
void RestoreWindowPlace(QWidget& window);
void SaveWindowPlace(const QWidget& window);

// "1280x800" as a size; an invalid size when the text is not one.
QSize ParseWindowSize(const char* text);

}  // namespace zepra
