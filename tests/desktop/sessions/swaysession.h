#ifndef NOCTURO_TESTS_SWAYSESSION_H
#define NOCTURO_TESTS_SWAYSESSION_H

#include "desktopsession.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

// sway, headless, with no output but its own headless one, no Xwayland and no borders, so
// that a window's rectangle is what it draws. sway refuses to run as root, so under root
// it runs as nobody, in a runtime directory of nobody's; clients running as root still
// connect.
class SwaySession : public DesktopSession
{
public:
    SwaySession() = default;
    ~SwaySession() override;

    QString name() const override { return QStringLiteral("sway"); }
    bool start() override;
    // As a desktop session does, Qt 6 is left to pick Wayland by itself, and Qt 5 is told to.
    QProcessEnvironment environment(Platform platform = Platform::Default) const override;
    bool setScale(int scale);

    WindowState window() override;
    bool keys(const QStringList &keys) override;
    // Headless, sway has no pointer, and no tool in Debian adds a virtual one.
    bool hasPointer() const override { return false; }
    bool click(const QPoint &, int) override { return false; }
    QImage grab() override;
    bool close() override;

    // Types with wtype's own arguments, as -P and -p to hold a key.
    bool wtype(const QStringList &arguments);
    // The window as sway reports it: "shell", "type" and the rest.
    QJsonObject node();

private:
    bool run(const QString &program, const QStringList &arguments,
             QByteArray *output = nullptr) const;

    QTemporaryDir runtime;
    QProcess compositor;
    QProcess keyboard;
    QString waylandSocket;
    QString ipcSocket;
    int scale = 1;
};

#endif // NOCTURO_TESTS_SWAYSESSION_H
