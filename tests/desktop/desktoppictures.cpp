// desktoppictures: takes pictures of the real program in its frame under the desktops'
// own compositors, for the README: desktoppictures DIR writes DIR/screenshot-gnome.png and
// DIR/screenshot-plasma.png. Run by scripts/screenshots-desktops, with what the tests run
// with: the fake power commands alone on PATH, and no system bus to power off through.

#include "desktopsession.h"
#include "program.h"
#include "sandbox.h"
#include "systembus.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: desktoppictures DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    int failures = 0;
    for (const auto &[name, file] : {std::pair{QStringLiteral("gnome-shell"), "gnome"},
                                     std::pair{QStringLiteral("KWin"), "plasma"}}) {
        const QString picture = dir.filePath(QStringLiteral("screenshot-%1.png").arg(file));
        const std::unique_ptr<DesktopSession> session = DesktopSession::create(name);
        Sandbox sandbox;
        // The countdown never reaches zero here, and logind is never asked.
        SystemBus none;
        Program program;
        const auto step = [&](const char *what, bool done) {
            if (!done) {
                std::fprintf(stderr, "%s: %s failed\n", qPrintable(name), what);
            }
            return done;
        };
        const bool taken =
            session && step("starting the session", session->start()) &&
            step("starting the program",
                 none.start(SystemBus::Contents::NoBus) &&
                     program.start(sandbox, none, session->environment())) &&
            step("waiting for its window", session->waitForWindow().geometry.isValid()) &&
            step("typing", session->keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}) &&
                               session->type(QStringLiteral("30")) && !session->grab().isNull()) &&
            step("taking the picture", session->grabFramed().save(picture)) &&
            step("closing the window", session->close() && program.exitedCleanly());
        std::printf("%s: %s\n", qPrintable(picture), taken ? "taken" : "FAILED");
        failures += taken ? 0 : 1;
    }
    return failures;
}
