#pragma once

#include "app/pages/LayerPage.h"
#include "app/pages/PanelControls.h"

#include <QStyle>

class DesignDocument;
class QLabel;
class QPainter;
class ShapeComboBox;

/// The Shape page: which shape, its border and fill.
class ShapePage : public LayerPage {
    Q_OBJECT
public:
    ShapePage(const DesignDocument& doc, const StringTable& strings, QWidget* parent);

    /// A shape's name in the user's language (empty for an unknown number).
    static QString shapeName(const StringTable& strings, int shape);

    void showLayer(const DesignLayer& layer, int index) override;
    std::optional<QString> writeLayer(DesignLayer& layer, int index) override;
    QList<QObject*> valueControls() const override;
    QList<QWidget*> tabStops() const override;
    void setAccessibleNames() override;
    /// The shape names in the language chosen now.
    void fillLists() override;
    void setPalette(const std::vector<QRgb>& palette) override;
    void updateEnables() override { m_style.updateEnables(); }

    /// Draws one item of the shape list, filled like the current shape layer.
    void drawShapeItem(QPainter& painter, int index, const QRect& rect, QStyle::State state) const;

private:
    const DesignDocument& m_doc;
    QLabel* lblShape;
    ShapeComboBox* cbbShape;
    StyleGroup m_style;
};
