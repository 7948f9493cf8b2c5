#ifndef NOCTURO_TESTS_XSERVER_H
#define NOCTURO_TESTS_XSERVER_H

#include "desktopsession.h"

#include <QProcess>
#include <QTemporaryDir>

// A private Xvfb server, with no window manager, at a given resolution.
class XServer : public DesktopSession
{
public:
    XServer() = default;
    ~XServer() override;

    QString name() const override { return QStringLiteral("Xvfb"); }
    bool start() override { return start(96); }
    // The screen is square and 254 mm wide, so the server reports exactly this dpi, and
    // its resources say the same.
    bool start(int dpi);
    QString display() const { return displayName; }
    QProcessEnvironment environment(Platform platform = Platform::Default) const override;

    // Given the focus, as a window manager gives it to a new window.
    WindowState waitForWindow() override;
    WindowState window() override;
    bool keys(const QStringList &keys) override;
    bool click(const QPoint &point, int count = 1) override;
    QImage grab() override;
    bool close() override;

private:
    bool xdotool(const QStringList &arguments) const;
    QProcessEnvironment x11() const;
    bool run(const QString &program, const QStringList &arguments,
             QByteArray *output = nullptr) const;

    QProcess server;
    QString displayName;
    QString id;
    QTemporaryDir scratch;
};

#endif // NOCTURO_TESTS_XSERVER_H
