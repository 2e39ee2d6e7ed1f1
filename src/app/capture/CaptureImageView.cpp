/*
 * Shows one still picture fitted to the widget and lets the user drag out a selection in picture
 * pixels. A press records the anchor. Moves past the start-drag distance call selectionRect with
 * the set aspect, and the release ends the drag. paintEvent maps the stored selection back to the
 * view each time, so resizing keeps it over the same part of the picture. setSelection is the
 * single place the selection changes.
 */
#include "app/capture/CaptureImageView.h"

#include "app/capture/CaptureGeometry.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

CaptureImageView::CaptureImageView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The margin around the fitted picture is filled automatically with the palette's button
    // colour.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setCursor(Qt::CrossCursor);
}

void CaptureImageView::setPicture(const QImage& picture)
{
    m_picture = picture;
    // The drag state is reset, so a move left over from a press on the old picture cannot select
    // on the new one.
    m_pressed = m_dragging = false;
    setSelection({});
    update();
}

QImage CaptureImageView::croppedPicture() const
{
    if (!hasSelection())
        return {};
    // The selection is already in picture pixels, so copy cuts it directly.
    return m_picture.copy(m_selection);
}

QRectF CaptureImageView::pictureRect() const
{
    return fittedPictureRect(m_picture.size(), size());
}

void CaptureImageView::setSelection(const QRect& selection)
{
    // Emits selectionChanged only on a real change.
    if (selection == m_selection)
        return;
    m_selection = selection;
    update();
    emit selectionChanged(m_selection);
}

void CaptureImageView::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF drawn = pictureRect();
    p.drawImage(drawn, m_picture);
    if (!hasSelection())
        return;
    const QRectF sel = pictureToView(m_selection, m_picture.size(), size());
    // Dim what the crop leaves out, so the face in the box stands out.
    QPainterPath outside;
    // With QPainterPath's default odd-even fill, the area covered by both rectangles is left out,
    // so only the ring outside the selection is dimmed.
    outside.addRect(drawn);
    outside.addRect(sel);
    p.fillPath(outside, QColor(0, 0, 0, 90));
    p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    // The −1 adjustment keeps the 1-pixel frame inside the selection. A black dashed line over a
    // white solid one shows on both light and dark pictures.
    p.drawRect(sel.adjusted(0, 0, -1, -1));
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawRect(sel.adjusted(0, 0, -1, -1));
}

void CaptureImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_picture.isNull())
        return;
    m_pressed = true;
    m_dragging = false;
    // The view position is kept for the drag threshold; the anchor is kept in picture coordinates
    // for selectionRect.
    m_pressViewPos = event->position().toPoint();
    m_anchor = viewToPicture(event->position(), m_picture.size(), size());
}

void CaptureImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    // A click (as the first of a double-click) must not replace the selection.
    if (!m_dragging
        && (event->position().toPoint() - m_pressViewPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Once a drag has begun, the threshold is no longer checked.
    m_dragging = true;
    const QPoint current = viewToPicture(event->position(), m_picture.size(), size());
    // Always the photo's proportion: the crop is scaled to the photo layer, so
    // any other shape would come out distorted.
    setSelection(selectionRect(m_anchor, current, m_picture.size(), m_aspect));
}

void CaptureImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = m_dragging = false;
}

void CaptureImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The double-click's own press only re-anchors; without a move past the threshold the
    // selection stays.
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}
