// The image formats built into the Windows program, against the samples that
// imageformat_samples.sh writes: each plugin reads its format, writes what Qt writes, and
// turns broken files away.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>

namespace {

QString sample(const QString &name)
{
    return QStringLiteral(NOCTURO_IMAGE_SAMPLES "/") + name;
}

QImage reference(const QString &name)
{
    return QImage(sample(name)).convertToFormat(QImage::Format_ARGB32);
}

// Where the two differ, the first pixel that does.
QByteArray difference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size()) {
        return QStringLiteral("%1x%2 where %3x%4 was expected")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height())
            .toLatin1();
    }
    const QImage converted = actual.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (converted.pixel(x, y) != expected.pixel(x, y)) {
                return QStringLiteral("pixel %1,%2 is #%3 where #%4 was expected")
                    .arg(x)
                    .arg(y)
                    .arg(converted.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .toLatin1();
            }
        }
    }
    return {};
}

} // namespace

class TestImageFormats : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void decode_data();
    void decode();
    void writeAndRead_data();
    void writeAndRead();
    void broken_data();
    void broken();
};

void TestImageFormats::keys_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("writes");

    QTest::newRow("icns is read and written") << QByteArray("icns") << true;
    QTest::newRow("mng is read only") << QByteArray("mng") << false;
    QTest::newRow("tga is read only") << QByteArray("tga") << false;
    QTest::newRow("tiff is read and written") << QByteArray("tiff") << true;
    QTest::newRow("tif is read and written") << QByteArray("tif") << true;
    QTest::newRow("wbmp is read and written") << QByteArray("wbmp") << true;
    QTest::newRow("webp is read and written") << QByteArray("webp") << true;
}

void TestImageFormats::keys()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, writes);

    QVERIFY(QImageReader::supportedImageFormats().contains(key));
    QCOMPARE(QImageWriter::supportedImageFormats().contains(key), writes);
}

void TestImageFormats::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("expected");
    // Which image of the file, for those that hold several.
    QTest::addColumn<int>("index");

    QTest::newRow("TGA, top row first")
        << "sample.tga" << QByteArray("tga") << "reference.png" << 0;
    QTest::newRow("TGA, bottom row first")
        << "sample-bottom-up.tga" << QByteArray("tga") << "reference.png" << 0;
    QTest::newRow("uncompressed TIFF")
        << "sample-None.tiff" << QByteArray("tiff") << "reference.png" << 0;
    QTest::newRow("LZW TIFF") << "sample-LZW.tiff" << QByteArray("tiff") << "reference.png" << 0;
    QTest::newRow("Deflate TIFF") << "sample-Zip.tiff" << QByteArray("tiff") << "reference.png"
                                  << 0;
    QTest::newRow("PackBits TIFF")
        << "sample-RLE.tiff" << QByteArray("tiff") << "reference.png" << 0;
    QTest::newRow("CCITT Group 4 TIFF")
        << "mono-group4.tiff" << QByteArray("tiff") << "mono.png" << 0;
    QTest::newRow("WBMP") << "sample.wbmp" << QByteArray("wbmp") << "mono.png" << 0;
    QTest::newRow("lossless WebP") << "sample.webp" << QByteArray("webp") << "reference.png" << 0;
    QTest::newRow("MNG") << "sample.mng" << QByteArray("mng") << "reference.png" << 0;
    QTest::newRow("ICNS, the first of two icons")
        << "sample.icns" << QByteArray("icns") << "icon16.png" << 0;
    QTest::newRow("ICNS, the second of two icons")
        << "sample.icns" << QByteArray("icns") << "icon32.png" << 1;
}

void TestImageFormats::decode()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, format);
    QFETCH(QString, expected);
    QFETCH(int, index);

    // As a program opens a file: by its name's suffix, then by its content.
    QImageReader reader(sample(file));
    QCOMPARE(reader.format(), format);
    if (index > 0) {
        QVERIFY(reader.jumpToImage(index));
    }
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    const QByteArray differs = difference(image, reference(expected));
    QVERIFY2(differs.isEmpty(), differs.constData());
}

void TestImageFormats::writeAndRead_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("original");

    QTest::newRow("TIFF") << QByteArray("tiff") << "reference.png";
    QTest::newRow("WBMP") << QByteArray("wbmp") << "mono.png";
    // Quality 100 is the WebP handler's lossless mode.
    QTest::newRow("WebP at quality 100") << QByteArray("webp") << "reference.png";
    QTest::newRow("ICNS") << QByteArray("icns") << "icon16.png";
}

void TestImageFormats::writeAndRead()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, original);

    const QImage image = reference(original);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, key);
    writer.setQuality(100);
    QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
    buffer.close();

    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, key);
    const QImage read = reader.read();
    QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
    const QByteArray differs = difference(read, image);
    QVERIFY2(differs.isEmpty(), differs.constData());
}

void TestImageFormats::broken_data()
{
    QTest::addColumn<QString>("file");

    QTest::newRow("TGA cut in half") << "truncated-sample.tga";
    QTest::newRow("TIFF cut in half") << "truncated-sample-LZW.tiff";
    QTest::newRow("WBMP cut in half") << "truncated-sample.wbmp";
    QTest::newRow("WebP cut in half") << "truncated-sample.webp";
    QTest::newRow("MNG cut in half") << "truncated-sample.mng";
    QTest::newRow("ICNS cut in half") << "truncated-sample.icns";
    QTest::newRow("TGA header claiming 16 GiB") << "huge.tga";
    QTest::newRow("WBMP header claiming 512 MiB") << "huge.wbmp";
    // Qt 5 has no image format to hold floating-point samples: refused, not misread as
    // integers.
    QTest::newRow("TIFF of 16-bit floats") << "float16.tiff";
    QTest::newRow("TIFF of 32-bit floats") << "float32.tiff";
}

void TestImageFormats::broken()
{
    QFETCH(QString, file);

    QVERIFY(QFile::exists(sample(file)));
    QImageReader reader(sample(file));
    QVERIFY(reader.read().isNull());
}

QTEST_MAIN(TestImageFormats)

#include "tst_imageformats.moc"
