#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QVariant>

#include <memory>

namespace nocturo {

namespace {

// Decodes with Qt's own PNG handler. Asked to guess, an image reader asks every installed
// image-format plugin before that handler, and loads each one to do so. A reader told the
// format and not to guess asks only the plugin whose key it is: this one, which takes
// files and so leaves the buffer read here to the toolkit's handler.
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
        if (!reader && device()) {
            buffer.setData(device()->readAll());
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
        return format == "png" && qobject_cast<QFile *>(device) ? CanRead : Capabilities();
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
