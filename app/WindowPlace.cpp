/*
 * Keeps the main window's size and maximised state in QSettings under the "window" group, and
 * reads a WxH size from text. Save writes what Restore reads back on the next run.
 */
#include "app/WindowPlace.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace zepra {

void RestoreWindowPlace(QWidget& window) {
  QSettings settings;
  settings.beginGroup(QStringLiteral("window"));
  QSize size = settings.value(QStringLiteral("size")).toSize();
  const bool maximized = settings.value(QStringLiteral("maximized"), false).toBool();
  settings.endGroup();
  // Nothing kept yet gives an invalid size, so a first run keeps the window's own size and
  // position.
  if (size.isValid()) {
    // A size kept on a larger screen must not open the window past this one.
    if (const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen())
      size = size.boundedTo(screen->availableGeometry().size());
    window.resize(size.expandedTo(window.minimumSize()));
    // Centred on the primary screen, even when the size was bounded by another screen the window
    // sits on.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      window.move(screen->availableGeometry().center() - window.rect().center());
  }
  if (maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void SaveWindowPlace(const QWidget& window) {
  QSettings settings;
  settings.beginGroup(QStringLiteral("window"));
  const bool maximized = window.isMaximized();
  // The size to come back to from maximised, not the screen's.
  settings.setValue(QStringLiteral("size"), maximized ? window.normalGeometry().size() : window.size());
  settings.setValue(QStringLiteral("maximized"), maximized);
  settings.endGroup();
}

QSize ParseWindowSize(const char* text) {
  // One to five digits on each side and nothing else: "1280x800" gives 1280 by 800, while "1280 x
  // 800" or "123456x1" gives an invalid size.
  static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
  const QRegularExpressionMatch m = form.match(QString::fromUtf8(text));
  if (!m.hasMatch()) return {};
  return {m.captured(1).toInt(), m.captured(2).toInt()};
}

}  // namespace zepra
