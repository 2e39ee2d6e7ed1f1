#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

/// Draws a thin frame around the design view on the work area that holds it,
/// so that the badge's edge shows on the white margin around a white design.
/// The frame lies in the margin, never over the design's pixels.
class DesignEdgeFrame : public QObject {
    Q_OBJECT
public:
    /// Paints on `area` around `view` (a child of `area`); owned by `area`.
    DesignEdgeFrame(QWidget* area, QWidget* view);

    /// The frame's colour.
    static constexpr unsigned kColor = 0xFF808080;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_area;
    QPointer<QWidget> m_view;
};
