/*
 * Checks the names that assistive technology gets for the window's controls, asking Qt's
 * accessibility layer instead of the widgets' own properties. Each data row gets a new sandbox and
 * window from init. The test starts a countdown if the row needs one, finds the control by object
 * name and looks for the expected name among those spokenNames gathers.
 */
#include "sandbox.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// What a screen reader announces a control by: its name, and on desktops where the toolkit
// names a combo box by its value, the caption it is labelled by.
QStringList spokenNames(QWidget *widget)
{
    // Without an interface the list is empty, so the caller's check fails instead of dereferencing
    // null.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible) {
        return {};
    }
    QStringList names{accessible->text(QAccessible::Name)};
    for (const auto &relation : accessible->relations(QAccessible::Label)) {
        names << relation.first->text(QAccessible::Name);
    }
    return names;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlNames_data();
    void controlNames();

private:
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<WindowFixture> fixture;
};

void TestAccessibility::init()
{
    sandbox = std::make_unique<Sandbox>();
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->waitUntilIdle());
}

void TestAccessibility::cleanup()
{
    // Reverse order of init: the window goes before the sandbox it was created in.
    fixture.reset();
    sandbox.reset();
}

void TestAccessibility::controlNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("name");

    QTest::newRow("the minutes box by its caption") << "cb_timers" << false << "minutes";
    QTest::newRow("the button by its text while idle") << "btn_startstop" << false << "Start";
    QTest::newRow("the button by its text while running") << "btn_startstop" << true << "Stop";
    // Thirty minutes read as 0:30:00, so this row holds only while the countdown still shows its
    // first value.
    QTest::newRow("the countdown by its text") << "lbl_timer" << true << "0:30:00";
}

void TestAccessibility::controlNames()
{
    QFETCH(QString, control);
    QFETCH(bool, running);
    QFETCH(QString, name);

    if (running) {
        fixture->start(QStringLiteral("30"));
    }
    auto *widget = fixture->window.findChild<QWidget *>(control);
    QVERIFY(widget);
    const QStringList names = spokenNames(widget);
    QVERIFY2(names.contains(name), qPrintable(names.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
