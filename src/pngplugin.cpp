#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QResource>
#include <QVariant>

#include <memory>

namespace nocturo {

namespace {

// A file of the program's resource bundle, which the plugin takes; any other goes to the
// toolkit as it would without the plugin, with the toolkit's own limits.
QFile *bundledFile(QIODevice *device)
{
    auto *file = qobject_cast<QFile *>(device);
    return file && file->fileName().startsWith(QLatin1Char(':')) ? file : nullptr;
}

// Decodes with Qt's own PNG handler. Asked to guess, an image reader asks every installed
// image-format plugin before that handler, and loads each one to do so. A reader told the
// format and not to guess asks only the plugin whose key it is: this one, which takes
// bundled files only and so leaves the buffer read here to the toolkit's handler.
class PngHandler : public QImageIOHandler
{
public:
    bool canRead() const override
    {
        return !done && (reader || (device() && device()->peek(8) == "\x89PNG\r\n\x1a\n"));
    }

    bool read(QImage *image) override
    {
        if (done || !open()) {
            return false;
        }
        done = true;
        return reader->read(image);
    }

    bool supportsOption(ImageOption option) const override { return option == Size; }

    QVariant option(ImageOption option) const override
    {
        if (option != Size || !open()) {
            return {};
        }
        return reader->size();
    }

private:
    bool open() const
    {
        QFile *file = bundledFile(device());
        if (!reader && file) {
            // The bundle's bytes where they lie, unless rcc compressed them.
            const QResource resource(file->fileName());
            if (resource.compressionAlgorithm() == QResource::NoCompression) {
                buffer.setData(QByteArray::fromRawData(
                    reinterpret_cast<const char *>(resource.data()), int(resource.size())));
            } else {
                buffer.setData(resource.uncompressedData());
            }
            buffer.open(QIODevice::ReadOnly);
            reader = std::make_unique<QImageReader>(&buffer, QByteArrayLiteral("png"));
            reader->setAutoDetectImageFormat(false);
        }
        return bool(reader);
    }

    mutable QBuffer buffer;
    mutable std::unique_ptr<QImageReader> reader;
    bool done = false;
};

} // namespace

class PngPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "pngplugin.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override
    {
        return format == "png" && bundledFile(device) ? CanRead : Capabilities();
    }

    QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override
    {
        auto *handler = new PngHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

} // namespace nocturo

#include "pngplugin.moc"
