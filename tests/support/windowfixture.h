#ifndef NOCTURO_TESTS_WINDOWFIXTURE_H
#define NOCTURO_TESTS_WINDOWFIXTURE_H

#include "mainwindow.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

// The window shown, with its idle state entered, and handles on the widgets that tests drive.
class WindowFixture
{
public:
    WindowFixture();

    bool waitUntilIdle();
    void start(const QString &minutes);
    // One tick of the countdown, without waiting a second for it.
    void tick(int count = 1);

    bool isIdle() const;
    bool isRunning() const;
    // Empty while button text, page, focus and "on" agree on one state; else what disagrees.
    QString inconsistency() const;

    nocturo::MainWindow window;
    QComboBox *combo = nullptr;
    QPushButton *button = nullptr;
    QLabel *display = nullptr;
    QStackedWidget *pages = nullptr;
};

#endif // NOCTURO_TESTS_WINDOWFIXTURE_H
