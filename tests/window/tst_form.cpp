/*
 * Checks the window as it is built, without the fixture that other tests use: its state before and
 * after the first events, the minutes box, the fixed size and the icon. The tests that need a
 * window make a sandbox first and the window second, so the window is destroyed first. Combo box
 * effects and the icon theme belong to the whole process, which is why their earlier values are
 * kept and put back. What runs depends on the build: the plugin list is compared in a static
 * build, the icon test is skipped on Windows.
 */
#include "mainwindow.h"
#include "sandbox.h"
#include "windowicon.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QIntValidator>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void idleStateArrivesWithTheEventLoop();
    void minutesBox();
    void windowHasFixedSize();
    void maximizedGoesBack();
    void staticPlugins();
    void windowIcon_data();
    void windowIcon();

private:
    // The setting found at the start; cleanup() restores it after each test, as minutesBox()
    // switches it on and may return early.
    bool generalEffects = false;
};

void TestForm::initTestCase()
{
    generalEffects = QApplication::isEffectEnabled(Qt::UI_General);
}

void TestForm::cleanup()
{
    QApplication::setEffectEnabled(Qt::UI_General, generalEffects);
}

void TestForm::idleStateArrivesWithTheEventLoop()
{
    Sandbox sandbox;
    nocturo::MainWindow window;
    auto *button = window.findChild<QPushButton *>(QStringLiteral("btn_startstop"));
    auto *display = window.findChild<QLabel *>(QStringLiteral("lbl_timer"));
    auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // findChild() gives null for a name or type that does not match; this stops the test before a
    // null pointer is used.
    QVERIFY(button && display && pages);

    // As the form made them: the machine starts only once events are processed.
    QCOMPARE(button->property("on"), QVariant(false));
    // False here does not mean running: the property turns true once the idle state is entered, so
    // the wait below can tell that the machine has started.
    QCOMPARE(display->property("on"), QVariant(false));
    QCOMPARE(button->text(), QStringLiteral("Start"));
    QCOMPARE(display->text(), QStringLiteral("--:--:--"));
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("Vespareen"));

    window.show();
    // Processes events until the value arrives or the wait times out; a plain comparison would
    // still see the form's own value.
    QTRY_COMPARE(button->property("on"), QVariant(true));
    QCOMPARE(display->property("on"), QVariant(true));
    QCOMPARE(button->text(), QStringLiteral("Start"));
    QVERIFY(button->isDefault());
}

void TestForm::minutesBox()
{
    Sandbox sandbox;
    // Desktops animate the list, with the toolkit's general effects on (the offscreen
    // platform has them off, and then every effect reads as off); the window turns the
    // list's animation off.
    QApplication::setEffectEnabled(Qt::UI_General, true);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, true);
    // Makes sure that there is something to turn off. If the effect already read as off, the check
    // after building the window would prove nothing.
    QVERIFY(QApplication::isEffectEnabled(Qt::UI_AnimateCombo));
    nocturo::MainWindow window;
    QVERIFY(!QApplication::isEffectEnabled(Qt::UI_AnimateCombo));
    // The general switch must still be on, because with it off the animation would read as off
    // whatever the window did.
    QVERIFY(QApplication::isEffectEnabled(Qt::UI_General));
    auto *combo = window.findChild<QComboBox *>(QStringLiteral("cb_timers"));
    QVERIFY(combo);

    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    // Compares the whole list, so the order counts too. Tests elsewhere rely on these nine entries
    // when they count what was added.
    QCOMPARE(items, QStringList({"0", "11", "22", "30", "45", "60", "90", "120", "240"}));
    QCOMPARE(combo->currentText(), QStringLiteral("0"));
    QVERIFY(combo->isEditable());
#if QT_CONFIG(completer)
    // An editable combo box completes by default: a typed 1 could turn into 11 and start a longer
    // countdown than was asked for.
    QCOMPARE(combo->lineEdit()->completer(), nullptr);
#endif
    QCOMPARE(combo->lineEdit()->alignment(), Qt::AlignRight);
    const auto *validator = qobject_cast<const QIntValidator *>(combo->validator());
    QVERIFY(validator);
    QCOMPARE(validator->bottom(), 0);
    // The top keeps the input to five digits; 99999 minutes are 5999940 seconds, which a 32-bit
    // integer holds with ease.
    QCOMPARE(validator->top(), 99999);
}

void TestForm::windowHasFixedSize()
{
    Sandbox sandbox;
    nocturo::MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // With equal minimum and maximum sizes, resize() is cut back to that size, so the 600 by 400
    // asked for must leave 281 by 118.
    window.resize(600, 400);
    QCOMPARE(window.size(), QSize(281, 118));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(window.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
}

void TestForm::maximizedGoesBack()
{
    // As when a title bar that the window does not draw itself asks for it.
    Sandbox sandbox;
    nocturo::MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Read after the window is exposed, since its final place may not be settled earlier.
    const QPoint position = window.pos();
    window.setWindowState(Qt::WindowMaximized);
    // The change back comes through events, so the state is polled rather than read once.
    QTRY_COMPARE(window.windowState(), Qt::WindowNoState);
    QCOMPARE(window.size(), QSize(281, 118));
    QCOMPARE(window.pos(), position);
}

void TestForm::staticPlugins()
{
#ifndef QT_STATIC
    QSKIP("a shared toolkit loads its plugins at run time");
#else
    QStringList imported;
    const QVector<QStaticPlugin> plugins = QPluginLoader::staticPlugins();
    for (const QStaticPlugin &plugin : plugins) {
        imported << plugin.metaData().value(QStringLiteral("className")).toString();
    }
    // Printed before the comparison, which on failure names just the first difference between two
    // lists.
    qInfo("Static plugins: %s", qPrintable(imported.join(QStringLiteral(", "))));
    // Each once, in this order.
    const QStringList expected = {"QWindowsVistaStylePlugin",
                                  "QWindowsIntegrationPlugin",
                                  "QGifPlugin",
                                  "QICNSPlugin",
                                  "QICOPlugin",
                                  "QJp2Plugin",
                                  "QJpegPlugin",
                                  "QMngPlugin",
                                  "QTgaPlugin",
                                  "QTiffPlugin",
                                  "QWbmpPlugin",
                                  "QWebpPlugin",
                                  "QGenericEnginePlugin"};
    QCOMPARE(imported, expected);
#endif
}

void TestForm::windowIcon_data()
{
    // hasIcon says whether the theme folder gets the icon file, fromTheme whether the window
    // should use it. They differ for hicolor: the file is there and must still be passed over.
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("hasIcon");
    QTest::addColumn<bool>("fromTheme");

    QTest::newRow("a theme of the user's with an icon of its own: the theme's")
        << "Papirus" << true << true;
    QTest::newRow("a theme of the user's without one: the program's own copy")
        << "Papirus" << false << false;
    QTest::newRow("hicolor, where the package installs the same icon: the program's own copy")
        << "hicolor" << true << false;
}

void TestForm::windowIcon()
{
#ifdef Q_OS_WIN
    QSKIP("Windows takes the windows' icon from the executable");
#else
    QFETCH(QString, theme);
    QFETCH(bool, hasIcon);
    QFETCH(bool, fromTheme);

    // A theme folder as themes and the package install into, holding the icon or not.
    QTemporaryDir themes;
    QVERIFY(QDir(themes.path()).mkpath(theme + QStringLiteral("/48x48/apps")));
    QFile index(themes.filePath(theme + QStringLiteral("/index.theme")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    // Icon lookup needs an index that lists the folder. A fixed size of 48 matches the 48 by 48
    // pixmap requested below.
    index.write("[Icon Theme]\nName=" + theme.toUtf8() +
                "\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    index.close();
    if (hasIcon) {
        QVERIFY(QFile::copy(
            QStringLiteral(NOCTURO_ICON_DIR "/nocturo-48.png"),
            themes.filePath(theme + QStringLiteral("/48x48/apps/org.quenlark.nocturo.png"))));
    }
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString previous = QIcon::themeName();
    // Replaces the search paths instead of adding to them, so that themes installed on the machine
    // cannot supply the icon.
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(theme);
    // A theme's icon is looked up when it is used: each use while that theme is set.
    const QIcon icon = nocturo::windowIcon();
    // The name tells the two sources apart: an icon from a theme carries its theme name, one put
    // together from images has none.
    const QString name = icon.name();
    const bool drawn = !icon.pixmap(48, 48).isNull();
    const QList<QSize> sizes = icon.availableSizes();
    // Restored before the first comparison, because a failed one returns and would leave the
    // temporary theme set for the rest of the process.
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(previous);

    QCOMPARE(name, fromTheme ? QStringLiteral("org.quenlark.nocturo") : QString());
    QVERIFY(drawn);
    // The theme made here offers 48 pixels and nothing else, so the full list of sizes can be
    // expected of the program's own copy alone.
    if (!fromTheme) {
        // What X11 desktops draw, from title bars to task switchers.
        QCOMPARE(sizes, QList<QSize>({{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
    }
#endif
}

QTEST_MAIN(TestForm)
#include "tst_form.moc"
