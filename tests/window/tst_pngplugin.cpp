#include "helpers.h"

#include <QFile>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Reading
{
    // Per file, "FIRST SECOND CANREAD": what two reads of one reader gave, and what it then
    // said of reading on.
    QStringList reads;
    QString mapped;
    qint64 peakKiB = -1;
};

// What a reader of the given build printed for the files.
bool readWith(const QString &reader, const QStringList &files, Reading *reading)
{
    QByteArray output;
    if (!runHelper(reader, files, QProcessEnvironment::systemEnvironment(), &output)) {
        return false;
    }
    for (const QString &line : QString::fromLocal8Bit(output).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("mapped:"))) {
            reading->mapped = line.mid(7).trimmed();
        } else if (line.startsWith(QLatin1String("peak:"))) {
            reading->peakKiB = line.mid(5).trimmed().toLongLong();
        } else if (!line.isEmpty()) {
            reading->reads << line;
        }
    }
    return reading->peakKiB > 0;
}

} // namespace

// The program's own PNG reader, in a process of its own each time, as in the program: it
// reads resource files without loading any image-format plugin, to the same pixels as the
// toolkit, and leaves every other file to the toolkit and its limits.
class TestPngPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsTheToolkit_data();
    void sameAsTheToolkit();
    void largeFileOutsideTheBundle();

private:
    QTemporaryDir dir;
};

void TestPngPlugin::initTestCase()
{
    QVERIFY(QResource(QStringLiteral(":/compressed/stored.png")).compressionAlgorithm() !=
            QResource::NoCompression);
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(QStringLiteral(":/mwicon.png"), dir.filePath(QStringLiteral("disk.png"))));
}

void TestPngPlugin::sameAsTheToolkit_data()
{
    // A file name, or NAME@OFFSET: the file opened and moved there, the format named.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("picture");
    // Read by name, as the program reads its pictures.
    QTest::addColumn<bool>("loadsNoPlugin");

    QTest::newRow("the drop-down's arrow") << ":/mwicon.png" << true << true;
    QTest::newRow("the smallest window icon") << ":/window-icon/16.png" << true << true;
    QTest::newRow("a resource that rcc compressed") << ":/compressed/stored.png" << true << true;
    QTest::newRow("a resource file at its start") << ":/mwicon.png@0" << true << false;
    QTest::newRow("a resource file moved past its signature") << ":/mwicon.png@8" << false << false;
    QTest::newRow("a PNG on disk, which the toolkit reads")
        << dir.filePath(QStringLiteral("disk.png")) << true << false;
    QTest::newRow("a name that no resource has") << ":/no-such.png" << false << false;
}

void TestPngPlugin::sameAsTheToolkit()
{
    QFETCH(QString, file);
    QFETCH(bool, picture);
    QFETCH(bool, loadsNoPlugin);

    Reading toolkit;
    QVERIFY(readWith(QStringLiteral(NOCTURO_TOOLKIT_PNG_READER), {file}, &toolkit));
    QCOMPARE(toolkit.reads.size(), 1);
    QCOMPARE(!toolkit.reads.first().startsWith(QLatin1String("none")), picture);
    Reading plugin;
    QVERIFY(readWith(QStringLiteral(NOCTURO_PNG_READER), {file}, &plugin));
    QCOMPARE(plugin.reads, toolkit.reads);

    if (loadsNoPlugin) {
        if (installedImageFormatPlugins().isEmpty()) {
            NOCTURO_MISSING("no image-format plugin is installed, so none could be loaded: "
                            "scripts/install-deps test installs a desktop's");
        }
        QCOMPARE(plugin.mapped, QString());
    }
}

void TestPngPlugin::largeFileOutsideTheBundle()
{
    // A PNG's signature and then nothing of use, as a broken icon of a theme may be. The
    // toolkit stops at its first chunk; a reader that took the file whole would hold it all.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("broken.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("\x89PNG\r\n\x1a\n"), qint64(8));
    constexpr qint64 fileMiB = 256;
    QVERIFY(file.resize(fileMiB << 20));
    file.close();

    Reading toolkit;
    QVERIFY(readWith(QStringLiteral(NOCTURO_TOOLKIT_PNG_READER), {file.fileName()}, &toolkit));
    Reading plugin;
    QVERIFY(readWith(QStringLiteral(NOCTURO_PNG_READER), {file.fileName()}, &plugin));
    QCOMPARE(plugin.reads, toolkit.reads);
    // Far less than the file, and room for the two builds' own sizes.
    constexpr qint64 allowanceKiB = 32 << 10;
    QVERIFY2(plugin.peakKiB < toolkit.peakKiB + allowanceKiB,
             qPrintable(QStringLiteral("%1 KiB at its peak, the toolkit alone %2 KiB")
                            .arg(plugin.peakKiB)
                            .arg(toolkit.peakKiB)));
}

QTEST_GUILESS_MAIN(TestPngPlugin)
#include "tst_pngplugin.moc"
