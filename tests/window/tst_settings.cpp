/*
 * Opens the program's window on good, bad and missing settings stores, and checks where it
 * appears, that it still works and that the store is left alone. The store must be in the sandbox
 * before a WindowFixture is built, since the position is checked as soon as the fixture exists.
 * Tests that look at the files afterwards first let the fixture go out of scope, so that writes
 * made while closing are caught too.
 */
#include "sandbox.h"
#include "windowfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifndef Q_OS_WIN
#include <sys/fsuid.h>
#include <unistd.h>
#endif

namespace {

// The bytes of an INI store holding one value, as the toolkit itself writes it.
QByteArray storeWith(const QString &key, const QVariant &value)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.ini"));
    {
        // The inner scope matters: QSettings writes pending changes when destroyed, and the file
        // is read right after.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(key, value);
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray savedGeometry(const QRect &rect)
{
    // The widget is never shown, so no window manager has a say in the saved rectangle.
    QWidget widget;
    widget.setGeometry(rect);
    return widget.saveGeometry();
}

#ifndef Q_OS_WIN
// Reads files as an unprivileged user until destroyed, so that a mode 000 file is
// unreadable even to root.
class UnprivilegedReads
{
public:
    // setfsuid() returns the former id, kept for the destructor; -1 means the process was not root
    // and nothing changed. Only the calling thread's file access is affected. The effective id
    // stays root, which is what allows the way back.
    UnprivilegedReads() : previous(geteuid() == 0 ? setfsuid(65534) : -1) {}
    ~UnprivilegedReads()
    {
        if (previous != -1) {
            setfsuid(previous);
        }
    }

private:
    const int previous;
};
#else
// The toolkit's permission bits do not reach Windows ACLs: nothing to change.
class UnprivilegedReads
{
public:
    UnprivilegedReads() {}
};
#endif

// Measures the place instead of assuming it, with a window in an empty sandbox of its own. The
// temporary window dies at the end of the return statement, before the sandbox does.
QPoint defaultPlace()
{
    Sandbox empty;
    return nocturo::MainWindow().pos();
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowPlace_data();
    void windowPlace();
    void storeIsNeverWritten();
    void faultyStore_data();
    void faultyStore();

private:
    // Made by init() and dropped by cleanup(), which QtTest calls around each data row, so no
    // store carries over to the next.
    std::unique_ptr<Sandbox> sandbox;
};

void TestSettings::init()
{
    sandbox = std::make_unique<Sandbox>();
}

void TestSettings::cleanup()
{
    sandbox.reset();
}

// QtTest fills the table before it calls init(), so the member sandbox is null here and must not
// be used.
void TestSettings::windowPlace_data()
{
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QPoint>("expected");

    // Restoring the window's own geometry may nudge it clear of the screen's top edge.
    const QPoint defaultPlace = ::defaultPlace();

    // A null array stands for no store at all; an empty but non-null one would be written as an
    // empty file.
    QTest::newRow("no store opens at the default place") << QByteArray() << defaultPlace;
    QTest::newRow("pos moves the window")
        << storeWith(QStringLiteral("pos"), QPoint(120, 80)) << QPoint(120, 80);
    QTest::newRow("a saved geometry moves but does not resize")
        << storeWith(QStringLiteral("geometry"), savedGeometry(QRect(50, 60, 500, 400)))
        << QPoint(50, 60);
    QTest::newRow("bad geometry changes nothing")
        << QByteArray("[General]\ngeometry=@ByteArray(not a geometry)\n") << QPoint(0, 0);
    QTest::newRow("bad pos gives the corner")
        << QByteArray("[General]\npos=somewhere else\n") << QPoint(0, 0);
    QTest::newRow("a size in place of pos gives the corner")
        << QByteArray("[General]\npos=@Size(3 4)\n") << QPoint(0, 0);
    QTest::newRow("a garbage store opens at the default place")
        << QByteArray("\x01\x02[[[=\n\xff\xfe garbage ]]\n=pos\n", 20) << defaultPlace;
}

void TestSettings::windowPlace()
{
    QFETCH(QByteArray, store);
    QFETCH(QPoint, expected);

    if (!store.isNull()) {
        sandbox->writeSettings(store);
    }
    WindowFixture fixture;
    // The place is checked twice, at once and after the event loop has run, to catch a late move.
    QCOMPARE(fixture.window.pos(), expected);
    QVERIFY(fixture.waitUntilIdle());
    QCOMPARE(fixture.window.pos(), expected);
    QCOMPARE(fixture.window.size(), QSize(281, 118));
}

// The comment line, the foreign group and the spaces around its equals sign would not survive a
// rewrite by QSettings, so even a save of unchanged values shows in the bytes.
void TestSettings::storeIsNeverWritten()
{
    sandbox->writeSettings("; kept as it is\n[General]\npos=@Point(10 20)\n"
                           "geometry=@ByteArray(junk)\n\n[Other]\nkey = value\n");
    QFile file(sandbox->settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const QStringList tree = sandbox->contents();

    {
        WindowFixture fixture;
        QVERIFY(fixture.waitUntilIdle());
        fixture.start(QStringLiteral("5"));
        fixture.tick(3);
        fixture.button->click();
        fixture.window.close();
    }

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(sandbox->contents(), tree);
}

void TestSettings::faultyStore_data()
{
    QTest::addColumn<QString>("fault");

    QTest::newRow("an unreadable store") << "unreadable";
    QTest::newRow("a directory in place of the store") << "directory";
    QTest::newRow("10 MB of garbage") << "garbage";
}

void TestSettings::faultyStore()
{
    QFETCH(QString, fault);

    // Measured before the fault is set up.
    const QPoint expected = defaultPlace();
    if (fault == QLatin1String("unreadable")) {
#ifdef Q_OS_WIN
        QSKIP("Windows grants access by ACL, which the toolkit's permission bits do not set");
#endif
        sandbox->writeSettings("[General]\npos=@Point(120 80)\n");
        // Others may read and enter these directories, so that it is the store's own mode that
        // refuses the read and not a directory above it.
        for (const QString &dir :
             {sandbox->path(), sandbox->configPath(), QFileInfo(sandbox->settingsFile()).path()}) {
            QFile::setPermissions(dir,
                                  QFile::permissions(dir) | QFile::ReadOther | QFile::ExeOther);
        }
        QVERIFY(QFile::setPermissions(sandbox->settingsFile(), QFile::Permissions()));
    } else if (fault == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(sandbox->settingsFile()));
    } else {
        QByteArray garbage(10 * 1024 * 1024, Qt::Uninitialized);
        quint32 state = 12345;
        // A fixed seed gives the same garbage on each run. The arithmetic wraps at 32 bits, and
        // the top byte is taken because the low bits of such a generator repeat quickly. The first
        // state is 3554416254, which gives the byte 0xd3.
        for (char &byte : garbage) {
            state = state * 1103515245 + 12345;
            byte = char(state >> 24);
        }
        sandbox->writeSettings(garbage);
    }
    const QStringList tree = sandbox->contents();

    {
        // Declared before the fixture, so it is destroyed after it: the window's whole life runs
        // without root's reading rights, which are back before the tree is listed.
        UnprivilegedReads unprivileged;
        if (fault == QLatin1String("unreadable")) {
            QFile file(sandbox->settingsFile());
            // Without this check the row could pass on a store that was readable after all.
            QVERIFY2(!file.open(QIODevice::ReadOnly), "the store should be unreadable");
        }
        WindowFixture fixture;
        QCOMPARE(fixture.window.pos(), expected);
        QVERIFY(fixture.waitUntilIdle());
        fixture.start(QStringLiteral("5"));
        fixture.button->click();
        QVERIFY(fixture.isIdle());
    }
    QCOMPARE(sandbox->contents(), tree);
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
