#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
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
