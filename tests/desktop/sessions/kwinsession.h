#ifndef NOCTURO_TESTS_KWINSESSION_H
#define NOCTURO_TESTS_KWINSESSION_H

#include "compositor.h"

#include <QJsonObject>

// Plasma's compositor, KWin, on a virtual output with Xwayland, on a session bus and a
// system bus of its own. The test reads the window's state with KWin scripts, types and
// clicks through KWin's fake-input protocol, and takes pictures with its ScreenShot2 calls;
// KWin's permission checks are off, as only the test's own clients reach it.
class KWinSession : public Compositor
{
public:
    KWinSession() : Compositor(QStringLiteral("KDE")) {}
    ~KWinSession() override;

    QString name() const override { return QStringLiteral("KWin"); }
    bool start() override;
    bool drawsFrames() const override { return true; }
    // KWin's own shortcut for Maximize Window.
    QString maximizeKey() const override { return QStringLiteral("super+Page_Up"); }

    WindowState window() override;
    bool keys(const QStringList &keys) override;
    bool click(const QPoint &point, int count = 1) override;
    QString noPictures(bool x11) const override;
    QImage grab() override;
    QImage grabFramed() override;
    bool close() override;

private:
    // A picture of that area of the output, as it is now.
    QImage grabArea(const QRect &area);
    // Runs a KWin script with the program's window as w, if there is one: what it gives
    // to report(), as JSON.
    QJsonObject script(const QString &body);
    bool fakeInput(const QString &command);

    QProcess input;
    int scripts = 0;
    bool screenshots = false;
};

#endif // NOCTURO_TESTS_KWINSESSION_H
