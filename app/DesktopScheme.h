// The desktop's light or dark preference, asked of the XDG desktop portal over
// D-Bus at start and heard again whenever the user changes it.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariant>
#include <optional>

class QDBusVariant;

namespace zepra {

// The portal's color-scheme value from a reply or a signal: a number, perhaps
// wrapped in one variant or more (Read wraps it twice, ReadOne and the signal once).
std::optional<unsigned> ColourSchemeValue(QVariant value);

class DesktopScheme : public QObject {
  Q_OBJECT
 public:
  // Asks on `bus`; without a bus or a portal the value stays empty, silently.
  explicit DesktopScheme(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  std::optional<unsigned> Value() const { return value_; }

 signals:
  void Changed(unsigned value);

 private slots:
  void OnSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  QDBusConnection bus_;
  std::optional<unsigned> value_;
};

}  // namespace zepra
