#ifndef NOCTURO_TESTS_COMPOSITOR_H
#define NOCTURO_TESTS_COMPOSITOR_H

#include "desktopsession.h"
#include "systembus.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

// What a desktop's own compositor runs with in the tests: a runtime directory and home of
// its own, a system bus without logind, a session bus that the test reaches it on, and
// Xwayland, whose display it names.
class Compositor : public DesktopSession
{
public:
    ~Compositor() override;

    // What the desktop hands the programs of its session: both displays, and its name.
    QProcessEnvironment environment(Platform platform = Platform::Default) const override;

protected:
    // desktop: the session's XDG_CURRENT_DESKTOP.
    explicit Compositor(const QString &desktop) : desktop(desktop) {}

    // Starts the buses, then the compositor with its environment plus extra, its errors
    // going to log in the runtime directory.
    bool startCompositor(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &extra, const QString &log);
    // Once it has started: tells what it wrote, if it did not stay up.
    bool running(bool ready) const;
    // Tells X11 programs the desktop's scale as Xft.dpi, as the desktops' settings daemons
    // do, without which the toolkit guesses from a virtual output's made-up size.
    bool setXftDpi() const;
    // The window's state as the compositor's own code reported it, as JSON: x, y, width
    // and height, frame as [x, y, width, height], and focused, maximizable, resizable,
    // maximized, x11, appId and entry.
    static WindowState stateFrom(const QJsonObject &report);
    // The test's environment, on the compositor's Xwayland.
    QProcessEnvironment x11() const;

    QTemporaryDir runtime;
    QProcess compositor;
    QString busAddress;
    QString display;
    QString xauthority;

private:
    QString desktop;
    SystemBus systemBus;
    QProcess sessionBus;
    QString logFile;
};

#endif // NOCTURO_TESTS_COMPOSITOR_H
