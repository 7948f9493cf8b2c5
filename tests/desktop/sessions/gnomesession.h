#ifndef NOCTURO_TESTS_GNOMESESSION_H
#define NOCTURO_TESTS_GNOMESESSION_H

#include "compositor.h"

#include <QJsonValue>

// GNOME's shell, headless on one virtual monitor, with Xwayland, on a session bus and a
// system bus of its own. Unsafe mode opens its Eval and screenshot calls to the test,
// which drives its window through virtual input devices in the shell itself.
class GnomeSession : public Compositor
{
public:
    GnomeSession() : Compositor(QStringLiteral("GNOME")) {}
    ~GnomeSession() override;

    QString name() const override { return QStringLiteral("gnome-shell"); }
    bool start() override;
    bool drawsFrames() const override { return true; }
    QString maximizeKey() const override { return QStringLiteral("super+Up"); }

    WindowState window() override;
    bool keys(const QStringList &keys) override;
    bool click(const QPoint &point, int count = 1) override;
    QImage grab() override;
    QImage grabFramed() override;
    bool close() override;

private:
    // gnome-shell 43 starts ibus-daemon itself where no systemd user unit runs it: as it
    // starts, and as Xwayland starts. It runs JavaScript in the child between the fork and
    // the exec, and under load that child was seen to wait for ever on a lock of GLib's
    // type system that another thread of the shell held at the fork; the shell, reading
    // from the child until it execs, then answers nothing more. Ending such a child lets
    // the shell go on as if ibus-daemon had started and ended. Tells whether there was one.
    bool endStuckFork();
    // A picture of that area of the output, as it is now.
    QImage grabArea(const QRect &area);
    // Runs JavaScript in the shell: its value, as JSON, or undefined on an error, which
    // lastError then tells.
    QJsonValue eval(const QString &code, int timeoutMs = -1);

    QString lastError;
};

#endif // NOCTURO_TESTS_GNOMESESSION_H
