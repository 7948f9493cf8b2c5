#ifndef NOCTURO_TESTS_XSERVER_H
#define NOCTURO_TESTS_XSERVER_H

#include <QProcess>
#include <QString>

// A private Xvfb server for one test, at a given resolution.
class XServer
{
public:
    XServer() = default;
    ~XServer();

    // The screen is square and 254 mm wide, so the server reports exactly this dpi, and
    // its resources say the same.
    bool start(int dpi = 96);
    QString display() const { return name; }

private:
    QProcess server;
    QString name;
};

#endif // NOCTURO_TESTS_XSERVER_H
