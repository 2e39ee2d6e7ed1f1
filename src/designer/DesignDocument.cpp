/*
 * Holds one badge design: the layered image, the badge type it was made for, its file name and an
 * undo stack. Edits from the widgets are checked here and pushed as steps that are given the
 * document itself, while the apply methods change the image directly without touching the history.
 * A mouse drag is a three-call sequence: beginGeometryEdit records the press state and locks the
 * history, each updateGeometryEdit changes the layers live, and endGeometryEdit turns the whole
 * drag into one step. While frozen, every editing entry point returns without effect, and the
 * image's signals are re-emitted as the document's own.
 */
#include "designer/DesignDocument.h"

#include "designer/NewLayer.h"
#include "designer/TemplateFile.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

#include <QDir>

#include <algorithm>

#include "designer/DocumentCommands.h"

using namespace DocumentCommands;

DesignDocument::DesignDocument(QObject* parent)
    : QObject(parent)
{
    // Modified is the inverse of the stack's clean state, so setClean after a save or reset is
    // what clears it.
    connect(&m_undo, &QUndoStack::cleanChanged, this, [this](bool clean) { emit modifiedChanged(!clean); });
    connect(&m_image, &LayeredImage::orderChanged, this, &DesignDocument::orderChanged);
    connect(&m_image, &LayeredImage::selectionChanged, this, &DesignDocument::selectionChanged);
    // The image's own signals reach the widgets only through the document.
    connect(&m_image, &LayeredImage::layerAdded, this, &DesignDocument::layerAdded);
    connect(&m_image, &LayeredImage::layerEvent, this, &DesignDocument::layerEvent);
    connect(&m_image, &LayeredImage::changed, this, &DesignDocument::repaintNeeded);
}

DesignDocument::~DesignDocument()
{
    // The steps refer back to this document: drop them before its members go.
    m_undo.clear();
}

QString DesignDocument::typeName() const
{
    // Gives an empty string when layer 0 carries no template record.
    const auto record = templateRecord();
    return record ? record->typeName() : QString();
}

std::optional<TemplateRecord> DesignDocument::templateRecord() const
{
    // The template record lives on layer 0, the background layer.
    return m_image.layer(0).templateRecord();
}

// Clears the history and marks the present state as saved; a document that was already unmodified
// emits nothing here.
void DesignDocument::resetHistory()
{
    const bool wasModified = isModified();
    m_undo.clear();
    m_undo.setClean();
    if (wasModified)
        emit modifiedChanged(false);
}

// Setting the same state again does nothing and emits nothing.
void DesignDocument::setFrozen(bool frozen)
{
    if (frozen == m_frozen)
        return;
    m_frozen = frozen;
    if (frozen)
        endGeometryEdit(); // a drag under way ends where it is, as one step
    emit historyLockChanged(historyLocked());
}

// With no drag under way the edit is reset silently; after a drag the history is unlocked again,
// unless the document is frozen, which keeps it locked.
void DesignDocument::clearEdit()
{
    if (m_edit.index < 0) {
        m_edit = {};
        return;
    }
    m_edit = {};
    if (!m_frozen)
        emit historyLockChanged(false);
}

// A type without a positive size throws before any state changes; a new design is white, solid and
// unsaved, with a fresh history.
void DesignDocument::newDesign(const BadgeType& type)
{
    if (type.width <= 0 || type.height <= 0)
        throw keyedError(u"errBadgeTypeNoSize", {type.name, QString::number(type.width), QString::number(type.height)});
    clearEdit();
    m_image.clear();
    m_badge = type;
    m_typeKnown = true;
    m_image.viewSize = QSize(type.width, type.height);
    m_image.background = 0xFFFFFF;
    m_image.backgroundStyle = ViewBackgroundStyle::Solid;
    m_image.resizeBackground(type.width, type.height, 0xFFFFFF);
    TemplateRecord record;
    record.setTypeName(type.name);
    record.setWidth(type.width);
    record.setHeight(type.height);
    record.setBackground(0xFFFFFF);
    m_image.layer(0).setTemplateRecord(record);
    m_fileName.clear();
    m_hasDesign = true;
    resetHistory();
    emit documentChanged();
    emit selectionChanged();
}

void DesignDocument::open(const QString& path,
                          const std::function<std::optional<BadgeType>(const QString& name)>& lookup)
{
    // Loading and every check below run before the document is touched, so a failing file leaves
    // the open design as it was.
    TemplateContents contents = TemplateFile::load(path); // throws before anything changes
    const auto record = contents.layers.front().templateRecord();
    const QString shown = QDir::toNativeSeparators(path);
    if (!record)
        throw keyedError(u"errTemplateNoRecord", {shown});
    // Each side must lie in 1 .. kMaxPictureSide.
    if (record->width() <= 0 || record->height() <= 0 || record->width() > TemplateFile::kMaxPictureSide
        || record->height() > TemplateFile::kMaxPictureSide)
        throw keyedError(u"errTemplateNoSize", {shown, QString::number(record->width()), QString::number(record->height())});
    // Without a lookup, or for a type it does not know, the palette is empty, the type value 0 and
    // m_typeKnown false; the size still comes from the file.
    const std::optional<BadgeType> type = lookup ? lookup(record->typeName()) : std::nullopt;

    clearEdit();
    // The file keeps the view's background itself; Save writes the same colour
    // into the template record, whose field is unspecified before a first Save.
    m_image.background = contents.background;
    m_image.backgroundStyle = contents.backgroundStyle;
    m_image.replaceLayers(std::move(contents.layers), contents.current);
    m_badge = BadgeType{record->typeName(), record->width(), record->height(),
                        type ? type->palette : BadgePalette{}, type ? type->typeVal : 0};
    m_image.viewSize = QSize(m_badge.width, m_badge.height);
    m_typeKnown = type.has_value();
    m_fileName = path;
    m_hasDesign = true;
    resetHistory();
    emit documentChanged();
    emit selectionChanged();
}

void DesignDocument::save(const QString& path)
{
    // Saving needs a design whose layer 0 has a template record, otherwise it throws without
    // writing.
    auto record = templateRecord();
    if (!m_hasDesign || !record)
        throw keyedError(u"errNoDesignToSave");
    record->setBackground(m_image.background);
    // The record is part of the file, not of the undo history.
    m_image.layer(0).setTemplateRecord(*record);
    m_image.saveToFile(path);
    m_fileName = path;
    // Marks the state just written as the clean one, so modifiedChanged(false) follows through the
    // connection made in the constructor.
    m_undo.setClean();
    emit saved(path);
}

bool DesignDocument::canResize(int index) const
{
    // The background (index 0) and out-of-range indexes are never resizable.
    if (index <= 0 || index >= m_image.layerCount())
        return false;
    const DesignLayer& l = m_image.layer(index);
    // An auto-sized text without word wrap is as large as its text: a size
    // set by a grip would not show. (With word wrap its width is the user's.)
    if (l.kind() == LayerKind::Text && l.autoSize && !l.wordWrap)
        return false;
    if (layerRole(l, index) != LayerRole::Barcode)
        return true;
    // A barcode can only be resized when it has no record or its symbology is 0.
    const auto record = l.barcodeRecord();
    return !record || record->symbology() == 0;
}

int DesignDocument::layerAt(const QPoint& p) const
{
    // Searches from the highest index down, so the layer drawn on top wins; layer 0 is never
    // returned and -1 means no visible, selectable layer contains the point.
    for (int i = m_image.layerCount() - 1; i > 0; --i) {
        const DesignLayer& l = m_image.layer(i);
        if (l.visible && l.selectable && layerBounds(i).contains(p))
            return i;
    }
    return -1;
}

void DesignDocument::selectLayer(int index)
{
    if (index < 0 || index >= m_image.layerCount())
        return;
    // Picking the background clears the selection and makes layer 0 current.
    if (index == 0) {
        m_image.deselectAll();
        if (m_image.currentIndex() != 0) {
            m_image.setCurrentIndex(0);
            emit selectionChanged();
        }
        return;
    }
    const bool wasCurrent = m_image.currentIndex() == index;
    const bool wasSelected = m_image.layer(index).selected;
    m_image.selectLayer(index);
    // A current-layer change without a selection change still moves the panel.
    if (!wasCurrent && wasSelected)
        emit selectionChanged();
}

void DesignDocument::deselectAll()
{
    m_image.deselectAll();
}

// Returns -1 while frozen, otherwise the index the new layer got.
int DesignDocument::addLayer(const DesignLayer& layer, const QString& undoText,
                             const std::function<void(DesignLayer&)>& prepare, const NewLayer::Style& style)
{
    if (m_frozen)
        return -1;
    // The whole value is made before it joins the list, so that whoever
    // hears of the new layer sees it as it stays.
    DesignLayer value = m_image.placedForAdding(layer);
    NewLayer::applyRule(value, m_image.layerCount(), style);
    if (prepare)
        prepare(value);
    const int index = m_image.addLayer(std::move(value));
    const DesignLayer& added = m_image.layer(index);
    const LayerId id = m_image.layerId(index);
    // The step is pushed after the layer is already in the image, with the value and id it ended
    // up with.
    m_undo.push(new PresenceCommand(*this, undoText, true, index, added, id, true));
    emit layerChanged(id, LayerGeometryChanged | LayerContentChanged);
    return index;
}

bool DesignDocument::removeLayer(int index)
{
    if (m_frozen)
        return false;
    // The background can never be removed.
    if (index <= 0 || index >= m_image.layerCount())
        return false;
    clearEdit();
    const LayerId id = m_image.layerId(index);
    DesignLayer value = m_image.layer(index);
    // The copy kept for undo is unselected, so undoing a removal brings the layer back unselected;
    // the removal itself happens only through the pushed step.
    value.selected = false;
    m_undo.push(new PresenceCommand(*this, undoName(u"strUndoRemove", QStringLiteral("Remove")), false, index, std::move(value), id, false));
    return true;
}

bool DesignDocument::moveLayerInOrder(int from, int to)
{
    if (m_frozen)
        return false;
    const int n = m_image.layerCount();
    // Both positions must be real layers above the background and must differ; the step names the
    // layer by id, not by position.
    if (from <= 0 || to <= 0 || from >= n || to >= n || from == to)
        return false;
    m_undo.push(new OrderCommand(*this, undoName(u"strUndoArrange", QStringLiteral("Arrange")), m_image.layerId(from), from, to));
    return true;
}

void DesignDocument::setLayer(int index, const DesignLayer& after, const QString& undoText, LayerEditStep step)
{
    if (m_frozen)
        return;
    const DesignLayer& before = m_image.layer(index);
    // A step is pushed when either the value or the kind differs; an identical edit leaves the
    // history untouched.
    if (before == after && before.kind() == after.kind())
        return;
    m_undo.push(new LayerValueCommand(*this, undoText, m_image.layerId(index), before, after, 0, step));
}

void DesignDocument::setLayerText(int index, const QString& text, const QString& undoText, int burst)
{
    if (m_frozen)
        return;
    if (index <= 0 || index >= m_image.layerCount())
        return;
    const DesignLayer& before = m_image.layer(index);
    // Only text layers take text, and unchanged text pushes nothing.
    if (before.kind() != LayerKind::Text || before.text == text)
        return;
    DesignLayer after = before;
    after.text = text;
    m_undo.push(new LayerValueCommand(*this, undoText, m_image.layerId(index), before, after, burst));
}

void DesignDocument::setBackgroundColor(LayerColor color, const QString& undoText)
{
    if (m_frozen)
        return;
    if (color == m_image.background)
        return;
    m_undo.push(new BackgroundCommand(*this, undoText, m_image.background, color));
}

// Each edge is pulled inside the design, left and top first, then right and bottom; for design
// 100x50, box (90,10,20,20) moves to x 80. A box wider than the design ends with the right edge
// flush and a negative left, because the right check runs last.
QRect DesignDocument::clampMoving(QRect box, const QSize& design)
{
    if (box.x() <= 0)
        box.moveLeft(0);
    if (box.y() <= 0)
        box.moveTop(0);
    if (box.x() + box.width() > design.width())
        box.moveLeft(design.width() - box.width());
    if (box.y() + box.height() > design.height())
        box.moveTop(design.height() - box.height());
    return box;
}

// A left or top edge dragged past 0 is pinned there and the size grows to keep the opposite edge
// where it was at press; press (10,0,30,20) dragged to x -5 gives x 0, w 40. Right and bottom are
// then trimmed, and both sides stay at least 1.
QRect DesignDocument::clampResizing(QRect box, const QRect& pressRect, const QSize& design)
{
    int x = box.x(), y = box.y(), w = box.width(), h = box.height();
    const int pressRight = pressRect.x() + pressRect.width();
    const int pressBottom = pressRect.y() + pressRect.height();
    if (x < 0) {
        x = 0;
        w = pressRight;
    }
    if (y < 0) {
        y = 0;
        h = pressBottom;
    }
    if (x + w >= design.width())
        w = design.width() - x;
    if (y + h >= design.height())
        h = design.height() - y;
    return QRect(x, y, std::max(1, w), std::max(1, h));
}

bool DesignDocument::beginGeometryEdit(int index, GeometryEdit kind)
{
    if (m_frozen)
        return false;
    if (index <= 0 || index >= m_image.layerCount())
        return false;
    if (kind == GeometryEdit::Resize && !canResize(index))
        return false;
    m_edit.index = index;
    m_edit.id = m_image.layerId(index);
    m_edit.kind = kind;
    m_edit.pressRect = m_image.layer(index).rect();
    m_edit.current = m_edit.pressRect;
    m_edit.group.clear();
    // Moving a layer that is part of a selection drags every selected layer; each member keeps its
    // press rect and its shown bounds.
    if (kind == GeometryEdit::Move && m_image.layer(index).selected) {
        for (int i : selectedIndexes())
            if (i != index)
                m_edit.group.push_back({m_image.layerId(i), m_image.layer(i).rect(), m_image.layerBounds(i)});
    }
    if (!m_edit.group.empty())
        m_edit.group.push_back({m_edit.id, m_edit.pressRect, m_image.layerBounds(index)});
    emit historyLockChanged(true);
    return true;
}

QRect DesignDocument::updateGeometryEdit(const QRect& proposed)
{
    if (m_edit.index < 0)
        return {};
    // The layer is found again by id because its index can change during the drag; if it is gone,
    // the edit ends and a null rect is returned.
    const int index = m_image.indexOfId(m_edit.id);
    if (index <= 0) {
        clearEdit();
        return {};
    }
    m_edit.index = index;
    DesignLayer& l = m_image.layer(index);
    const QSize design(m_badge.width, m_badge.height);
    if (m_edit.kind == GeometryEdit::Move && !m_edit.group.empty()) {
        // The group moves by one shift, kept inside the design as a whole.
        QRect all;
        for (const auto& m : m_edit.group)
            all = all.isNull() ? m.pressShown : all.united(m.pressShown);
        // Group bounds (10,10,50,30) in a 100x50 design dragged by (60,0) become (70,10,50,30),
        // clamp to x 50, so every member moves by (40,0).
        const QPoint wanted = proposed.topLeft() - m_edit.pressRect.topLeft();
        const QPoint shift = clampMoving(all.translated(wanted), design).topLeft() - all.topLeft();
        for (const auto& m : m_edit.group) {
            const int i = m_image.indexOfId(m.id);
            if (i <= 0)
                continue;
            DesignLayer& member = m_image.layer(i);
            member.posX = m.pressRect.x() + shift.x();
            member.posY = m.pressRect.y() + shift.y();
            // The dragged layer's own change is emitted once below, together with the single-layer
            // cases.
            if (m.id != m_edit.id)
                emit layerChanged(m.id, LayerGeometryChanged);
        }
    } else if (m_edit.kind == GeometryEdit::Move) {
        // A text layer with auto size moves by the box it shows.
        const QRect shown = m_image.layerBounds(index);
        // Only the position is written; the stored width and height stay as they were.
        const QRect clamped = clampMoving(QRect(proposed.topLeft(), shown.size()), design);
        l.posX = clamped.x();
        l.posY = clamped.y();
    } else {
        setBox(l, clampResizing(proposed, m_edit.pressRect, design));
    }
    m_edit.current = l.rect();
    m_image.notifyLayer(index, m_edit.kind == GeometryEdit::Move ? LayerEvent::Moving : LayerEvent::Resizing);
    emit layerChanged(m_edit.id, m_edit.kind == GeometryEdit::Move ? LayerGeometryChanged
                                                                   : LayerGeometryChanged | LayerContentChanged);
    m_image.requestRepaint();
    return m_edit.current;
}

void DesignDocument::endGeometryEdit()
{
    if (m_edit.index < 0)
        return;
    // The edit is copied and cleared first, so the history is unlocked before any step is pushed;
    // a drag that ends where it began pushes nothing.
    const Edit edit = m_edit;
    clearEdit();
    const int index = m_image.indexOfId(edit.id);
    if (index <= 0 || edit.current == edit.pressRect)
        return;
    const bool move = edit.kind == GeometryEdit::Move;
    if (!edit.group.empty()) {
        // A group drag becomes one macro with a step for each member whose rect actually changed.
        m_undo.beginMacro(undoName(u"strUndoMove", QStringLiteral("Move")));
        for (const auto& m : edit.group) {
            const int i = m_image.indexOfId(m.id);
            if (i > 0 && m_image.layer(i).rect() != m.pressRect)
                m_undo.push(new GeometryCommand(*this, QString(), m.id, m.pressRect, m_image.layer(i).rect(), true));
        }
        m_undo.endMacro();
        m_image.notifyLayer(index, LayerEvent::Moved);
        return;
    }
    // The layer already has its final rect, so the step carries the press rect as before and the
    // last rect as after.
    m_undo.push(new GeometryCommand(*this, move ? undoName(u"strUndoMove", QStringLiteral("Move")) : undoName(u"strUndoResize", QStringLiteral("Resize")), edit.id, edit.pressRect, edit.current,
                                    true));
    m_image.notifyLayer(index, move ? LayerEvent::Moved : LayerEvent::Resized);
}

void DesignDocument::nudgeLayer(int index, int dx, int dy)
{
    if (m_frozen)
        return;
    if (index <= 0 || index >= m_image.layerCount())
        return;
    const DesignLayer& l = m_image.layer(index);
    // The shown bounds are clamped and only their top-left is taken over; for shown (88,0,10,10)
    // in a design 100 wide, dx 5 gives 93, pulled back to 90.
    const QRect shown = m_image.layerBounds(index);
    const QRect moved = clampMoving(shown.translated(dx, dy), QSize(m_badge.width, m_badge.height));
    QRect after = l.rect();
    after.moveTopLeft(moved.topLeft());
    // A nudge that the design edge fully absorbs pushes no step.
    if (after == l.rect())
        return;
    m_undo.push(new GeometryCommand(*this, undoName(u"strUndoMove", QStringLiteral("Move")), m_image.layerId(index), l.rect(), after, false));
    m_image.notifyLayer(index, LayerEvent::Moved);
}

void DesignDocument::setBox(DesignLayer& l, const QRect& box)
{
    l.posX = box.x();
    l.posY = box.y();
    l.width = box.width();
    l.height = box.height();
}

// A size change also flags content and reports Resized; a pure move reports Moved.
void DesignDocument::applyGeometry(LayerId id, const QRect& box)
{
    const int index = m_image.indexOfId(id);
    if (index < 0)
        return;
    DesignLayer& l = m_image.layer(index);
    const bool resized = l.width != box.width() || l.height != box.height();
    setBox(l, box);
    emit layerChanged(id, resized ? LayerGeometryChanged | LayerContentChanged : LayerGeometryChanged);
    m_image.notifyLayer(index, resized ? LayerEvent::Resized : LayerEvent::Moved);
    m_image.requestRepaint();
}

void DesignDocument::applyLayer(LayerId id, const DesignLayer& value)
{
    const int index = m_image.indexOfId(id);
    if (index < 0)
        return;
    DesignLayer& l = m_image.layer(index);
    const bool selected = l.selected;
    l = value;
    // Overwrites the whole layer, then restores the selection flag it had.
    l.selected = selected; // selection is the view's, not part of the step
    emit layerChanged(id, LayerGeometryChanged | LayerContentChanged);
    m_image.notifyLayer(index, LayerEvent::Edited);
    m_image.requestRepaint();
}

void DesignDocument::applyBackground(LayerColor color)
{
    m_image.background = color;
    // Setting a colour always makes the background style solid.
    m_image.backgroundStyle = ViewBackgroundStyle::Solid;
    emit backgroundChanged();
    m_image.requestRepaint();
}

void DesignDocument::applyRemove(LayerId id)
{
    const int index = m_image.indexOfId(id);
    // The background layer is never removed; a drag on the removed layer is ended.
    if (index <= 0)
        return;
    if (m_edit.id == id)
        clearEdit();
    m_image.removeLayer(index);
    emit selectionChanged();
}

void DesignDocument::applyInsert(int index, const DesignLayer& layer, LayerId id)
{
    // The position is clamped to 1 .. layerCount, so nothing is inserted below the background;
    // index 0 becomes 1.
    m_image.insertLayer(std::clamp(index, 1, m_image.layerCount()), layer, id);
    emit layerChanged(id, LayerGeometryChanged | LayerContentChanged);
}

void DesignDocument::applyMove(LayerId id, int to)
{
    const int from = m_image.indexOfId(id);
    if (from <= 0)
        return;
    // The target is clamped to 1 .. layerCount - 1, the range of layers above the background.
    m_image.moveLayer(from, std::clamp(to, 1, m_image.layerCount() - 1));
    emit selectionChanged();
}

QString DesignDocument::undoName(QStringView key, const QString& english) const
{
    // Uses the translation function when one is set, otherwise the English text passed in.
    return m_undoNames ? m_undoNames(key) : english;
}
