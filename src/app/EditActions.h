#pragma once

#include "designer/DesignDocument.h"
#include "designer/LayerArrange.h"
#include "designer/NewLayer.h"

#include <QKeySequence>
#include <QObject>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMimeData;
class DesignView;
class QWidget;
class StringTable;

/// The Edit menu's commands on the design and the design's context menu:
/// Undo/Redo, the clipboard (cut, copy, paste, duplicate), delete, select all,
/// align, distribute, stacking order, turning and flipping pictures. Each
/// command is one undo step named from the string table. Undo and Redo are the
/// undo stack's own actions, named after the step they take back or do again.
/// The owner (the window) puts menu() in its menu bar; message boxes and the
/// context menu are its children.
class EditActions : public QObject {
    Q_OBJECT
public:
    /// The clipboard format of layers: the template file's layer encoding.
    static constexpr const char* kLayersMimeType = "application/x-kvellis-layers";

    EditActions(DesignDocument& doc, DesignView& view, StringTable& strings, QWidget* owner);
    void retranslate();
    /// Where a pasted picture takes its new layer's style from (the property panel).
    void setNewLayerStyle(std::function<NewLayer::Style()> style) { m_newLayerStyle = std::move(style); }

    void copy();
    void cut();
    void paste();
    void duplicate();
    void remove();
    void selectAll();
    /// Aligns the selection to itself, or one layer to the badge.
    void align(LayerArrange::Align how);
    void distribute(LayerArrange::Axis axis);
    void restack(DesignDocument::Restack how);
    /// Turns or flips the selected picture and photo layers.
    void turn(LayerArrange::Turn turn);

    /// The layers (never layer 0) and a PNG of them, as the clipboard holds them.
    QMimeData* mimeDataFor(const std::vector<int>& indexes) const;
    /// Pastes layers of our own format, or a picture as a new picture layer.
    /// False when the data holds neither.
    bool pasteMimeData(const QMimeData& data);
    QMenu* contextMenu() const { return m_context; }
    QMenu* menu() const { return m_menu; }

private:
    QAction* add(QMenu* menu, const char* objectName, const char16_t* key, const QKeySequence& keys,
                 std::function<void()> run);
    QMenu* submenu(QMenu* parent, const char* objectName, const char16_t* key);
    void updateEnabled();
    /// The stack's Undo and Redo actions, made again with the texts of the
    /// language in use (their prefix is fixed when they are made).
    void makeUndoActions();
    void updateUndoEnabled();
    void showError(const QString& text);
    std::vector<int> pictureTargets() const;

    DesignDocument& m_doc;
    DesignView& m_view;
    QWidget* m_owner;
    QMenu* m_menu = nullptr;
    StringTable& m_strings;
    QMenu* m_context = nullptr;
    struct Named {
        QObject* object;
        const char16_t* key;
    };
    std::vector<Named> m_named;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    std::vector<QAction*> m_needSelection;
    QAction* m_paste = nullptr;
    QAction* m_editText = nullptr;
    QAction* m_distributeH = nullptr;
    QAction* m_distributeV = nullptr;
    std::vector<QAction*> m_turns;
    std::function<NewLayer::Style()> m_newLayerStyle;
};
