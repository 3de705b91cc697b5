/*
 * Tests how the program chooses its colour scheme. ChooseScheme combines the theme option with the
 * desktop's preference, ParseThemeChoice reads option words, SchemePalette builds the dark
 * palette's contrasts, and ColourSchemeValue unwraps the portal's nested variants.
 * DesktopSchemeTest starts a private dbus-daemon, answers on it with FakePortal from a thread of
 * its own, and connects DesktopScheme under a separate connection name. Reads and SettingChanged
 * signals therefore travel over a real bus. The last test starts the program itself against that
 * bus and samples a screenshot pixel to see which scheme it started in.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QTest>
#include <atomic>
#include <memory>

#include "app/ColourScheme.h"
#include "app/DesktopScheme.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// A Light or Dark option decides whatever the desktop says. With System, only desktop value 1
// gives Dark; 0, 2, an unknown 7 or no portal at all give Light.
TEST(ColourSchemeTest, TheOptionWinsAndSystemFollowsOnlyADarkPreference) {
  struct Case {
    ThemeChoice choice;
    std::optional<unsigned> desktop;  // nothing: no portal
    ColourScheme scheme;
  };
  using enum ColourScheme;
  const Case cases[] = {
      {ThemeChoice::System, 1u, Dark},          {ThemeChoice::System, 2u, Light},
      {ThemeChoice::System, 0u, Light},         {ThemeChoice::System, std::nullopt, Light},
      {ThemeChoice::System, 7u, Light},  // a value of a later portal
      {ThemeChoice::Light, 1u, Light},          {ThemeChoice::Light, std::nullopt, Light},
      {ThemeChoice::Dark, 2u, Dark},            {ThemeChoice::Dark, 0u, Dark},
      {ThemeChoice::Dark, std::nullopt, Dark},
  };
  // The failure message prints the choice as a number and a missing desktop value as -1.
  for (const Case& c : cases)
    EXPECT_EQ(ChooseScheme(c.choice, c.desktop), c.scheme)
        << int(c.choice) << " with " << (c.desktop ? int(*c.desktop) : -1);
}

TEST(ColourSchemeTest, ThemeWords) {
  EXPECT_EQ(ParseThemeChoice("system"), ThemeChoice::System);
  EXPECT_EQ(ParseThemeChoice("light"), ThemeChoice::Light);
  EXPECT_EQ(ParseThemeChoice("dark"), ThemeChoice::Dark);
  // Only the three lowercase words parse. A capital letter, a trailing space, another word or a
  // digit gives no choice.
  for (const char* bad : {"", "Dark", "black", "dark ", "1"}) EXPECT_EQ(ParseThemeChoice(bad), std::nullopt) << bad;
}

TEST(ColourSchemeTest, TheLightPaletteIsTheStylesOwnAndTheDarkOneReadsLightOnDark) {
  // The standard palette here is built from one light grey, and the Light scheme must return it
  // unchanged.
  const QPalette standard(QColor(239, 239, 239));
  EXPECT_EQ(SchemePalette(ColourScheme::Light, standard), standard);
  const QPalette dark = SchemePalette(ColourScheme::Dark, standard);
  for (auto [ground, text] : {std::pair{QPalette::Window, QPalette::WindowText}, {QPalette::Base, QPalette::Text},
                              {QPalette::Button, QPalette::ButtonText}}) {
    // For each pair of ground and text roles, the dark ground must stay below lightness 80 and its
    // text must be more than 150 above it. A ground of 40 needs text above 190.
    EXPECT_LT(dark.color(ground).lightness(), 80) << ground;
    EXPECT_GT(dark.color(text).lightness() - dark.color(ground).lightness(), 150) << text;
    // Disabled text is dimmer, yet still above its ground.
    EXPECT_LT(dark.color(QPalette::Disabled, text).lightness(), dark.color(text).lightness()) << text;
    // Disabled text must still be more than 50 above the disabled ground.
    EXPECT_GT(dark.color(QPalette::Disabled, text).lightness(), dark.color(QPalette::Disabled, ground).lightness() + 50)
        << text;
  }
}

TEST(ColourSchemeTest, ThePortalsValueIsFoundInsideItsVariants) {
  // wrapped puts a value inside one QDBusVariant, so wrapped(wrapped(1u)) nests it twice, the way
  // a Read reply does.
  const auto wrapped = [](QVariant v) { return QVariant::fromValue(QDBusVariant(v)); };
  EXPECT_EQ(ColourSchemeValue(QVariant(1u)), 1u);
  EXPECT_EQ(ColourSchemeValue(wrapped(2u)), 2u);           // ReadOne, the signal
  EXPECT_EQ(ColourSchemeValue(wrapped(wrapped(1u))), 1u);  // Read
  EXPECT_EQ(ColourSchemeValue(wrapped(wrapped(QVariant(0u)))), 0u);
  // A non-numeric value, even when wrapped, and an empty QVariant both give no value.
  EXPECT_EQ(ColourSchemeValue(wrapped(QString("dark"))), std::nullopt);
  EXPECT_EQ(ColourSchemeValue(QVariant()), std::nullopt);
}

// The portal's Settings interface as the desktop offers it, on a bus of the test's own.
class FakePortal : public QDBusVirtualObject {
 public:
  // These are atomic because the test thread writes them while handleMessage reads them on the
  // portal thread.
  std::atomic<unsigned> scheme{1};
  std::atomic<bool> knowsAppearance{true};

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false for any other call leaves the message unhandled by this object.
    if (message.interface() != "org.freedesktop.portal.Settings" || message.member() != "Read") return false;
    const QList<QVariant> args = message.arguments();
    // Another setting, a wrong argument count, or knowsAppearance switched off all get a NotFound
    // error reply, as a portal without the appearance settings gives.
    if (!knowsAppearance || args.size() != 2 || args[0] != "org.freedesktop.appearance" || args[1] != "color-scheme") {
      connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found"));
      return true;
    }
    // As the portal answers: the value in a variant, inside the reply's own variant.
    const QVariant inner = QVariant::fromValue(QDBusVariant(QVariant(unsigned(scheme))));
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
    return true;
  }
  // The introspection data is empty; the tests only need Read to be answered.
  QString introspect(const QString&) const override { return {}; }
};

class DesktopSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts its own session bus, so nothing reaches the user's desktop session.
    // --print-address=1 writes the bus address to standard output.
    daemon.setProgram("dbus-daemon");
    daemon.setArguments({"--session", "--nofork", "--print-address=1"});
    daemon.start();
    ASSERT_TRUE(daemon.waitForStarted()) << "dbus-daemon is needed (Debian package dbus-daemon)";
    // The address line can arrive some time after the process starts, so the test waits up to 10
    // seconds for it.
    ASSERT_TRUE(test::WaitFor([&] { return daemon.canReadLine(); }, 10000));
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
  }
  // Teardown stops the portal thread before it destroys the portal that runs on it. It then drops
  // both named connections and ends the daemon.
  void TearDown() override {
    portalThread.quit();
    portalThread.wait();
    portal.reset();
    QDBusConnection::disconnectFromBus("portal");
    QDBusConnection::disconnectFromBus("program");
    daemon.terminate();
    daemon.waitForFinished();
  }
  // Puts the portal on the bus; it answers from a thread of its own while the program blocks on its call.
  void StartPortal() {
    QDBusConnection bus = QDBusConnection::connectToBus(address, "portal");
    ASSERT_TRUE(bus.isConnected());
    portal = std::make_unique<FakePortal>();
    portal->moveToThread(&portalThread);
    // The thread is running before registration, so the portal can answer as soon as it owns its
    // service name.
    portalThread.start();
    ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/portal/desktop", portal.get()));
    ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));
  }
  // Every call returns the connection named program. It is separate from the portal's connection,
  // so the program's calls really cross the bus.
  QDBusConnection Program() { return QDBusConnection::connectToBus(address, "program"); }
  void Announce(const QString& group, const QString& key, unsigned value) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.Settings", "SettingChanged");
    signal << group << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
    // Signals go out on the portal's named connection, so they come from the owner of the portal's
    // service name.
    ASSERT_TRUE(QDBusConnection(QStringLiteral("portal")).send(signal));
  }

  QProcess daemon;
  QString address;
  QThread portalThread;
  std::unique_ptr<FakePortal> portal;
};

TEST_F(DesktopSchemeTest, ReadsThePreferenceAtStartAndHearsItChange) {
  StartPortal();
  DesktopScheme desktop(Program());
  // The constructor reads the value at once, and FakePortal starts at 1.
  EXPECT_EQ(desktop.Value(), 1u);
  QSignalSpy changed(&desktop, &DesktopScheme::Changed);
  // The bus matches the portal's signals once it knows who owns the portal's name: say "no preference" until heard.
  ASSERT_TRUE(test::WaitFor([&] {
    // Announcing 0, which differs from the starting 1, inside the wait loop repeats the signal
    // until one is heard. The first Changed therefore comes from this loop.
    Announce("org.freedesktop.appearance", "color-scheme", 0);
    return changed.count() > 0;
  }));
  EXPECT_EQ(desktop.Value(), 0u);
  // The pause lets any extra announcements from the retry loop arrive before the spy is cleared.
  QTest::qWait(50);
  changed.clear();
  // Another setting, and the same value again, are no change.
  Announce("org.freedesktop.appearance", "accent-color", 2);
  Announce("org.freedesktop.appearance", "color-scheme", 0);
  Announce("org.freedesktop.appearance", "color-scheme", 2);
  ASSERT_TRUE(test::WaitFor([&] { return changed.count() > 0; }));
  QTest::qWait(50);
  // Of the three announcements, only the switch from 0 to 2 may count, so exactly one Changed
  // carries 2.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toUInt(), 2u);
  EXPECT_EQ(desktop.Value(), 2u);
}

TEST_F(DesktopSchemeTest, NoPortalNoSettingOrNoBusLeaveNoValue) {
  {
    // This object lives in its own scope, so it is gone before the portal appears on the bus.
    DesktopScheme desktop(Program());  // nobody owns the portal's name
    EXPECT_EQ(desktop.Value(), std::nullopt);
  }
  StartPortal();
  portal->knowsAppearance = false;  // an older portal without the appearance settings
  DesktopScheme older(Program());
  EXPECT_EQ(older.Value(), std::nullopt);
  // A connection name that was never opened gives a disconnected QDBusConnection.
  DesktopScheme unconnected(QDBusConnection(QStringLiteral("no such bus")));
  EXPECT_EQ(unconnected.Value(), std::nullopt);
}

// The program as the desktop starts it: the portal's preference decides, unless --theme says otherwise.
TEST_F(DesktopSchemeTest, TheProgramStartsInTheSchemeTheDesktopPrefers) {
  StartPortal();
  test::TempDir dir;
  // statusLine runs the program on the offscreen platform against the private bus and writes a
  // screenshot to the temporary directory. It returns the pixel 3 in from the left and bottom
  // edges, or an invalid QColor if no image was written.
  const auto statusLine = [&](const QStringList& options) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    const QString shot = QString::fromStdString((dir.path() / "shot.png").string());
    program.start(ZEPRA_PROGRAM, QStringList{"--simulate", "--recordings", QString::fromStdString(dir.path().string()),
                                             "--settle", "0", "--screenshot", shot} + options);
    EXPECT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QImage image(shot);
    EXPECT_FALSE(image.isNull());
    QFile::remove(shot);
    return image.isNull() ? QColor() : QColor(image.pixel(3, image.height() - 3));  // the window's own ground
  };
  // Lightness below 80 counts as dark and above 200 as light. The --theme option overrides the
  // portal's value in either direction.
  EXPECT_LT(statusLine({}).lightness(), 80);  // the portal prefers dark
  EXPECT_GT(statusLine({"--theme", "light"}).lightness(), 200);
  // Setting the atomic scheme to 2 changes what the portal answers the next program it serves.
  portal->scheme = 2;
  EXPECT_GT(statusLine({}).lightness(), 200);
  EXPECT_LT(statusLine({"--theme", "dark"}).lightness(), 80);
}

}  // namespace
}  // namespace zepra
