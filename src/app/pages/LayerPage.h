#pragma once

#include <QList>
#include <QRgb>
#include <QWidget>

#include "designer/LayerTypes.h"

#include <optional>
#include <vector>

class DesignLayer;
class StringTable;

/// One page of the property panel. The panel shows the current layer on
/// every page (with the pages' value controls' signals blocked, so showing
/// never writes back) and asks the page of the layer's kind to write its
/// controls into a changed layer value; the page itself never writes a layer
/// of the design.
class LayerPage : public QWidget {
    Q_OBJECT
public:
    LayerPage(const StringTable& strings, const char* objectName, QWidget* parent);

    /// Shows a layer (the current one, at index) in the page's controls; a
    /// page for another kind of layer leaves its values as they are.
    virtual void showLayer(const DesignLayer& layer, int index) = 0;
    /// Writes the controls into a layer value of the page's kind (index: its
    /// place, or -1 for a new layer). Returns a message to show when the
    /// value cannot be taken as it is.
    virtual std::optional<QString> writeLayer(DesignLayer& layer, int index) = 0;
    /// The controls whose signals report a user's change.
    virtual QList<QObject*> valueControls() const = 0;
    /// The focusable controls, top to bottom.
    virtual QList<QWidget*> tabStops() const = 0;
    /// Names the controls that hold a value (captioned ones are named by caption).
    virtual void setAccessibleNames() {}
    /// Refills the lists whose items are translated texts.
    virtual void fillLists() {}
    /// The badge palette for the page's colour pickers.
    virtual void setPalette(const std::vector<QRgb>&) {}
    /// Enables the controls that follow a check box.
    virtual void updateEnables() {}
    /// The name of the undo step for the change just reported; empty for the
    /// panel's general one.
    virtual QString undoText() const { return {}; }
    /// Whether the change just reported continues the one before it (a slider
    /// being dragged), so that the two make one undo step.
    virtual LayerEditStep editStep() const { return LayerEditStep::Single; }

signals:
    /// The user changed a value: the panel writes the layer and shows it again.
    void edited();
    /// The user switched a border or fill on or off: the panel updates the
    /// enables and writes the layer.
    void styleEdited();

protected:
    QString text(const char16_t* key) const;
    const StringTable& m_strings;
};
