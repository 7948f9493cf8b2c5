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
    // A picture of that area of the output, as it is now.
    QImage grabArea(const QRect &area);
    // Runs JavaScript in the shell: its value, as JSON, or undefined on an error, which
    // lastError then tells.
    QJsonValue eval(const QString &code, int timeoutMs = -1);

    QString lastError;
};

#endif // NOCTURO_TESTS_GNOMESESSION_H
