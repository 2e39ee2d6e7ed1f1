#pragma once

#include <QObject>
#include <QPoint>

#include <optional>

class QAction;
class QComboBox;
class QMenu;
class DesignDocument;
class DesignZone;
class StringTable;

/// The design's zoom (25 % to 800 %) and the View menu: Ctrl+wheel zooms
/// around the mouse, Ctrl+= / Ctrl+- step, Ctrl+0 is 100 %, Ctrl+9 fits the
/// badge in the zone; a box in the status bar shows and takes the value. The
/// rulers keep counting design pixels. Snapping is switched here too and
/// remembered in the settings. The window puts the menu in its menu bar and
/// the box in its status bar.
class ViewZoom : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinPercent = 25;
    static constexpr int kMaxPercent = 800;

    ViewZoom(DesignZone& zone, DesignDocument& doc, StringTable& strings);
    void retranslate();

    int percent() const { return m_percent; }
    /// Zooms keeping the design point under `anchor` (a point of the design
    /// view) where it is on the screen; without one, the zone's centre.
    void setPercent(int percent, std::optional<QPoint> anchor = std::nullopt);
    void zoomIn(std::optional<QPoint> anchor = std::nullopt);
    void zoomOut(std::optional<QPoint> anchor = std::nullopt);
    /// The largest zoom at which the whole badge shows in the zone.
    void fit();
    /// That zoom in percent; 0 without a design or before the zone is laid out.
    int fitPercent() const;
    void setSnapping(bool on);

    QComboBox* box() const { return m_box; }
    QMenu* menu() const { return m_menu; }

private:
    void takeTyped();
    void showPercent();
    void followDesign();

    DesignZone& m_zone;
    DesignDocument& m_doc;
    StringTable& m_strings;
    int m_percent = 100;
    QComboBox* m_box = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_in = nullptr;
    QAction* m_out = nullptr;
    QAction* m_actual = nullptr;
    QAction* m_fit = nullptr;
    QAction* m_snap = nullptr;
};
