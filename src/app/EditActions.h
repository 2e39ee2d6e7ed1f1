#pragma once

#include "designer/DesignDocument.h"
#include "designer/LayerArrange.h"

#include <QKeySequence>
#include <QObject>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMimeData;
class StringTable;
class TfrmMain;

/// The Edit menu's commands on the design and the design's context menu:
/// Undo/Redo, the clipboard (cut, copy, paste, duplicate), delete, select all,
/// align, distribute, stacking order, turning and flipping pictures. Each
/// command is one undo step named from the string table.
class EditActions : public QObject {
    Q_OBJECT
public:
    /// The clipboard format of layers: the template file's layer encoding.
    static constexpr const char* kLayersMimeType = "application/x-kvellis-layers";

    EditActions(TfrmMain& window, StringTable& strings);
    void retranslate();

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

private:
    QAction* add(QMenu* menu, const char* objectName, const char16_t* key, const QKeySequence& keys,
                 std::function<void()> run);
    QMenu* submenu(QMenu* parent, const char* objectName, const char16_t* key);
    void updateEnabled();
    void showError(const QString& text);
    std::vector<int> pictureTargets() const;

    TfrmMain& m_window;
    DesignDocument& m_doc;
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
};
