/*
 * Checks what the window looks like by painting it into images and reading single pixels, then
 * comparing them with fixed colours. Flat areas are compared channel by channel with near(), the
 * button's fill by hue with sameHue(), and describe() words the failure. colourAt() takes the
 * pixel, at points that leftEdge() and inside() place on the border or the fill. The style comes
 * from a resource bundle that withoutBundle() unloads and cleanup() registers again. The last test
 * reads image files directly, without using the window.
 */
#include "sandbox.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

const QColor grey(0x40, 0x40, 0x40);
const QColor green(0x24, 0xe8, 0x95);
const QColor white(0xed, 0xf2, 0xf4);
const QColor red(0xd6, 0x34, 0x29);

bool near(const QColor &actual, const QColor &expected)
{
    // Allowed per channel: grey, 64 in each, passes from 56 to 72. Alpha is not compared.
    constexpr int tolerance = 8;
    return qAbs(actual.red() - expected.red()) <= tolerance &&
           qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance;
}

// The native button bevel shades the style sheet's colour; its hue stays.
bool sameHue(const QColor &actual, const QColor &expected)
{
    // Hue is a circle of 360 degrees: 355 and 5 differ by 350, but the shorter way round is 10,
    // which passes. A colourless pixel has hue -1, close to red's, so the saturation limit is what
    // keeps greys from passing as red.
    const int difference = qAbs(actual.hsvHue() - expected.hsvHue());
    return qMin(difference, 360 - difference) <= 12 && actual.hsvSaturation() >= 80;
}

QByteArray describe(const QColor &actual, const QColor &expected)
{
    return (actual.name() + QStringLiteral(" where ") + expected.name() +
            QStringLiteral(" was expected"))
        .toLatin1();
}

// The colour of one pixel of a widget, as the window shows it; a widget on a hidden
// page is painted alone.
QColor colourAt(QWidget *widget, const QPoint &point)
{
    if (!widget->isVisible()) {
        return widget->grab().toImage().pixelColor(point);
    }
    QWidget *window = widget->window();
    // Painting the whole window includes what shows through the widget from behind, so the point
    // must be mapped from the widget's coordinates to the window's.
    return window->grab().toImage().pixelColor(widget->mapTo(window, point));
}

// Column 0 lies on the border, and half the height keeps clear of the corners.
QPoint leftEdge(const QWidget *widget)
{
    return {0, widget->height() / 2};
}

// Inside the widget, off its border and clear of its centred text.
QPoint inside(const QWidget *widget)
{
    return {6, widget->height() / 2};
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowBackground();
    void runState_data();
    void runState();
    void hoverBorderKeepsStateColour();
    void arrowImage();
    void withoutBundle();
    void images_data();
    void images();

private:
    // Outlives the fixture below, since members are destroyed in reverse order.
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<WindowFixture> fixture;
};

void TestLook::initTestCase()
{
    // A display with fewer bits rounds the channels and would use up the tolerance of near().
    // Skipping here skips all tests of the class.
    if (QGuiApplication::primaryScreen()->depth() < 24) {
        QSKIP("colours need a display with at least 24 bits");
    }
}

void TestLook::init()
{
    sandbox = std::make_unique<Sandbox>();
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->waitUntilIdle());
}

void TestLook::cleanup()
{
    fixture.reset();
    sandbox.reset();
    // Puts back what withoutBundle() takes out. Doing it here rather than at the end of that test
    // means a failed check there cannot strip the style from later tests.
    Q_INIT_RESOURCE(resources);
}

void TestLook::windowBackground()
{
    const QColor actual = colourAt(&fixture->window, {3, 3});
    QVERIFY2(near(actual, grey), describe(actual, grey));
}

void TestLook::runState_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QColor>("button");
    QTest::addColumn<QColor>("border");

    // An even number of clicks leaves the window idle and green, an odd one running and red. The
    // later rows catch a style that is applied once and not updated on the next change.
    QTest::newRow("green Start right after start-up") << 0 << green << green;
    QTest::newRow("red Stop and a red border while running") << 1 << red << red;
    QTest::newRow("green Start again after a stop") << 2 << green << green;
    QTest::newRow("red again on a second start") << 3 << red << red;
}

void TestLook::runState()
{
    QFETCH(int, clicks);
    QFETCH(QColor, button);
    QFETCH(QColor, border);

    // The box starts with 0, and a countdown from 0 would be over with the first click.
    fixture->combo->setCurrentText(QStringLiteral("30"));
    for (int i = 0; i < clicks; ++i) {
        fixture->button->click();
    }

    const QColor fill = colourAt(fixture->button, inside(fixture->button));
    QVERIFY2(sameHue(fill, button), describe(fill, button));
    const QColor frame = colourAt(fixture->display, leftEdge(fixture->display));
    QVERIFY2(near(frame, border), describe(frame, border));
    // While idle the display is on the hidden page and is painted alone, without the window behind
    // it, so the grey background can be expected only when it is visible.
    if (fixture->display->isVisible()) {
        const QColor behind = colourAt(fixture->display, inside(fixture->display));
        QVERIFY2(near(behind, grey), describe(behind, grey));
    }
}

void TestLook::hoverBorderKeepsStateColour()
{
    const QColor before = colourAt(fixture->button, leftEdge(fixture->button));
    // If the border were already white, the wait for white below would pass without any hover.
    QVERIFY2(!near(before, white), describe(before, green));

    QTest::mouseMove(fixture->button, fixture->button->rect().center());
    QTRY_VERIFY(fixture->button->underMouse());

    // As a pointer arrives: Windows sets the hover state on a move within the button.
    QTest::mouseMove(fixture->button, fixture->button->rect().center() + QPoint(4, 0));
    // The colour is read anew on each try, as the repaint follows the pointer with some delay.
    QTRY_VERIFY2(near(colourAt(fixture->button, leftEdge(fixture->button)), white),
                 describe(colourAt(fixture->button, leftEdge(fixture->button)), white));
    const QColor fill = colourAt(fixture->button, inside(fixture->button));
    QVERIFY2(sameHue(fill, green), describe(fill, green));
}

void TestLook::arrowImage()
{
    // The drop-down shows the black mouse between its chevrons, where a style's own
    // arrow is a small mark: the black rows span most of the box's height.
    const QImage box = fixture->combo->grab().toImage();
    // Start values that no pixel has confirmed: if no black one is found, bottom - top is negative
    // and the check fails. In a box 24 pixels high, rows 3 to 20 are searched, and black in rows 5
    // and 17 spans 12, just enough.
    int top = box.height();
    int bottom = -1;
    // Inside the box's frame.
    for (int y = 3; y < box.height() - 3; ++y) {
        for (int x = 3; x < box.width() - 3; ++x) {
            if (box.pixelColor(x, y).lightness() < 30) {
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    QVERIFY2(
        bottom - top >= box.height() / 2,
        qPrintable(
            QStringLiteral("black rows %1 to %2 of %3").arg(top).arg(bottom).arg(box.height())));
}

void TestLook::withoutBundle()
{
    // The old window goes before the bundle does, so that the one built next has never seen the
    // style sheet.
    fixture.reset();
    Q_CLEANUP_RESOURCE(resources);
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->waitUntilIdle());

    QVERIFY(fixture->window.styleSheet().isEmpty());
    const QColor fill = colourAt(fixture->button, inside(fixture->button));
    // The light grey merely fills the message; the check itself asks for any fill that is not
    // green.
    QVERIFY2(!sameHue(fill, green), describe(fill, QColor(Qt::lightGray)));

    // The countdown must work without its style: 60 - 3 leaves 57 seconds.
    fixture->start(QStringLiteral("1"));
    fixture->tick(3);
    QCOMPARE(fixture->display->text(), QStringLiteral("0:00:57"));
    QVERIFY(fixture->window.styleSheet().isEmpty());
    fixture->button->click();
    QVERIFY(fixture->isIdle());
    QCOMPARE(fixture->inconsistency(), QString());
}

void TestLook::images_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::addColumn<QColor>("centre");

    // An invalid colour as the centre stands for an image whose opaque pixels are all black; a
    // valid one selects the checks for disc and symbol instead.
    QTest::newRow("the arrow image in the bundle") << ":/mwicon.png" << 512 << QColor();
    QTest::newRow("the program icon")
        << NOCTURO_ICON_DIR "/nocturo-256.png" << 256 << QColor(0xd6, 0x34, 0x29);
}

void TestLook::images()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QFETCH(QColor, centre);

    const QImage image(path);
    // An image that cannot be loaded is null and has no size, so a wrong path fails here, before
    // any pixel is read.
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(size - 1, size - 1).alpha(), 0);

    int opaque = 0;
    // Every fourth pixel in both directions: 128 * 128 = 16384 samples for the 512 pixel image
    // instead of 262144.
    for (int y = 0; y < size; y += 4) {
        for (int x = 0; x < size; x += 4) {
            const QColor pixel = image.pixelColor(x, y);
            // Half-transparent pixels, such as smoothed edges, are left out, since their colour
            // need not match.
            if (pixel.alpha() == 255) {
                ++opaque;
                if (!centre.isValid()) {
                    QVERIFY2(near(pixel, Qt::black), describe(pixel, Qt::black));
                }
            }
        }
    }
    // Without this an image with nothing opaque would pass, because the loop would have compared
    // nothing.
    QVERIFY(opaque > 0);
    if (centre.isValid()) {
        // Red disc, white ring: the disc shows just inside its rim, the symbol in the middle.
        const QColor rim = image.pixelColor(size / 2, size / 20);
        QVERIFY2(near(rim, centre), describe(rim, centre));
        // For 256 pixels the rim is read at (128, 12) and this bar at (128, 76), both on the
        // vertical centre line.
        const QColor bar = image.pixelColor(size / 2, size * 3 / 10);
        QVERIFY2(near(bar, white), describe(bar, white));
    }
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
