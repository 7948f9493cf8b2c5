/*
 * A countdown window: a click on the button sets the seconds, each timer tick shows and lowers
 * them, and the tick at zero queues the power-off, which another click can still cancel.
 */
#ifndef NOCTURO_MAINWINDOW_H
#define NOCTURO_MAINWINDOW_H

#include <QByteArray>
#include <QMainWindow>
#include <QStateMachine>
#include <QTimer>

QT_BEGIN_NAMESPACE
class QSettings;
namespace Ui {
class MainWindow;
}
QT_END_NAMESPACE

class TestCountdown;

namespace nocturo {

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void on_btn_startstop_clicked();
    void updateTime();

private:
    void applyStyleSheet();
    void powerOffAtZero();

    // Reads whether the countdown timer is armed, which no widget shows.
    friend class ::TestCountdown;

    Ui::MainWindow *ui = nullptr;
    QSettings *settings = nullptr;
    QStateMachine runMachine;
    QByteArray styleSheetText;
    QTimer tickTimer;
    // What the next tick will show: 60 shows 0:01:00 and leaves 59. A stop sets -1.
    int remainingSeconds = -1;
    // Set by the zero tick, cleared by a stop or just before the call.
    bool powerOffPending = false;
};

} // namespace nocturo

#endif // NOCTURO_MAINWINDOW_H
