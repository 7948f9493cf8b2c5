// pngreader: reads pictures by name as the program does, for tst_pngplugin.
//   pngreader FILE...   print each one's size, or "none", then the image-format plugins
//                       mapped into the process and its peak memory in KiB
#include "helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QtPlugin>

#include <cstdio>

#ifdef NOCTURO_PNG_PLUGIN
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    for (const QString &fileName : app.arguments().mid(1)) {
        QImageReader reader(fileName);
        // The style sheet asks for the size first, then reads.
        const QSize size = reader.size();
        const QImage image = reader.read();
        if (image.isNull() || image.size() != size) {
            std::printf("none\n");
        } else {
            std::printf("%dx%d\n", size.width(), size.height());
        }
    }
    std::printf(
        "mapped: %s\n",
        qPrintable(
            mappedImageFormatPlugins(QCoreApplication::applicationPid()).join(QLatin1Char(' '))));
    std::printf("peak: %lld\n", peakKiB());
    return 0;
}
