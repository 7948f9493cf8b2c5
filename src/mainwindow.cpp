#include "mainwindow.h"
#include "poweroff.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSettings>
#include <QState>

#include <utility>

namespace {

QString twoDigits(int value)
{
    QString text = QString::number(value);
    if (text.size() == 1) {
        text.prepend(QLatin1Char('0'));
    }
    return text;
}

} // namespace

namespace nocturo {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    setFixedSize(size());
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

    settings = new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quenlark"),
                             QStringLiteral("nocturo"));
    restoreGeometry(settings->value(QStringLiteral("geometry"), saveGeometry()).toByteArray());
    // Moving explicitly keeps the window manager from placing the window by its own rule.
    move(settings->value(QStringLiteral("pos"), pos()).toPoint());

    QFile styleFile(QStringLiteral(":style.css"));
    if (styleFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        styleSheetText = styleFile.readAll();
    }
    applyStyleSheet();

    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);

    ui->cb_timers->setValidator(new QIntValidator(0, 99999, this));
#if QT_CONFIG(completer)
    // A toolkit built without completion completes nothing to begin with.
    ui->cb_timers->setCompleter(nullptr);
#endif
    ui->cb_timers->lineEdit()->setAlignment(Qt::AlignRight);
    ui->cb_timers->addItems({QStringLiteral("0"), QStringLiteral("11"), QStringLiteral("22"),
                             QStringLiteral("30"), QStringLiteral("45"), QStringLiteral("60"),
                             QStringLiteral("90"), QStringLiteral("120"), QStringLiteral("240")});
    ui->cb_timers->installEventFilter(this);

    // setupUi connected the click handler by name already, so for every click it runs
    // before these transitions and still sees the state the click leaves.
    auto *running = new QState;
    running->assignProperty(ui->btn_startstop, "on", false);
    running->assignProperty(ui->lbl_timer, "on", false);
    running->assignProperty(ui->btn_startstop, "text",
                            QCoreApplication::translate("MainWindow", "Stop"));
    auto *idle = new QState;
    idle->assignProperty(ui->btn_startstop, "on", true);
    idle->assignProperty(ui->lbl_timer, "on", true);
    idle->assignProperty(ui->btn_startstop, "text",
                         QCoreApplication::translate("MainWindow", "Start"));
    running->addTransition(ui->btn_startstop, SIGNAL(clicked()), idle);
    idle->addTransition(ui->btn_startstop, SIGNAL(clicked()), running);
    runMachine.addState(running);
    runMachine.addState(idle);
    runMachine.setInitialState(idle);
    runMachine.start();

    connect(&tickTimer, &QTimer::timeout, this, &MainWindow::updateTime);
}

MainWindow::~MainWindow()
{
    delete ui;
    delete settings;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        ui->btn_startstop->click();
        event->accept();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent *event)
{
    // A title bar that the toolkit draws itself (GNOME's Wayland) offers to maximize even a
    // fixed-size window, and the compositor then moves it to the corner: it goes back.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
        setWindowState(windowState() & ~Qt::WindowMaximized);
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ui->btn_startstop->click();
        event->accept();
    }
}

void MainWindow::on_btn_startstop_clicked()
{
    if (ui->btn_startstop->property("on").toBool()) {
        // The validator accepts the locale's group separators, so parse as it does.
        const int minutes =
            ui->cb_timers->validator()->locale().toInt(ui->cb_timers->currentText());
        remainingSeconds = minutes * 60;
        updateTime();
        // A countdown from 0 is over after that first tick; arming the timer would repeat it.
        if (remainingSeconds > 0) {
            tickTimer.start(1000);
        }
        ui->stackedWidget->setCurrentIndex(1);
        ui->btn_startstop->setFocus(Qt::OtherFocusReason);
    } else {
        remainingSeconds = -1;
        tickTimer.stop();
        powerOffPending = false;
        ui->lbl_timer->setText(QStringLiteral("--:--:--"));
        ui->stackedWidget->setCurrentIndex(0);
        ui->cb_timers->setFocus(Qt::OtherFocusReason);
    }
    // Setting the sheet re-matches the rules now, while "on" still holds the value from
    // before the click; the state machine assigns the new value only after this returns.
    applyStyleSheet();
}

void MainWindow::updateTime()
{
    if (remainingSeconds != 0) {
        const int hours = remainingSeconds / 3600;
        const int minutes = remainingSeconds / 60 - hours * 60;
        const int seconds = remainingSeconds % 60;
        ui->lbl_timer->setText(QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) +
                               QLatin1Char(':') + twoDigits(seconds));
        --remainingSeconds;
    } else {
        ui->lbl_timer->setText(QStringLiteral("0:00:00"));
        tickTimer.stop();
        // A zero reached inside the click that started from 0 comes before that click has
        // switched the page and the colours: the call waits until it has.
        powerOffPending = true;
        QMetaObject::invokeMethod(this, &MainWindow::powerOffAtZero, Qt::QueuedConnection);
    }
}

void MainWindow::powerOffAtZero()
{
    if (!powerOffPending) {
        return;
    }
    // The call blocks the window, maybe for as long as a password prompt is up: it shows
    // zero meanwhile. A Wayland client hands the window system its new frame only from
    // the event loop, so that runs once, without input.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // A stop since the zero tick cancels it; a second zero tick makes no second call.
    if (!std::exchange(powerOffPending, false)) {
        return;
    }
    powerOff();
}

void MainWindow::applyStyleSheet()
{
    // Taken as C text, so the sheet ends at a stray zero byte.
    setStyleSheet(QString::fromUtf8(styleSheetText.constData()));
}

} // namespace nocturo
