// pngreader: reads pictures as the program does, for tst_pngplugin.
//   pngreader FILE[@OFFSET]...
//     for each file a line with what a first and a second read of the same reader gave,
//     "none" or "WxH:SUM" (the SHA-256 of the pixels, as 32-bit ARGB), and whether the
//     reader then says it can read ("readable" or "spent"); read by name, or from the file
//     opened and moved to OFFSET with the format named. Then the image-format plugins
//     mapped into the process and its peak memory in KiB.
#include "helpers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QtPlugin>

#include <cstdio>
#include <memory>

// Qt 6 imports it into each program that links it.
#if defined(NOCTURO_PNG_PLUGIN) && QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
Q_IMPORT_PLUGIN(PngPlugin)
#endif

namespace {

qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

QByteArray describe(const QImage &image, const QSize &size)
{
    if (image.isNull() || image.size() != size) {
        return "none";
    }
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < argb.height(); ++y) {
        hash.addData(reinterpret_cast<const char *>(argb.constScanLine(y)), argb.width() * 4);
    }
    return QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + ':' +
           hash.result().toHex();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    for (const QString &argument : app.arguments().mid(1)) {
        QFile file(argument.section(QLatin1Char('@'), 0, 0));
        std::unique_ptr<QImageReader> reader;
        if (argument.contains(QLatin1Char('@'))) {
            if (!file.open(QIODevice::ReadOnly) ||
                !file.seek(argument.section(QLatin1Char('@'), 1).toLongLong())) {
                return 1;
            }
            reader = std::make_unique<QImageReader>(&file, QByteArrayLiteral("png"));
        } else {
            reader = std::make_unique<QImageReader>(file.fileName());
        }
        // The style sheet asks for the size first, then reads.
        const QSize size = reader->size();
        const QByteArray first = describe(reader->read(), size);
        const QByteArray second = describe(reader->read(), size);
        std::printf("%s %s %s\n", first.constData(), second.constData(),
                    reader->canRead() ? "readable" : "spent");
    }
    std::printf(
        "mapped: %s\n",
        qPrintable(
            mappedImageFormatPlugins(QCoreApplication::applicationPid()).join(QLatin1Char(' '))));
    std::printf("peak: %lld\n", peakKiB());
    return 0;
}
