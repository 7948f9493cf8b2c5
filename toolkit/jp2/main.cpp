/*
 * Offers the JPEG 2000 handler to Qt's image I/O: capabilities() answers for a format name or,
 * without one, for what the device holds, and create() builds a handler bound to that device.
 */
#include "qjp2handler_p.h"

#include <QtGui/qimageiohandler.h>

QT_BEGIN_NAMESPACE

class QJp2Plugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "jp2.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device,
                            const QByteArray &format = QByteArray()) const override;
};

QImageIOPlugin::Capabilities QJp2Plugin::capabilities(QIODevice *device,
                                                      const QByteArray &format) const
{
    if (format == "jp2" || format == "j2k")
        return CanRead | CanWrite;
    // Any other name is refused; with no name the device's content decides, so it has to be open.
    if (!format.isEmpty() || !device || !device->isOpen())
        return {};
    Capabilities capabilities;
    if (device->isReadable() && QJp2Handler::canRead(device))
        capabilities |= CanRead;
    if (device->isWritable())
        capabilities |= CanWrite;
    return capabilities;
}

QImageIOHandler *QJp2Plugin::create(QIODevice *device, const QByteArray &format) const
{
    QImageIOHandler *handler = new QJp2Handler;
    handler->setDevice(device);
    handler->setFormat(format);
    // Without this the handler would keep its default subtype and write a JP2 file for "j2k".
    if (format == "j2k")
        handler->setOption(QImageIOHandler::SubType, QByteArray("j2k"));
    return handler;
}

QT_END_NAMESPACE

#include "main.moc"
