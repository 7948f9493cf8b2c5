#ifndef NOCTURO_TESTS_PICTURE_H
#define NOCTURO_TESTS_PICTURE_H

#include <QColor>
#include <QImage>

#include <functional>

// Mean difference per channel, and the pixels that differ plainly.
struct Difference
{
    double mean = 0;
    int strayPixels = 0;
};

Difference compare(const QImage &a, const QImage &b, const QRect &area);
// Whether two pictures of the window are the same to the eye: the suite's tolerance. How
// they differ is told, unless asked for quiet, as while waiting for a change.
enum Report { Tell, Quiet };
bool looksAlike(const QImage &a, const QImage &b, Report report = Tell);
bool looksAlike(const QImage &a, const QImage &b, const QRect &area, Report report = Tell);

// The button's state colours, and where the button shows them in a picture of the window.
const QColor startGreen(0x24, 0xe8, 0x95);
const QColor stopRed(0xd6, 0x34, 0x29);
QPoint buttonCentre(const QImage &window);
// A colour of about that hue, plainly coloured: the base style shades the button.
bool hueNear(const QColor &actual, const QColor &expected);

// How many pixels two pictures of the window may differ by for the minutes box's caret
// alone, which blinks every half second: shown in one and not in the other, at the
// picture's scale.
int caretAllowance(const QImage &window);

// What a window shows once it is painted (its corner is the window's grey) and two
// pictures in a row agree, but for the caret; null if that does not come. take() takes one
// picture.
QImage settledPicture(const std::function<QImage()> &take);

#endif // NOCTURO_TESTS_PICTURE_H
