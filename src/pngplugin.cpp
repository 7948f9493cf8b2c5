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

// A file of a registered resource, the program's or the toolkit's own, which the plugin
// reads where it lies. Any other file, a ':' name that another library's file engine
// serves among them, goes to the toolkit as it would without the plugin, with the
// toolkit's own limits.
QFile *resourceFile(QIODevice *device)
{
    auto *file = qobject_cast<QFile *>(device);
    if (!file || !file->fileName().startsWith(QLatin1Char(':'))) {
        return nullptr;
    }
    return QResource(file->fileName()).isValid() ? file : nullptr;
}

// Decodes with Qt's own PNG handler. Asked to guess, an image reader asks every installed
// image-format plugin before that handler, and loads each one to do so. A reader told the
// format and not to guess asks only the plugin whose key it is: this one, which takes
// resource files only and so leaves the buffer read here to the toolkit's handler.
class PngHandler : public QImageIOHandler
{
public:
    bool canRead() const override
    {
        // The toolkit may call this while it holds the lock under which every image reader
        // picks its handler: an image reader made here would wait for ever.
        return !done && (reader || (device() && device()->peek(8) == "\x89PNG\r\n\x1a\n"));
    }

    bool read(QImage *image) override
    {
        if (done || !ensureReader()) {
            return false;
        }
        done = true;
        return reader->read(image);
    }

    bool supportsOption(ImageOption option) const override { return option == Size; }

    QVariant option(ImageOption option) const override
    {
        if (option != Size || !ensureReader()) {
            return {};
        }
        return reader->size();
    }

private:
    // The reader of the resource's bytes from where the device stands, as the toolkit's
    // handler would read them: where they lie in the program, unless rcc compressed them.
    bool ensureReader() const
    {
        QFile *file = resourceFile(device());
        if (!reader && file) {
            const QResource resource(file->fileName());
            const QByteArray bytes =
                resource.compressionAlgorithm() == QResource::NoCompression
                    ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                              qsizetype(resource.size()))
                    : resource.uncompressedData();
            // From the start, as the program reads its pictures, mid() gives the bytes
            // themselves rather than a copy.
            buffer.setData(bytes.mid(qsizetype(file->pos())));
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
        return format == "png" && resourceFile(device) ? CanRead : Capabilities();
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
