#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Widgets paint in software, yet loading the X11 GL integration doubles start-up time
    // and triples memory; a choice made in the environment still wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quenlark"));
    QApplication::setOrganizationDomain(QStringLiteral("quenlark.org"));
    QApplication::setApplicationName(QStringLiteral("Vespareen"));
    // Lets task bars match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quenlark.nocturo"));

    nocturo::MainWindow window;
    window.show();
    return app.exec();
}
