#pragma once
// A mouse event as the window system delivers it, sent straight to a widget: with the
// global position given, or with the local one mapped to the screen.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

inline void Send(QWidget* to, QEvent::Type type, Qt::MouseButton button, QPoint local, QPoint global,
                 Qt::MouseButtons held)
{
    QMouseEvent e(type, local, global, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &e);
}

inline void Send(QWidget* to, QEvent::Type type, Qt::MouseButton button, QPoint local, Qt::MouseButtons held)
{
    Send(to, type, button, local, to->mapToGlobal(local), held);
}
