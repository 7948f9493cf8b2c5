#ifndef QJP2HANDLER_P_H
#define QJP2HANDLER_P_H

#include <QtCore/qbytearray.h>
#include <QtCore/qsize.h>
#include <QtGui/qimageiohandler.h>

QT_BEGIN_NAMESPACE

// JPEG 2000 on OpenJPEG: JP2 files and raw codestreams read, JP2 (or with the subtype
// "j2k", codestreams) written, lossless unless the quality is below 100.
class QJp2Handler : public QImageIOHandler
{
public:
    QJp2Handler() = default;

    bool canRead() const override;
    bool read(QImage *image) override;
    bool write(const QImage &image) override;

    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;
    bool supportsOption(ImageOption option) const override;

    static bool canRead(QIODevice *device);

private:
    enum class Codec { Unknown, Jp2, J2k };
    static Codec codecOf(const QByteArray &start);
    bool readHeader();

    enum class State { Unread, Header, Failed };
    State state = State::Unread;
    QByteArray data;
    Codec codec = Codec::Unknown;
    QSize size;
    int quality = 100;
    QByteArray subType = "jp2";
};

QT_END_NAMESPACE

#endif // QJP2HANDLER_P_H
