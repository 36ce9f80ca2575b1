// The yardstick for the clock's process figures: the smallest Qt Widgets program that
// shows a window of the clock's size, and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("EmptyWindow"));
    window.setGeometry(300, 300, 246, 225);
    window.show();
    return QApplication::exec();
}
