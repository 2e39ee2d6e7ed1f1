#pragma once

#include "app/DesignRulers.h"

#include <QWidget>

class DesignDocument;
class DesignRulerCorner;
class DesignView;
class QScrollArea;
class StringTable;
class ViewZoom;

/// The middle of the window: the rulers, the scroll box, the work area (the
/// design with a white margin), the design view with its edge frame, and the
/// zoom. It keeps the rulers' geometry (where the design's first pixel is in
/// the scroll box, the tick spacing) to itself, re-centres the work area when
/// the box or the zoom changes, and takes the mouse beside the design: the grey
/// zone and the white margin act as the design around the badge (a press there
/// starts a rubber band or takes a grip past the edge; Ctrl+wheel zooms).
class DesignZone : public QWidget {
    Q_OBJECT
public:
    DesignZone(DesignDocument& doc, StringTable& strings, QWidget* parent = nullptr);
    ~DesignZone() override;

    DesignView& view() const { return *m_view; }
    ViewZoom& zoom() const { return *m_zoom; }
    /// The scroll box the work area sits in (the zoom keeps a point under the mouse).
    QScrollArea& scrollBox() const { return *m_scroll; }

    /// Shows the rulers and the work area for the design now in the document
    /// (after New or Open), centred in the box and zoomed to fit (at most 100 %).
    void showDesign();
    /// The view changed size (a zoom): the work area follows, re-centred, and
    /// the rulers space their ticks for the new zoom.
    void followView();
    /// Accessible names and the zoom's texts from the string table.
    void retranslate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void layoutWorkArea(int left, int top);
    void centreWorkArea();
    RulerGeometry rulerGeometry(Qt::Orientation along) const;

    DesignDocument& m_doc;
    StringTable& m_strings;
    QWidget* m_top = nullptr;
    QWidget* m_left = nullptr;
    DesignRulerCorner* m_corner = nullptr;
    DesignRuler* m_hRuler = nullptr;
    DesignRuler* m_vRuler = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_canvas = nullptr; // the scroll box's content: work area plus margins
    QWidget* m_workArea = nullptr;
    DesignView* m_view = nullptr;
    ViewZoom* m_zoom = nullptr;

    // The rulers' geometry: the design's origin in the scroll box's unscrolled
    // coordinates, screen pixels between ticks and the number multiplier.
    int m_startX = 0;
    int m_startY = 0;
    double m_advance = 5.0;
    int m_scaleFactor = 1;
    static constexpr int kWorkBorder = 16;
};
