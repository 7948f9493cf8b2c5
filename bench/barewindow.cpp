// The least a Qt Widgets window costs: one label and one button, nothing else.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("--:--:--")));
    layout->addWidget(new QPushButton(QStringLiteral("Start")));
    window.show();
    return app.exec();
}
