#ifndef NOCTURO_TESTS_XSERVER_H
#define NOCTURO_TESTS_XSERVER_H

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private Xvfb server for one test, at a given resolution, and what a user does to a
// window on it.
class XServer
{
public:
    XServer() = default;
    ~XServer();

    // The screen is square and 254 mm wide, so the server reports exactly this dpi, and
    // its resources say the same.
    bool start(int dpi = 96);
    QString display() const { return name; }
    // What a program is given to show its windows here.
    QProcessEnvironment session() const;

    // The id of the mapped window of that title, with the keyboard focus; empty if no
    // such window comes.
    QString waitForWindow(const QString &title);
    bool xdotool(const QStringList &arguments) const;
    // Asks the window to close, as its title-bar button does.
    bool close(const QString &window) const;
    // The sizes of the window's icons, as "16x16", and its class's name and class.
    QStringList iconSizes(const QString &window) const
    {
        return property(QStringLiteral("icons"), window);
    }
    QStringList windowClass(const QString &window) const
    {
        return property(QStringLiteral("class"), window);
    }
    // What the window shows once it is painted and two pictures in a row agree.
    QImage grab(const QString &window) const;

private:
    QStringList property(const QString &command, const QString &window) const;
    bool run(const QString &program, const QStringList &arguments,
             QByteArray *output = nullptr) const;

    QProcess server;
    QString name;
    QTemporaryDir scratch;
};

#endif // NOCTURO_TESTS_XSERVER_H
