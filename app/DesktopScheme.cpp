#include "app/DesktopScheme.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace zepra {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kGroup = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// Asked once before the window shows: a portal that hangs must not hold the start for long.
constexpr int kReplyMs = 1500;

}  // namespace

std::optional<unsigned> ColourSchemeValue(QVariant value) {
  for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
    value = qvariant_cast<QDBusVariant>(value).variant();
  bool ok = false;
  const unsigned n = value.toUInt(&ok);
  if (!ok || value.metaType() == QMetaType::fromType<QString>()) return std::nullopt;
  return n;
}

DesktopScheme::DesktopScheme(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
  if (!bus_.isConnected()) return;
  // The slot's types are looked up by name: QDBusVariant's must be known before anything else has used it.
  qRegisterMetaType<QDBusVariant>();
  bus_.connect(kService, kPath, kInterface, "SettingChanged", this,
               SLOT(OnSettingChanged(QString, QString, QDBusVariant)));
  // Read is in every portal version; its newer twin ReadOne is not.
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
  call << QString(kGroup) << QString(kKey);
  const QDBusMessage reply = bus_.call(call, QDBus::Block, kReplyMs);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
    value_ = ColourSchemeValue(reply.arguments().constFirst());
}

void DesktopScheme::OnSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != kGroup || key != kKey) return;
  const std::optional<unsigned> v = ColourSchemeValue(value.variant());
  if (!v || v == value_) return;
  value_ = v;
  emit Changed(*v);
}

}  // namespace zepra
