#include "picture.h"

#include <QColor>
#include <QDebug>
#include <QTest>

Difference compare(const QImage &a, const QImage &b, const QRect &area)
{
    qint64 sum = 0;
    Difference result;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            const int d =
                qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue());
            sum += d;
            result.strayPixels += d > 150 ? 1 : 0;
        }
    }
    result.mean = double(sum) / (area.width() * area.height()) / 3;
    return result;
}

bool looksAlike(const QImage &a, const QImage &b, Report report)
{
    return looksAlike(a, b, a.rect(), report);
}

bool looksAlike(const QImage &a, const QImage &b, const QRect &area, Report report)
{
    if (a.isNull() || a.size() != b.size()) {
        if (report == Tell) {
            qWarning() << "pictures of" << a.size() << "and" << b.size();
        }
        return false;
    }
    // Scaled pictures have four times the pixels, and as many more along the edges.
    const int strayAllowed = 20 * qMax(1, a.width() / 281) * qMax(1, a.height() / 118);
    const Difference difference = compare(a, b, area);
    if (difference.mean >= 1 || difference.strayPixels >= strayAllowed) {
        if (report == Tell) {
            qWarning("pictures differ: mean %.2f, %d stray pixels", difference.mean,
                     difference.strayPixels);
        }
        return false;
    }
    return true;
}

QPoint buttonCentre(const QImage &window)
{
    return {window.width() / 4, window.height() - 14 * qMax(1, window.height() / 118)};
}

bool hueNear(const QColor &actual, const QColor &expected)
{
    return actual.saturation() > 80 && qAbs(actual.hsvHue() - expected.hsvHue()) < 12;
}

int caretAllowance(const QImage &window)
{
    // The caret covers about this many pixels of a picture of the window at 96 dpi.
    constexpr int caretPixels = 32;
    return 2 * caretPixels * qMax(1, window.width() / 281) * qMax(1, window.height() / 118);
}

QImage settledPicture(const std::function<QImage()> &take)
{
    QImage picture;
    QImage previous;
    // Where a picture takes long, as through KWin's Xwayland on a loaded machine, two in a
    // row often fall either side of the minutes box's caret blinking: that much may differ.
    const auto settledFrom = [](const QImage &a, const QImage &b) {
        return a == b ||
               (a.size() == b.size() && compare(a, b, a.rect()).strayPixels <= caretAllowance(a));
    };
    const bool settled = QTest::qWaitFor(
        [&] {
            previous = picture;
            picture = take();
            return !picture.isNull() && picture.pixelColor(2, 2) == QColor(0x40, 0x40, 0x40) &&
                   !previous.isNull() && settledFrom(picture, previous);
        },
        15000);
    return settled ? picture : QImage();
}
