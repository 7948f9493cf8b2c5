#include "helpers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Reading
{
    QStringList sizes;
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
            reading->sizes << line;
        }
    }
    return reading->peakKiB > 0;
}

} // namespace

// The program's own PNG reader, in a process of its own each time, as in the program: it
// reads the bundle's pictures without loading any image-format plugin, and leaves every
// other file to the toolkit and its limits.
class TestPngPlugin : public QObject
{
    Q_OBJECT

private slots:
    void bundleWithoutImageFormatPlugins_data();
    void bundleWithoutImageFormatPlugins();
    void largeFileOutsideTheBundle();
};

void TestPngPlugin::bundleWithoutImageFormatPlugins_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QSize>("size");

    QTest::newRow("the drop-down's arrow") << ":/mwicon.png" << QSize(512, 512);
    QTest::newRow("the smallest window icon") << ":/window-icon/16.png" << QSize(16, 16);
}

void TestPngPlugin::bundleWithoutImageFormatPlugins()
{
    QFETCH(QString, fileName);
    QFETCH(QSize, size);
    if (installedImageFormatPlugins().isEmpty()) {
        NOCTURO_MISSING("no image-format plugin is installed, so none could be loaded: "
                        "scripts/install-deps test installs a desktop's");
    }

    Reading reading;
    QVERIFY(readWith(QStringLiteral(NOCTURO_PNG_READER), {fileName}, &reading));
    QCOMPARE(reading.sizes,
             QStringList{QStringLiteral("%1x%2").arg(size.width()).arg(size.height())});
    QCOMPARE(reading.mapped, QString());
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
    QCOMPARE(plugin.sizes, toolkit.sizes);
    // Far less than the file, and room for the two builds' own sizes.
    constexpr qint64 allowanceKiB = 32 << 10;
    QVERIFY2(plugin.peakKiB < toolkit.peakKiB + allowanceKiB,
             qPrintable(QStringLiteral("%1 KiB at its peak, the toolkit alone %2 KiB")
                            .arg(plugin.peakKiB)
                            .arg(toolkit.peakKiB)));
}

QTEST_GUILESS_MAIN(TestPngPlugin)
#include "tst_pngplugin.moc"
