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

// The macro is a string literal set by the build, joined to the slash at compile time.
QString sample(const QString &name)
{
    return QStringLiteral(NOCTURO_IMAGE_SAMPLES "/") + name;
}

// Depth alone is not enough: Grayscale16 has 16 bits a pixel, as does the 5-6-5 colour format,
// which is not deep. It is therefore asked for by name.
bool isDeep(const QImage &image)
{
    return image.depth() == 64 || image.format() == QImage::Format_Grayscale16;
}

// 16-bit pictures stay as they are, to be compared at 16 bits.
QImage reference(const QString &name)
{
    // A missing file gives a null image, which stays null through the conversion. difference()
    // then reports it as a size of 0x0.
    const QImage image(sample(name));
    return isDeep(image) ? image : image.convertToFormat(QImage::Format_ARGB32);
}

// Where the two differ, the first pixel that does.
QByteArray difference(const QImage &actual, const QImage &expected)
{
    // Sizes come first because the loops below follow the expected picture and would ask for
    // pixels outside a smaller one.
    if (actual.size() != expected.size()) {
        return QStringLiteral("%1x%2 where %3x%4 was expected")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height())
            .toLatin1();
    }
    // Deep pictures are compared at 16 bits a channel, the others at 8.
    const bool deep = isDeep(expected);
    // The expected picture decides, not the actual one. If a reader cut 16-bit samples to 8,
    // widening them again would not bring the low bits back, and the loss shows.
    const QImage::Format format = deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
    const QImage converted = actual.convertToFormat(format);
    const QImage wanted = expected.convertToFormat(format);
    // Zero padding keeps the channels in place: opaque red at 8 bits prints as ffff0000, and
    // transparent black as eight zeros.
    const auto hex = [deep](const QColor &colour) {
        return deep ? QStringLiteral("%1").arg(quint64(colour.rgba64()), 16, 16, QLatin1Char('0'))
                    : QStringLiteral("%1").arg(colour.rgba(), 8, 16, QLatin1Char('0'));
    };
    for (int y = 0; y < wanted.height(); ++y) {
        for (int x = 0; x < wanted.width(); ++x) {
            const QColor is = converted.pixelColor(x, y);
            const QColor was = wanted.pixelColor(x, y);
            // QColor holds 16 bits a channel, so one comparison serves both depths. An 8-bit 0x80
            // becomes 0x8080 on both sides, and equality is not disturbed.
            if (is.rgba64() != was.rgba64()) {
                return QStringLiteral("pixel %1,%2 is #%3 where #%4 was expected")
                    .arg(x)
                    .arg(y)
                    .arg(hex(is), hex(was))
                    .toLatin1();
            }
        }
    }
    // Empty means that the pictures agree, which is what callers test for.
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
    void sizeFromHeader_data();
    void sizeFromHeader();
    void lossyBelowQuality100();
};

void TestImageFormats::keys_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("writes");

    QTest::newRow("icns is read and written") << QByteArray("icns") << true;
    QTest::newRow("jp2 is read and written") << QByteArray("jp2") << true;
    QTest::newRow("mng is read only") << QByteArray("mng") << false;
    QTest::newRow("tga is read only") << QByteArray("tga") << false;
    QTest::newRow("tiff is read and written") << QByteArray("tiff") << true;
    // Both spellings need their own row, as the supported formats are listed key by key.
    QTest::newRow("tif is read and written") << QByteArray("tif") << true;
    QTest::newRow("wbmp is read and written") << QByteArray("wbmp") << true;
    QTest::newRow("webp is read and written") << QByteArray("webp") << true;
}

void TestImageFormats::keys()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, writes);

    QVERIFY(QImageReader::supportedImageFormats().contains(key));
    // Compared both ways: a read-only format that turned up among the writers would fail as well.
    QCOMPARE(QImageWriter::supportedImageFormats().contains(key), writes);
}

void TestImageFormats::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("expected");
    // Which image of the file, for those that hold several.
    QTest::addColumn<int>("index");

    // This row and the next expect the same picture from opposite row orders, so a decoder that
    // ignored the order would turn one of them upside down.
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
    // Indexes count from 0, so the second icon is 1.
    QTest::newRow("ICNS, the second of two icons")
        << "sample.icns" << QByteArray("icns") << "icon32.png" << 1;
    QTest::newRow("lossless JP2") << "sample.jp2" << QByteArray("jp2") << "reference.png" << 0;
    QTest::newRow("lossless J2K codestream, known by its content")
        << "sample.j2k" << QByteArray("jp2") << "reference.png" << 0;
    QTest::newRow("JP2 of 16-bit grey, read at 16 bits")
        << "grey16.jp2" << QByteArray("jp2") << "grey16.png" << 0;
    QTest::newRow("JP2 of RGBA, its alpha channel named by the file")
        << "rgba.jp2" << QByteArray("jp2") << "rgba.png" << 0;
    // Colour stored at half resolution cannot give the original pixels back. The reference is
    // therefore a decoded picture, and the way colour is scaled up has to match it exactly.
    QTest::newRow("J2K of 4:2:0 YCbCr, as OpenJPEG's own decoder makes it")
        << "ycc420.j2k" << QByteArray("jp2") << "ycc420-decoded.png" << 0;
}

void TestImageFormats::decode()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, format);
    QFETCH(QString, expected);
    QFETCH(int, index);

    // As a program opens a file: by its name's suffix, then by its content.
    QImageReader reader(sample(file));
    // Asked before reading, so that a file no plugin claims, or the wrong one does, fails here by
    // its format's name.
    QCOMPARE(reader.format(), format);
    // Files with one image are not asked to jump: the base handler's jumpToImage() just returns
    // false, which would fail their rows.
    if (index > 0) {
        QVERIFY(reader.jumpToImage(index));
    }
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    // Deep pictures stay deep.
    QCOMPARE(isDeep(image), isDeep(reference(expected)));
    // Kept in a variable because the message passed below points into it.
    const QByteArray differs = difference(image, reference(expected));
    QVERIFY2(differs.isEmpty(), differs.constData());
}

void TestImageFormats::writeAndRead_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("subType");
    QTest::addColumn<QString>("original");
    // How the written file starts, where the format has a signature to check.
    QTest::addColumn<QByteArray>("signature");

    QTest::newRow("TIFF") << QByteArray("tiff") << QByteArray() << "reference.png" << QByteArray();
    QTest::newRow("WBMP") << QByteArray("wbmp") << QByteArray() << "mono.png" << QByteArray();
    // Quality 100 is the WebP handler's lossless mode.
    QTest::newRow("WebP at quality 100")
        << QByteArray("webp") << QByteArray() << "reference.png" << QByteArray();
    QTest::newRow("ICNS") << QByteArray("icns") << QByteArray() << "icon16.png" << QByteArray();
    // The length is needed because the signature begins with zero bytes. Without it the array
    // would end at the first one and be empty, and startsWith() would accept any file.
    const QByteArray jp2("\x00\x00\x00\x0c\x6a\x50\x20\x20\x0d\x0a\x87\x0a", 12);
    const QByteArray j2k("\xff\x4f\xff\x51");
    QTest::newRow("JP2, RGB") << QByteArray("jp2") << QByteArray() << "reference.png" << jp2;
    QTest::newRow("JP2, RGBA") << QByteArray("jp2") << QByteArray() << "rgba.png" << jp2;
    QTest::newRow("JP2, 16-bit grey") << QByteArray("jp2") << QByteArray() << "grey16.png" << jp2;
    // The key stays jp2; the subtype alone selects the bare codestream, which starts with other
    // bytes than the boxed file.
    QTest::newRow("J2K codestream, by its subtype")
        << QByteArray("jp2") << QByteArray("j2k") << "reference.png" << j2k;
}

void TestImageFormats::writeAndRead()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, subType);
    QFETCH(QString, original);
    QFETCH(QByteArray, signature);

    const QImage image = reference(original);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, key);
    // Set for each format, since the comparison below allows no loss at all.
    writer.setQuality(100);
    if (!subType.isEmpty()) {
        writer.setSubType(subType);
    }
    QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
    // Closing and opening again puts the position back to 0; reading on from where the writer
    // stopped would find nothing.
    buffer.close();
    QVERIFY(buffer.data().startsWith(signature));

    buffer.open(QIODevice::ReadOnly);
    // A buffer has no file name whose suffix could hint at the format, so the key is passed.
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
    QTest::newRow("JP2 cut in half") << "truncated-sample.jp2";
    // That is 3.6 billion pixels, or 14.4 GB at four bytes each, so the claim has to be refused
    // before memory is set aside for it.
    QTest::newRow("J2K header claiming 60000 by 60000 pixels") << "huge.j2k";
    QTest::newRow("JP2 signature followed by random bytes") << "random.jp2";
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

    // A missing sample would also give a null image, and the test would pass without a plugin
    // having seen the data.
    QVERIFY(QFile::exists(sample(file)));
    QImageReader reader(sample(file));
    QVERIFY(reader.read().isNull());
    QVERIFY(!reader.errorString().isEmpty());
}

void TestImageFormats::sizeFromHeader_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");

    QTest::newRow("JP2") << "sample.jp2" << QSize(5, 3);
    // Far past what may be decoded, yet told.
    QTest::newRow("J2K header claiming 60000 by 60000 pixels") << "huge.j2k" << QSize(60000, 60000);
}

// Nothing is decoded here: the size has to come from the header alone. The huge sample is also in
// broken_data(), where reading it must fail.
void TestImageFormats::sizeFromHeader()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);

    QImageReader reader(sample(file));
    // Without this option size() returns an invalid size, so a handler that lacks it is told apart
    // from one that reads the header wrongly.
    QVERIFY(reader.supportsOption(QImageIOHandler::Size));
    QCOMPARE(reader.size(), size);
}

void TestImageFormats::lossyBelowQuality100()
{
    // RGB32 drops the alpha channel, leaving the three bytes a pixel that the size limit below
    // counts on. Noise hardly compresses without loss, so a low quality has to cut real data.
    const QImage image =
        reference(QStringLiteral("noise.png")).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!image.isNull());
    QByteArray written[2];
    const int qualities[2] = {100, 20};
    for (int i = 0; i < 2; ++i) {
        // Each pass writes straight into its own array: index 0 holds quality 100, index 1 quality
        // 20.
        QBuffer buffer(&written[i]);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jp2");
        writer.setQuality(qualities[i]);
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
    }
    // Quality 20 keeps a fifth of the samples' bytes, give or take the headers, and loses
    // something.
    const int headers = 256;
    // Three bytes a pixel divided by five is 20 percent. A picture of 100 by 100 would be allowed
    // 30000 / 5 + 256 = 6256 bytes.
    QVERIFY(written[1].size() <= image.width() * image.height() * 3 / 5 + headers);
    QVERIFY(written[1].size() < written[0].size());
    QImage lossy;
    QVERIFY(lossy.loadFromData(written[1], "jp2"));
    QCOMPARE(lossy.size(), image.size());
    // Some pixel must differ, or the quality had no effect. How far it differs is not limited
    // here.
    QVERIFY(!difference(lossy, image).isEmpty());
}

QTEST_MAIN(TestImageFormats)

#include "tst_imageformats.moc"
