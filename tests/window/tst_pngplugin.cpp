#include <QBuffer>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QtPlugin>

Q_IMPORT_PLUGIN(PngPlugin)

namespace {

// What the toolkit's own reading gives, asking every plugin first.
QImage asTheToolkitReadsIt(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QImage::fromData(file.readAll());
}

} // namespace

// The program's pictures, read by their names through its own PNG plugin, are what the
// toolkit would read, and what is not a picture is refused as it would be.
class TestPngPlugin : public QObject
{
    Q_OBJECT

private slots:
    void readsAsTheToolkit_data();
    void readsAsTheToolkit();
    void refusesWhatIsNotPng();
};

void TestPngPlugin::readsAsTheToolkit_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QSize>("size");

    QTest::newRow("the drop-down's arrow") << ":/mwicon.png" << QSize(512, 512);
    QTest::newRow("the smallest window icon") << ":/window-icon/16.png" << QSize(16, 16);
}

void TestPngPlugin::readsAsTheToolkit()
{
    QFETCH(QString, fileName);
    QFETCH(QSize, size);

    const QImage expected = asTheToolkitReadsIt(fileName);
    QCOMPARE(expected.size(), size);
    QImageReader reader(fileName);
    QCOMPARE(reader.format(), QByteArray("png"));
    // The style sheet asks for the size first, then reads.
    QCOMPARE(reader.size(), size);
    QCOMPARE(reader.read(), expected);
    QVERIFY(reader.read().isNull());
}

void TestPngPlugin::refusesWhatIsNotPng()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("not.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    file.close();

    QImageReader reader(file.fileName());
    QVERIFY(!reader.canRead());
    QVERIFY(reader.read().isNull());
    QVERIFY(QIcon(file.fileName()).pixmap(16).isNull());
}

QTEST_MAIN(TestPngPlugin)
#include "tst_pngplugin.moc"
