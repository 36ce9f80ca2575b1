// The yardstick for the clock's process figures: the smallest Qt Widgets program that
// shows a window of the clock's size, and nothing else.
//
//   empty_window            the window alone
//   empty_window --tick     woken once a second by a timer that does nothing
//   empty_window --tick-x   woken once a second to send the X server one small fill
//
// The two ticking forms are the floor under any Qt clock's CPU time: the event loop's
// wake-up, and that wake-up with the least a second's change can send to the screen.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <xcb/xcb.h>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool tick = argc > 1 && (std::strcmp(argv[1], "--tick") == 0 || std::strcmp(argv[1], "--tick-x") == 0);
    const bool draw = argc > 1 && std::strcmp(argv[1], "--tick-x") == 0;
    QWidget window;
    window.setWindowTitle(QStringLiteral("EmptyWindow"));
    // Side by side with the plain window, each where the screen shows it.
    window.setGeometry(draw ? 840 : tick ? 570 : 300, 300, 246, 225);
    window.show();

    // The connection and the graphics context are made once, so each second costs the
    // fill and its flush alone.
    xcb_connection_t* connection = nullptr;
    const auto target = xcb_window_t(window.winId());
    xcb_gcontext_t gc = 0;
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>(); draw && x11) {
        connection = x11->connection();
        gc = xcb_generate_id(connection);
        xcb_create_gc(connection, gc, target, 0, nullptr);
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int second = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!connection)
            return;
        // A one-pixel line across the window, a little further each second.
        second = (second + 1) % 200;
        const xcb_rectangle_t line{int16_t(20 + second), 20, 1, 100};
        xcb_poly_fill_rectangle(connection, target, gc, 1, &line);
        xcb_flush(connection);
    });
    if (tick)
        timer.start(1000);
    return QApplication::exec();
}
