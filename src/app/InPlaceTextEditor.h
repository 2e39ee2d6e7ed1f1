#pragma once

#include "designer/LayerTypes.h"

#include <QTextEdit>

#include <optional>

class DesignLayer;

/// Edits the words of a text layer where they stand on the design: in the
/// layer's font, size, colour and alignment, with a caret, selection, the
/// clipboard keys and several lines (Enter starts a new line). Escape, or the
/// focus going elsewhere (a click beside it), ends the edit and reports the
/// words once, so the host makes the whole edit one undo step.
class InPlaceTextEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit InPlaceTextEditor(QWidget* host);

    /// Starts editing a layer shown in `box` (host coordinates, already at the
    /// zoom) with its words drawn `zoom` times their design size; the caret
    /// goes to `caretAt` when it lies in the box, else after the last word,
    /// with all the words selected.
    void begin(LayerId id, const DesignLayer& layer, const QRect& box, double zoom = 1.0,
               std::optional<QPoint> caretAt = {});
    /// Takes a new look of the layer being edited: the panel changed its font,
    /// or the view zoomed (`box` in host coordinates at that zoom).
    void restyle(const DesignLayer& layer, const QRect& box, double zoom = 1.0);
    /// Ends the edit: hides the editor and reports the words (finished).
    void finish();
    /// Ends the edit without reporting anything (the layer went away).
    void abandon();
    bool isEditing() const { return m_id != kNoLayerId; }
    LayerId layerId() const { return m_id; }

signals:
    /// The edit ended with these words (the same as before when nothing changed).
    void finished(LayerId id, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void fitToText();

    LayerId m_id = kNoLayerId;
    QRect m_box;
    int m_layout = 0; ///< TextLayout of the layer, as a number
    double m_zoom = 1.0;
};
