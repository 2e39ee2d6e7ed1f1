#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

/// The still picture of the capture window: shrunk to fit when larger than
/// the view, and a rectangle drawn with the mouse as its only interaction.
/// The selection is kept in the picture's own pixels and always in the given
/// proportion (the photo layer's 4 : 3), so the photo is never distorted.
class CaptureImageView : public QWidget {
    Q_OBJECT
public:
    explicit CaptureImageView(QWidget* parent = nullptr);

    /// Shows a new picture; the selection goes.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

    bool hasSelection() const { return !m_selection.isEmpty(); }
    /// The selection in picture pixels; empty when there is none.
    QRect selection() const { return m_selection; }
    /// The picture cut to the selection; null without one.
    QImage croppedPicture() const;

    /// The proportion every selection keeps (width : height).
    void setAspect(QSize aspect) { m_aspect = aspect; }

    /// Where the picture is drawn in the view.
    QRectF pictureRect() const;

signals:
    void selectionChanged(const QRect& selection);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setSelection(const QRect& selection);

    QImage m_picture;
    QRect m_selection;
    QSize m_aspect{4, 3};
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressViewPos;
    QPoint m_anchor;  // picture edge coordinate where the drag began
};
