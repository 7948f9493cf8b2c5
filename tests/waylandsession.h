#ifndef NOCTURO_TESTS_WAYLANDSESSION_H
#define NOCTURO_TESTS_WAYLANDSESSION_H

#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

// A private Wayland session for one test: sway, headless, with no output but its own
// headless one and no Xwayland, and what a user does to a window in it. sway refuses to
// run as root, so under root it runs as nobody, in a runtime directory of nobody's;
// clients running as root still connect.
class WaylandSession
{
public:
    WaylandSession() = default;
    ~WaylandSession();

    bool start();
    // What a program is given to show its windows here: as a desktop session does, Qt 6
    // is left to pick Wayland by itself, and Qt 5 is told to.
    QProcessEnvironment session() const;
    bool setScale(int scale);

    // The window with that app_id as sway reports it, once it is mapped; empty if none
    // comes. Its "rect" is where it is on the output, in logical pixels.
    QJsonObject waitForWindow(const QString &appId);
    // Whether sway still has such a window.
    bool hasWindow(const QString &appId);
    // Types into the focused window with wtype.
    bool type(const QStringList &arguments);
    // Asks the window to close, as its close button does.
    bool close(const QString &appId);
    // What the window shows once it is painted and two pictures in a row agree, taken at
    // the output's own scale.
    QImage grab(const QJsonObject &window, int scale);

private:
    bool run(const QString &program, const QStringList &arguments,
             QByteArray *output = nullptr) const;
    QJsonObject findWindow(const QString &appId);

    QTemporaryDir runtime;
    QProcess compositor;
    QProcess keyboard;
    QString waylandSocket;
    QString ipcSocket;
};

#endif // NOCTURO_TESTS_WAYLANDSESSION_H
