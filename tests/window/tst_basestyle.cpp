/*
 * Tests the two halves of the style choice: recognising a style option on the command line, and
 * applying the program's own base style. The first is driven by data rows turned into a C-style
 * argument array. The second changes the application's style for the whole process and reads it
 * back.
 */
#include "basestyle.h"

#include <QApplication>
#include <QStyle>
#include <QTest>

#include <vector>

// Which command lines name a style of the user's own, and which style the program draws on
// otherwise.
class TestBaseStyle : public QObject
{
    Q_OBJECT

private slots:
    void styleChosen_data();
    void styleChosen();
    void platformStyle();
};

void TestBaseStyle::styleChosen_data()
{
    // The whole command line, the program's own name first.
    QTest::addColumn<QStringList>("commandLine");
    QTest::addColumn<bool>("chosen");

    QTest::newRow("no arguments") << QStringList({"nocturo"}) << false;
    QTest::newRow("-style NAME") << QStringList({"nocturo", "-style", "Windows"}) << true;
    QTest::newRow("-style=NAME") << QStringList({"nocturo", "-style=Windows"}) << true;
    QTest::newRow("--style NAME") << QStringList({"nocturo", "--style", "Windows"}) << true;
    QTest::newRow("--style=NAME among others")
        << QStringList({"nocturo", "-reverse", "--style=breeze", "extra"}) << true;
    // An option that ends the command line has no value, so no style counts as chosen.
    QTest::newRow("-style with no name after it") << QStringList({"nocturo", "-style"}) << false;
    QTest::newRow("-stylesheet is another option")
        << QStringList({"nocturo", "-stylesheet", "a.qss"}) << false;
    QTest::newRow("the program's own name is no option") << QStringList({"-style", "x"}) << false;
}

void TestBaseStyle::styleChosen()
{
    QFETCH(QStringList, commandLine);
    QFETCH(bool, chosen);

    // Owns the bytes that argv points into, so it has to outlive the call below.
    std::vector<QByteArray> storage;
    for (const QString &argument : commandLine) {
        storage.push_back(argument.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &argument : storage) {
        argv.push_back(argument.data());
    }
    // As in main, a null follows the last argument and is not counted: for "nocturo -style" the
    // count is 2 and argv[2] is null.
    argv.push_back(nullptr);

    QCOMPARE(nocturo::styleChosenOnCommandLine(int(storage.size()), argv.data()), chosen);
}

void TestBaseStyle::platformStyle()
{
#ifdef Q_OS_WIN
    const QString expected = QStringLiteral("windowsvista");
#else
    const QString expected = QStringLiteral("fusion");
#endif
    // Something else first, as a desktop hands out.
    QApplication::setStyle(QStringLiteral("windows"));
    nocturo::applyBaseStyle();
#if QT_VERSION >= QT_VERSION_CHECK(6, 1, 0)
    // QStyle::name() exists only from Qt 6.1; before that the style's key is read from its object
    // name.
    QCOMPARE(QApplication::style()->name(), expected);
#else
    QCOMPARE(QApplication::style()->objectName(), expected);
#endif
    // The palette has to follow the style too, or colours from the earlier one would remain.
    QCOMPARE(QApplication::palette(), QApplication::style()->standardPalette());
}

QTEST_MAIN(TestBaseStyle)
#include "tst_basestyle.moc"
