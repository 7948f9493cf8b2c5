/*
 * Decodes JPEG 2000 into a QImage and encodes a QImage back, with OpenJPEG working on bytes in
 * memory rather than on the device. Reading has two steps: readHeader() empties the device into
 * data, recognises the codec and checks the picture's shape, then read() opens a fresh decoder on
 * the same bytes and turns samples into pixels. The handler's state ties them together, so that
 * the header is parsed once and one picture at most is decoded. Writing ignores that state: it
 * follows quality and subType, and the device gets its bytes once the whole encoding has
 * succeeded.
 */
#include "qjp2handler_p.h"
#include "qt5compat_p.h"

#include <QtCore/qloggingcategory.h>
#include <QtCore/qvariant.h>
#include <QtGui/qimage.h>

#include <openjpeg.h>

#include <cstring>
#include <limits>
#include <memory>

QT_BEGIN_NAMESPACE

Q_LOGGING_CATEGORY(lcJp2, "qt.imageformats.jp2", QtWarningMsg)

namespace {

// A JP2 file opens with its signature box, a codestream with the SOC and SIZ markers.
const QByteArray jp2Signature("\x00\x00\x00\x0c\x6a\x50\x20\x20\x0d\x0a\x87\x0a", 12);
const QByteArray j2kSignature("\xff\x4f\xff\x51", 4);

// OpenJPEG holds every sample as a 32-bit integer while it decodes: a header may claim no
// more of that than four pictures of the allocation limit at a byte a sample.
constexpr qint64 decoderLimit = QImageIOHandlerCompat::allocationLimit << 22;

// The library's messages go to the handler's category, never to standard error.
void onError(const char *message, void *)
{
    // The category's threshold is warning, so these debug messages stay hidden until its debug
    // output is enabled.
    qCDebug(lcJp2, "OpenJPEG: %s", message);
}

void onWarning(const char *message, void *)
{
    qCDebug(lcJp2, "OpenJPEG warning: %s", message);
}

void onInfo(const char *, void *) {}

void setHandlers(opj_codec_t *codec)
{
    opj_set_error_handler(codec, onError, nullptr);
    opj_set_warning_handler(codec, onWarning, nullptr);
    opj_set_info_handler(codec, onInfo, nullptr);
}

using CodecPointer = std::unique_ptr<opj_codec_t, decltype(&opj_destroy_codec)>;
using StreamPointer = std::unique_ptr<opj_stream_t, decltype(&opj_stream_destroy)>;
using ImagePointer = std::unique_ptr<opj_image_t, decltype(&opj_image_destroy)>;

// Bytes in memory as a stream: read from when decoding, written to when encoding. The JP2
// writer goes back to fill in its boxes' lengths, which a sequential device cannot do.
struct Buffer
{
    QByteArray bytes;
    // Where the next read or write starts; a skip or seek may leave it past the end of bytes.
    qint64 offset = 0;
};

// Copies what is left when that is less than asked for, and reports the end as -1, which is
// OpenJPEG's end-of-stream value. With 10 bytes, offset 8 and count 4, it copies 2 and returns 2;
// the next call returns -1.
OPJ_SIZE_T readBuffer(void *to, OPJ_SIZE_T count, void *user)
{
    auto *buffer = static_cast<Buffer *>(user);
    const qint64 left = buffer->bytes.size() - buffer->offset;
    if (left <= 0)
        return OPJ_SIZE_T(-1);
    const qint64 taken = qMin(left, qint64(count));
    std::memcpy(to, buffer->bytes.constData() + buffer->offset, size_t(taken));
    buffer->offset += taken;
    return OPJ_SIZE_T(taken);
}

// Writes over existing bytes and grows the array when the write passes its end: in a 100-byte
// buffer, 4 bytes at offset 20 replace bytes 20 to 23 and the size stays 100.
OPJ_SIZE_T writeBuffer(void *from, OPJ_SIZE_T count, void *user)
{
    auto *buffer = static_cast<Buffer *>(user);
    const qint64 end = buffer->offset + qint64(count);
    // The size is handed to resize() as an int, so a longer stream has to fail before the cast.
    if (end > std::numeric_limits<int>::max())
        return OPJ_SIZE_T(-1);
    if (end > buffer->bytes.size())
        buffer->bytes.resize(int(end));
    std::memcpy(buffer->bytes.data() + buffer->offset, from, count);
    buffer->offset = end;
    return count;
}

// As a file: skipping past the end is allowed, reading there is not.
OPJ_OFF_T skipBuffer(OPJ_OFF_T count, void *user)
{
    // A negative count moves back; a move to before the first byte is refused and leaves the
    // offset as it was.
    auto *buffer = static_cast<Buffer *>(user);
    if (buffer->offset + count < 0)
        return -1;
    buffer->offset += count;
    return count;
}

OPJ_BOOL seekBuffer(OPJ_OFF_T position, void *user)
{
    auto *buffer = static_cast<Buffer *>(user);
    if (position < 0)
        return OPJ_FALSE;
    buffer->offset = position;
    return OPJ_TRUE;
}

// The stream keeps the bare pointer to buffer and is given no function to free it, so the caller
// must keep the buffer alive, at the same address, for as long as the stream.
StreamPointer openStream(Buffer *buffer, bool input)
{
    StreamPointer stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE),
                         opj_stream_destroy);
    if (!stream)
        return stream;
    opj_stream_set_user_data(stream.get(), buffer, nullptr);
    if (input) {
        // OpenJPEG cannot measure a stream with custom callbacks; it works out how many bytes
        // remain from this length.
        opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(buffer->bytes.size()));
        opj_stream_set_read_function(stream.get(), readBuffer);
    } else {
        opj_stream_set_write_function(stream.get(), writeBuffer);
    }
    opj_stream_set_skip_function(stream.get(), skipBuffer);
    opj_stream_set_seek_function(stream.get(), seekBuffer);
    return stream;
}

// What a decode needs, kept together so that each part is freed however it ends.
struct Decoder
{
    // Members are destroyed in reverse order: being first, the buffer outlives the stream that
    // points to it.
    Buffer buffer;
    CodecPointer codec{nullptr, opj_destroy_codec};
    StreamPointer stream{nullptr, opj_stream_destroy};
    ImagePointer image{nullptr, opj_image_destroy};
};

// Reads the header of a JP2 file or a codestream, held in bytes, into the decoder.
bool openDecoder(Decoder &decoder, const QByteArray &bytes, bool jp2)
{
    // QByteArray shares its data implicitly, so this does not duplicate the file in memory.
    decoder.buffer.bytes = bytes;
    decoder.codec.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!decoder.codec)
        return false;
    setHandlers(decoder.codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    decoder.stream = openStream(&decoder.buffer, true);
    opj_image_t *image = nullptr;
    // A cut or damaged stream fails, rather than giving the part of the picture it holds.
    const bool read = decoder.stream && opj_setup_decoder(decoder.codec.get(), &parameters) &&
                      opj_decoder_set_strict_mode(decoder.codec.get(), OPJ_TRUE) &&
                      opj_read_header(decoder.stream.get(), decoder.codec.get(), &image);
    // Ownership is taken before the result is examined, so that an image handed over by a failing
    // call is freed as well.
    decoder.image.reset(image);
    return read && image;
}

// A component's samples in the full-size picture: sub-sampled components are stretched
// over the pixels they stand for.
struct Plane
{
    // Borrowed from the decoder's image: a plane is usable while that decoder lives.
    const OPJ_INT32 *data = nullptr;
    int width = 0;
    int height = 0;
    int dx = 1;
    int dy = 1;
    qint64 left = 0;
    qint64 top = 0;
    // Added to each sample to bring signed values up to a range starting at 0; 0 for unsigned
    // components.
    int offset = 0;
    int maximum = 0;

    // Takes reference-grid coordinates, not pixel ones. The division gives a column in the
    // component's own grid, and left makes it relative to the first stored sample. With dx 2 and a
    // picture starting at x = 1, left is 1: x = 1 gives 0 - 1 = -1, clamped to column 0, and x = 4
    // gives column 1. The clamp keeps both edges inside data.
    int at(qint64 x, qint64 y) const
    {
        const int column = int(qBound<qint64>(0, x / dx - left, width - 1));
        const int row = int(qBound<qint64>(0, y / dy - top, height - 1));
        return qBound(0, data[qint64(row) * width + column] + offset, maximum);
    }
};

// Rounds to the nearest value by adding half the divisor: 16 of 31 scaled to 255 is (4080 + 15) /
// 31 = 132, where plain division would give 131. The product needs 64 bits, as 65535 * 65535 does
// not fit an int, and maximum must not be 0.
quint16 scaled(int value, int maximum, int to)
{
    return quint16((qint64(value) * to + maximum / 2) / maximum);
}

// ceil(a / b) for the reference grid's coordinates.
qint64 ceilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

bool isColourDifference(const opj_image_t *image)
{
    if (image->color_space == OPJ_CLRSPC_SYCC)
        return true;
    // A codestream says nothing of its colours: sub-sampled chroma means YCbCr.
    return (image->color_space == OPJ_CLRSPC_UNSPECIFIED ||
            image->color_space == OPJ_CLRSPC_UNKNOWN) &&
           image->numcomps >= 3 && (image->comps[1].dx > 1 || image->comps[1].dy > 1);
}

} // namespace

// Goes by the leading bytes alone, so it takes a short peek as well as a whole file; input shorter
// than a signature does not match it.
QJp2Handler::Codec QJp2Handler::codecOf(const QByteArray &start)
{
    if (start.startsWith(jp2Signature))
        return Codec::Jp2;
    if (start.startsWith(j2kSignature))
        return Codec::J2k;
    return Codec::Unknown;
}

bool QJp2Handler::canRead(QIODevice *device)
{
    if (!device)
        return false;
    // Peeking leaves the bytes in the device, where readHeader() still needs them. The length is
    // that of the longer signature, which covers the shorter one too.
    return codecOf(device->peek(jp2Signature.size())) != Codec::Unknown;
}

bool QJp2Handler::canRead() const
{
    if (state == State::Failed)
        return false;
    // By now readHeader() has drained the device, so looking for a signature there again would
    // wrongly say no.
    if (state == State::Header)
        return true;
    if (!canRead(device()))
        return false;
    // Codestreams are reported as "jp2" too; which codec decodes them is settled from the data in
    // readHeader().
    setFormat("jp2");
    return true;
}

// Does its work once and afterwards repeats the outcome. On success, data, codec and size are set
// for read(); the decoder used here is dropped on return.
bool QJp2Handler::readHeader()
{
    if (state != State::Unread)
        return state == State::Header;
    // Set in advance, so that each early return below leaves the handler failed and a later call
    // does not read the device again.
    state = State::Failed;
    if (!device())
        return false;
    data = device()->readAll();
    codec = codecOf(data);
    if (codec == Codec::Unknown) {
        qCDebug(lcJp2, "neither a JP2 file nor a JPEG 2000 codestream");
        return false;
    }

    Decoder decoder;
    if (!openDecoder(decoder, data, codec == Codec::Jp2))
        return false;
    const opj_image_t *image = decoder.image.get();
    // The picture covers x0 up to, but not including, x1 on the reference grid. Both are unsigned,
    // so the subtraction is done in 64 bits: x0 = 10 and x1 = 4 give -6, which is rejected,
    // instead of wrapping to a huge width.
    const qint64 width = qint64(image->x1) - image->x0;
    const qint64 height = qint64(image->y1) - image->y0;
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() ||
        height > std::numeric_limits<int>::max()) {
        qCDebug(lcJp2, "a picture of %lld by %lld pixels", width, height);
        return false;
    }
    // One to four components mean grey, grey with alpha, RGB and RGB with alpha. The four-element
    // arrays in read() rely on this upper bound.
    if (image->numcomps < 1 || image->numcomps > 4 || image->color_space == OPJ_CLRSPC_CMYK ||
        image->color_space == OPJ_CLRSPC_EYCC) {
        qCDebug(lcJp2,
                "%u components in colour space %d: neither grey nor RGB, with or "
                "without alpha",
                image->numcomps, int(image->color_space));
        return false;
    }
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t &component = image->comps[i];
        // read() depends on these bounds: at least 1 bit keeps a plane's maximum above 0 for
        // scaled(), at most 16 fits the deepest output, and steps of at least 1 keep the divisions
        // valid.
        if (component.prec < 1 || component.prec > 16 || component.dx < 1 || component.dy < 1) {
            qCDebug(lcJp2, "component %u has %u bits, sub-sampled %u by %u", i, component.prec,
                    component.dx, component.dy);
            return false;
        }
    }
    size = QSize(int(width), int(height));
    state = State::Header;
    return true;
}

bool QJp2Handler::read(QImage *result)
{
    if (!readHeader())
        return false;
    // Whatever happens below, this handler reads no second picture.
    state = State::Failed;

    Decoder decoder;
    if (!openDecoder(decoder, data, codec == Codec::Jp2))
        return false;
    opj_image_t *image = decoder.image.get();

    // Counts the samples from the header, since the limit has to be applied before opj_decode()
    // allocates them.
    qint64 samples = 0;
    bool deep = false;
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t &component = image->comps[i];
        // The columns are the multiples of dx from x0 up to x1: for x0 = 1, x1 = 6 and dx = 2 that
        // is 3 - 1 = 2, at x = 2 and x = 4.
        samples += (ceilDiv(image->x1, component.dx) - ceilDiv(image->x0, component.dx)) *
                   (ceilDiv(image->y1, component.dy) - ceilDiv(image->y0, component.dy));
        // A single component above 8 bits makes the whole result 16 bits a channel.
        deep = deep || component.prec > 8;
    }
    if (samples * qint64(sizeof(OPJ_INT32)) > decoderLimit) {
        qCDebug(lcJp2, "a header of %lld samples, past the allocation limit", samples);
        return false;
    }
    const int components = int(image->numcomps);
    // Grey with alpha falls into the last case: it becomes a colour picture with equal red, green
    // and blue.
    QImage::Format format;
    if (components == 1)
        format = deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    else if (components == 3)
        format = deep ? QImage::Format_RGBX64 : QImage::Format_RGB32;
    else
        format = deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
    QImage picture;
    // Reserved before decoding, so a picture too large to hold fails before the costly part.
    if (!QImageIOHandlerCompat::allocateImage(size, format, &picture))
        return false;

    if (!opj_decode(decoder.codec.get(), decoder.stream.get(), image) ||
        !opj_end_decompress(decoder.codec.get(), decoder.stream.get()))
        return false;

    Plane planes[4];
    for (int i = 0; i < components; ++i) {
        const opj_image_comp_t &component = image->comps[i];
        // at() clamps to width - 1 and height - 1, so a component without samples would leave it
        // nothing valid to read.
        if (!component.data || component.w == 0 || component.h == 0)
            return false;
        Plane &plane = planes[i];
        plane.data = component.data;
        plane.width = int(component.w);
        plane.height = int(component.h);
        plane.dx = int(component.dx);
        plane.dy = int(component.dy);
        plane.left = component.x0;
        plane.top = component.y0;
        // A signed 8-bit component runs from -128 to 127; adding 128 makes that 0 to 255, which
        // matches maximum.
        plane.offset = component.sgnd ? 1 << (component.prec - 1) : 0;
        plane.maximum = (1 << component.prec) - 1;
    }
    const bool difference = isColourDifference(image);
    const int to = deep ? 65535 : 255;
    const qint64 x0 = image->x0;
    const qint64 y0 = image->y0;
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            int values[4];
            for (int i = 0; i < components; ++i)
                values[i] = planes[i].at(x0 + x, y0 + y);
            int grey = values[0];
            int red = values[0];
            int green = components >= 3 ? values[1] : values[0];
            int blue = components >= 3 ? values[2] : values[0];
            // -1 marks a picture without alpha, which is given full opacity below. Alpha is
            // recognised by an even number of components and is always the last one.
            const int alpha = components == 2 || components == 4 ? values[components - 1] : -1;
            if (difference) {
                // Full-range YCbCr, as sYCC has it, truncated as OpenJPEG's own tools do.
                const int half = 1 << (image->comps[0].prec - 1);
                const int top = planes[0].maximum;
                // Chroma is centred on half the range. At 8 bits, 100, 128 and 228 give cb = 0 and
                // cr = 100: red is 100 + 140 = 240, green 100 - 71 = 29 and blue stays 100.
                const int cb = values[1] - half;
                const int cr = values[2] - half;
                red = qBound(0, values[0] + int(1.402f * float(cr)), top);
                green = qBound(0, values[0] - int(0.344f * float(cb) + 0.714f * float(cr)), top);
                blue = qBound(0, values[0] + int(1.772f * float(cb)), top);
            }
            const int colourMaximum = planes[0].maximum;
            const int greenMaximum = components >= 3 ? planes[1].maximum : colourMaximum;
            const int blueMaximum = components >= 3 ? planes[2].maximum : colourMaximum;
            const quint16 r = scaled(red, colourMaximum, to);
            // After the conversion above, green and blue are on the first component's scale;
            // otherwise each component keeps its own, as precisions may differ.
            const quint16 g = scaled(green, difference ? colourMaximum : greenMaximum, to);
            const quint16 b = scaled(blue, difference ? colourMaximum : blueMaximum, to);
            const quint16 a =
                alpha < 0 ? quint16(to) : scaled(alpha, planes[components - 1].maximum, to);
            switch (format) {
            case QImage::Format_Grayscale8:
                line[x] = uchar(scaled(grey, colourMaximum, 255));
                break;
            case QImage::Format_Grayscale16:
                reinterpret_cast<quint16 *>(line)[x] = scaled(grey, colourMaximum, 65535);
                break;
            case QImage::Format_RGB32:
            case QImage::Format_ARGB32:
                reinterpret_cast<QRgb *>(line)[x] = qRgba(r, g, b, a);
                break;
            // Left for the two 64-bit formats. Without an alpha component, a is already 65535, the
            // opaque value that RGBX64 expects.
            default:
                reinterpret_cast<QRgba64 *>(line)[x] = qRgba64(r, g, b, a);
                break;
            }
        }
    }
    *result = picture;
    return true;
}

bool QJp2Handler::write(const QImage &source)
{
    if (source.isNull() || !device())
        return false;
    // Decided by the format, not the content: a grey picture held in an RGB format is written with
    // three components.
    const bool grey = source.format() == QImage::Format_Grayscale8 ||
                      source.format() == QImage::Format_Grayscale16;
    const bool deep = source.depth() == 64 || source.format() == QImage::Format_Grayscale16;
    const bool alpha = !grey && source.hasAlphaChannel();
    // The target formats hold alpha unpremultiplied, so the colours copied below are the full
    // ones; for grey there is nothing to convert.
    QImage image;
    if (grey)
        image = source;
    else if (deep)
        image = source.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    else
        image = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int components = grey ? 1 : alpha ? 4 : 3;
    const OPJ_UINT32 width = OPJ_UINT32(image.width());
    const OPJ_UINT32 height = OPJ_UINT32(image.height());

    opj_image_cmptparm_t parameters[4];
    // Zeroed fields count too: they make the samples unsigned and place each component at the
    // origin.
    std::memset(parameters, 0, sizeof(parameters));
    for (int i = 0; i < components; ++i) {
        parameters[i].dx = 1;
        parameters[i].dy = 1;
        parameters[i].w = width;
        parameters[i].h = height;
        parameters[i].prec = deep ? 16 : 8;
    }
    ImagePointer picture(opj_image_create(OPJ_UINT32(components), parameters,
                                          grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB),
                         opj_image_destroy);
    if (!picture)
        return false;
    // The encoder takes the picture's size from these grid bounds; with dx and dy of 1, a grid
    // step is one pixel.
    picture->x0 = 0;
    picture->y0 = 0;
    picture->x1 = width;
    picture->y1 = height;
    // Lets the JP2 container declare the last component as opacity; read() itself goes by the
    // number of components.
    if (alpha)
        picture->comps[components - 1].alpha = 1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // OpenJPEG's planes have no padding between rows, while a QImage's lines may have
            // some, so the two are indexed separately.
            const qint64 at = qint64(y) * width + x;
            int values[4];
            if (grey && deep) {
                values[0] = reinterpret_cast<const quint16 *>(line)[x];
            } else if (grey) {
                values[0] = line[x];
            } else if (deep) {
                const QRgba64 pixel = reinterpret_cast<const QRgba64 *>(line)[x];
                values[0] = pixel.red();
                values[1] = pixel.green();
                values[2] = pixel.blue();
                values[3] = pixel.alpha();
            } else {
                const QRgb pixel = reinterpret_cast<const QRgb *>(line)[x];
                values[0] = qRed(pixel);
                values[1] = qGreen(pixel);
                values[2] = qBlue(pixel);
                values[3] = qAlpha(pixel);
            }
            for (int i = 0; i < components; ++i)
                picture->comps[i].data[at] = values[i];
        }
    }

    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    // A single quality layer, its size governed by the rate set below.
    settings.tcp_numlayers = 1;
    settings.cp_disto_alloc = 1;
    // Lossless by default; below 100 the quality is the share of the samples' bytes kept,
    // with the irreversible wavelet.
    if (quality >= 0 && quality < 100) {
        settings.irreversible = 1;
        // The rate is a compression ratio: quality 50 asks for 2 to 1 and quality 25 for 4 to 1.
        // Quality 0 counts as 1, which avoids a division by zero and gives 100 to 1.
        settings.tcp_rates[0] = 100.0f / float(qMax(1, quality));
    } else {
        // No rate limit. A negative quality ends up here as well and so is lossless.
        settings.tcp_rates[0] = 0;
    }
    // The colour transform mixes the first three components, so grey must go without it; alpha is
    // left out of it.
    settings.tcp_mct = components >= 3 ? 1 : 0;
    // Each resolution halves the picture: a small one has fewer of them.
    int resolutions = 1;
    // Stops at 6, or when another halving would leave the shorter side empty: 20 pixels shift to
    // 10, 5, 2, 1 and then 0, giving 5 resolutions, and a side of 1 pixel gives 1.
    while (resolutions < 6 && (qMin(width, height) >> resolutions) > 0)
        ++resolutions;
    settings.numresolution = resolutions;

    const bool codestream = subType == "j2k";
    CodecPointer encoder(opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2),
                         opj_destroy_codec);
    if (!encoder)
        return false;
    setHandlers(encoder.get());
    // Declared before the stream, so that it is destroyed after it.
    Buffer buffer;
    StreamPointer stream = openStream(&buffer, false);
    if (!stream || !opj_setup_encoder(encoder.get(), &settings, picture.get()) ||
        !opj_start_compress(encoder.get(), picture.get(), stream.get()) ||
        !opj_encode(encoder.get(), stream.get()) || !opj_end_compress(encoder.get(), stream.get()))
        return false;
    // Nothing has reached the device until here, so a failed encoding leaves it untouched; a short
    // write counts as failure.
    return device()->write(buffer.bytes) == buffer.bytes.size();
}

QVariant QJp2Handler::option(ImageOption option) const
{
    switch (option) {
    case Size:
        // Asking for the size may have to read the header, which drains the device and changes the
        // state, hence the cast. Once read() has run, the state is failed and no size is given.
        if (const_cast<QJp2Handler *>(this)->readHeader())
            return size;
        return {};
    case Quality:
        return quality;
    case SubType:
        return subType;
    case SupportedSubTypes:
        return QVariant::fromValue(QList<QByteArray>{"jp2", "j2k"});
    default:
        return {};
    }
}

void QJp2Handler::setOption(ImageOption option, const QVariant &value)
{
    if (option == Quality) {
        // Not checked for range here: write() treats values below 0 or from 100 up as lossless.
        quality = value.toInt();
    } else if (option == SubType) {
        // Case does not matter, and an unknown subtype is ignored, leaving the previous one in
        // force.
        const QByteArray type = value.toByteArray().toLower();
        if (type == "jp2" || type == "j2k")
            subType = type;
    }
}

bool QJp2Handler::supportsOption(ImageOption option) const
{
    return option == Size || option == Quality || option == SubType || option == SupportedSubTypes;
}

QT_END_NAMESPACE
