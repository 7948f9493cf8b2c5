/*
 * Feeds whole command lines to styleChosenOnCommandLine() and compares its verdict with the row's.
 * Both spellings count, with one dash or two and with the name attached or following, but an
 * option without a name does not, nor does a longer option that merely begins the same.
 */
#include "basestyle.h"

#include <QTest>

#include <vector>

// Which command lines name a style of the user's own.
class TestBaseStyle : public QObject
{
    Q_OBJECT

private slots:
    void styleChosen_data();
    void styleChosen();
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
    QTest::newRow("-style with no name after it") << QStringList({"nocturo", "-style"}) << false;
    QTest::newRow("-stylesheet is another option")
        << QStringList({"nocturo", "-stylesheet", "a.qss"}) << false;
    QTest::newRow("the program's own name is no option") << QStringList({"-style", "x"}) << false;
}

void TestBaseStyle::styleChosen()
{
    QFETCH(QStringList, commandLine);
    QFETCH(bool, chosen);

    // Owns the bytes that argv points into, so it is filled completely first and outlives the
    // call.
    std::vector<QByteArray> storage;
    for (const QString &argument : commandLine) {
        storage.push_back(argument.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &argument : storage) {
        argv.push_back(argument.data());
    }
    // As in main(), a null pointer closes argv but is not counted: "nocturo -style" gives a count
    // of 2 and three entries.
    argv.push_back(nullptr);

    QCOMPARE(nocturo::styleChosenOnCommandLine(int(storage.size()), argv.data()), chosen);
}

QTEST_APPLESS_MAIN(TestBaseStyle)
#include "tst_basestyle.moc"
