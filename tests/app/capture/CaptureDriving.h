#pragma once

// Driving the capture window's still picture with the mouse, as a hand does.
#include "app/capture/CaptureImageView.h"

#include <QApplication>
#include <QMouseEvent>

inline void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

/// A mouse drag on a widget, in steps.
inline void drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    for (int step = 1; step <= 4; ++step)
        sendMouse(w, QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton, modifiers);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

/// The view point where a picture edge coordinate is drawn.
inline QPoint viewPointOf(const CaptureImageView* view, QPoint picturePoint)
{
    const QRectF drawn = view->pictureRect();
    const double scale = drawn.width() / view->picture().width();
    return (drawn.topLeft() + QPointF(picturePoint) * scale).toPoint();
}
