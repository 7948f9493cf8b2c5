#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quenlark"));
    QApplication::setOrganizationDomain(QStringLiteral("quenlark.org"));
    QApplication::setApplicationName(QStringLiteral("Vespareen"));

    nocturo::MainWindow window;
    window.show();
    return app.exec();
}
