/*
 * Checks two kinds of decision as tables of plain values: which platform list
 * nocturo::preferredPlatform gives for a session's variables and arguments, and what two
 * predicates say of a platform's name. Each _data method fills the rows, and Qt Test then runs the
 * slot of the same name once per row. The session is passed in as an environment and an argument
 * vector built for the row, so the desktop that the tests run on doesn't change the results.
 */
#include "platform.h"

#include <QProcessEnvironment>
#include <QTest>

#include <vector>

// Which sessions the program asks the toolkit for another platform in, and what it does
// differently on each platform the toolkit took.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void preferred_data();
    void preferred();
    void onPlatform_data();
    void onPlatform();
};

void TestPlatform::preferred_data()
{
    // The session's variables as NAME=value, and the arguments after the program's name.
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("arguments");
    // Empty where no platform is to be asked for; otherwise names in order of preference,
    // separated by semicolons.
    QTest::addColumn<QByteArray>("platform");

    // Rows below pick from this list by index, so its order matters: 0 is the session type, 1 the
    // desktop, 2 the Wayland socket, 3 the X display.
    const QStringList gnome = {"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME",
                               "WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"};
    QTest::newRow("GNOME on Wayland with Xwayland: Xwayland first")
        << gnome << QStringList() << QByteArray("xcb;wayland");
    // WAYLAND_DISPLAY is left out here: the session type alone must be enough to tell Wayland.
    QTest::newRow("a GNOME named after another desktop, as Ubuntu's")
        << QStringList(
               {"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=ubuntu:GNOME", "DISPLAY=:0"})
        << QStringList() << QByteArray("xcb;wayland");
    QTest::newRow("GNOME without Xwayland")
        << QStringList({gnome[0], gnome[1], gnome[2]}) << QStringList() << QByteArray();
    QTest::newRow("GNOME on X11") << QStringList({"XDG_SESSION_TYPE=x11", gnome[1], gnome[3]})
                                  << QStringList() << QByteArray();
    QTest::newRow("Plasma on Wayland, whose frames KWin draws")
        << QStringList({gnome[0], "XDG_CURRENT_DESKTOP=KDE", gnome[2], gnome[3]}) << QStringList()
        << QByteArray();
    QTest::newRow("sway in a session that says Wayland")
        << QStringList({gnome[0], "XDG_CURRENT_DESKTOP=sway", gnome[2]}) << QStringList()
        << QByteArray();
    // Differs from the row above in the session type, tty for wayland, and in having an X display.
    QTest::newRow("sway started from a console: Wayland first")
        << QStringList({"XDG_SESSION_TYPE=tty", gnome[2], gnome[3]}) << QStringList()
        << QByteArray("wayland;xcb");
    QTest::newRow("a Wayland socket and no session type at all")
        << QStringList({gnome[2]}) << QStringList() << QByteArray("wayland;xcb");
    QTest::newRow("an X11 session with a nested compositor's socket")
        << QStringList({"XDG_SESSION_TYPE=x11", gnome[2], gnome[3]}) << QStringList()
        << QByteArray();
    QTest::newRow("QT_QPA_PLATFORM is the user's choice")
        << (QStringList(gnome) << "QT_QPA_PLATFORM=wayland") << QStringList() << QByteArray();
    QTest::newRow("so is -platform")
        << gnome << QStringList({"-platform", "wayland"}) << QByteArray();
    QTest::newRow("and --platform=NAME")
        << gnome << QStringList({"--platform=wayland"}) << QByteArray();
    // Starts with the same letters as -platform, so a match on the prefix alone would fail this
    // row.
    QTest::newRow("-platformtheme is another option")
        << gnome << QStringList({"-platformtheme", "gtk3"}) << QByteArray("xcb;wayland");
}

void TestPlatform::preferred()
{
    QFETCH(QStringList, variables);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, platform);

    // Starts out empty and doesn't inherit the test's own variables.
    QProcessEnvironment environment;
    for (const QString &variable : variables) {
        // Splits at the first '=' only, so a value with another '=' in it stays whole.
        environment.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
    }
    std::vector<QByteArray> storage = {"nocturo"};
    for (const QString &argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    std::vector<char *> argv;
    // By reference, so that the pointers lead into storage, which owns the bytes until the call is
    // over; a copy's would dangle.
    for (QByteArray &argument : storage) {
        argv.push_back(argument.data());
    }
    // As in main, the closing null isn't counted: "-platform wayland" gives a count of 3 and four
    // entries.
    argv.push_back(nullptr);

    QCOMPARE(nocturo::preferredPlatform(environment, int(storage.size()), argv.data()), platform);
}

void TestPlatform::onPlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("withoutTeardown");
    QTest::addColumn<bool>("windowIcon");

    QTest::newRow("Wayland ends without the toolkit's teardown") << "wayland" << true << false;
    QTest::newRow("so does Wayland with EGL") << "wayland-egl" << true << false;
    QTest::newRow("and Wayland with XComposite's GLX") << "wayland-xcomposite-glx" << true << false;
    QTest::newRow("and Wayland with XComposite's EGL") << "wayland-xcomposite-egl" << true << false;
    QTest::newRow("X11 hands the clipboard over in its teardown, and shows the icon")
        << "xcb" << false << true;
    QTest::newRow("offscreen tears down") << "offscreen" << false << false;
    QTest::newRow("Windows tears down, and takes the executable's icon")
        << "windows" << false << false;
    QTest::newRow("minimal tears down") << "minimal" << false << false;
}

void TestPlatform::onPlatform()
{
    QFETCH(QString, platform);
    QFETCH(bool, withoutTeardown);
    QFETCH(bool, windowIcon);

    QCOMPARE(nocturo::endsWithoutTeardown(platform), withoutTeardown);
    QCOMPARE(nocturo::showsWindowIcon(platform), windowIcon);
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
