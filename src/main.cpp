#include "basestyle.h"
#include "mainwindow.h"
#include "platform.h"
#include "quickexit.h"
#include "windowicon.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QtPlugin>

// Reads the program's pictures without loading each image-format plugin of the system.
// Qt 6 imports it into each program that links it.
#if !defined(Q_OS_WIN) && QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
Q_IMPORT_PLUGIN(PngPlugin)
#endif

int main(int argc, char *argv[])
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Widgets paint in software, yet Qt 5 loads its X11 GL integration at start-up, which
    // doubles start-up time and triples memory; a choice made in the environment still wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    // Qt 6 scales by itself: the layout keeps its proportions on a 200 % desktop.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
#ifndef Q_OS_WIN
    const QByteArray platform =
        nocturo::preferredPlatform(QProcessEnvironment::systemEnvironment(), argc, argv);
    if (!platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform);
    }
#endif
    const bool styleChosen = nocturo::styleChosenOnCommandLine(argc, argv);
    QApplication app(argc, argv);
    if (!styleChosen) {
        nocturo::applyBaseStyle();
    }
    QApplication::setOrganizationName(QStringLiteral("Quenlark"));
    QApplication::setOrganizationDomain(QStringLiteral("quenlark.org"));
    QApplication::setApplicationName(QStringLiteral("Vespareen"));
    // Lets task bars match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quenlark.nocturo"));

    nocturo::MainWindow window;
    window.show();
    if (nocturo::showsWindowIcon(QGuiApplication::platformName())) {
        nocturo::setWindowIconOnceShown(&window);
    }
    const int status = app.exec();
    if (nocturo::endsWithoutTeardown(QGuiApplication::platformName())) {
        nocturo::quickExit(status);
    }
    return status;
}
