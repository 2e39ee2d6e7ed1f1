#include "designer/DesignDocument.h"

#include "designer/NewLayer.h"
#include "designer/TemplateFile.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

#include <QDir>
#include <QUndoCommand>

#include <algorithm>

namespace DocumentCommands {

/// Undo steps hold layer ids and values, never indexes or addresses, so a step
/// stays right whatever happened to the order since. A step whose change was
/// already made (a drag, an add) skips its first redo.
class DocumentCommand : public QUndoCommand {
public:
    DocumentCommand(DesignDocument& doc, const QString& text, bool alreadyDone)
        : QUndoCommand(text), m_doc(doc), m_skipRedo(alreadyDone) {}

    void redo() final
    {
        if (m_skipRedo) {
            m_skipRedo = false;
            return;
        }
        doRedo();
    }
    void undo() final { doUndo(); }

protected:
    virtual void doRedo() = 0;
    virtual void doUndo() = 0;
    DesignDocument& m_doc;

private:
    bool m_skipRedo;
};

class GeometryCommand final : public DocumentCommand {
public:
    GeometryCommand(DesignDocument& doc, const QString& text, LayerId id, QRect before, QRect after, bool done)
        : DocumentCommand(doc, text, done), m_id(id), m_before(before), m_after(after) {}
    void doRedo() override { m_doc.applyGeometry(m_id, m_after); }
    void doUndo() override { m_doc.applyGeometry(m_id, m_before); }

private:
    LayerId m_id;
    QRect m_before;
    QRect m_after;
};

class LayerValueCommand final : public DocumentCommand {
public:
    static constexpr int kMergeId = 1;
    /// A burst greater than 0 joins the step with the next one of the same
    /// layer and burst (typing in a field is one step, not one per key); a
    /// slider's drag (LayerEditStep) joins its moves the same way.
    LayerValueCommand(DesignDocument& doc, const QString& text, LayerId id, DesignLayer before, DesignLayer after,
                      int burst = 0, LayerEditStep step = LayerEditStep::Single)
        : DocumentCommand(doc, text, false), m_id(id), m_before(std::move(before)), m_after(std::move(after)),
          m_burst(burst), m_step(step) {}
    void doRedo() override { m_doc.applyLayer(m_id, m_after); }
    void doUndo() override { m_doc.applyLayer(m_id, m_before); }
    int id() const override { return m_burst > 0 || m_step != LayerEditStep::Single ? kMergeId : -1; }
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* next = dynamic_cast<const LayerValueCommand*>(other);
        if (!next || next->m_id != m_id)
            return false;
        if (next->m_burst > 0 ? next->m_burst != m_burst
                              : (next->m_step != LayerEditStep::BurstContinue || m_burst != 0 || next->text() != text()))
            return false;
        m_after = next->m_after;
        // Typed and typed away again: no step at all.
        setObsolete(m_after == m_before);
        return true;
    }

private:
    LayerId m_id;
    DesignLayer m_before;
    DesignLayer m_after;
    int m_burst;
    LayerEditStep m_step;
};

class BackgroundCommand final : public DocumentCommand {
public:
    BackgroundCommand(DesignDocument& doc, const QString& text, LayerColor before, LayerColor after)
        : DocumentCommand(doc, text, false), m_before(before), m_after(after) {}
    void doRedo() override { m_doc.applyBackground(m_after); }
    void doUndo() override { m_doc.applyBackground(m_before); }

private:
    LayerColor m_before;
    LayerColor m_after;
};

/// Adding (insert = true) and removing (insert = false) are each other's undo.
class PresenceCommand final : public DocumentCommand {
public:
    PresenceCommand(DesignDocument& doc, const QString& text, bool insert, int index, DesignLayer layer, LayerId id,
                    bool done)
        : DocumentCommand(doc, text, done), m_insert(insert), m_index(index), m_layer(std::move(layer)), m_id(id) {}
    void doRedo() override { m_insert ? put() : take(); }
    void doUndo() override { m_insert ? take() : put(); }

private:
    void put() { m_doc.applyInsert(m_index, m_layer, m_id); }
    void take() { m_doc.applyRemove(m_id); }
    bool m_insert;
    int m_index;
    DesignLayer m_layer;
    LayerId m_id;
};

class OrderCommand final : public DocumentCommand {
public:
    OrderCommand(DesignDocument& doc, const QString& text, LayerId id, int from, int to)
        : DocumentCommand(doc, text, false), m_id(id), m_from(from), m_to(to) {}
    void doRedo() override { m_doc.applyMove(m_id, m_to); }
    void doUndo() override { m_doc.applyMove(m_id, m_from); }

private:
    LayerId m_id;
    int m_from;
    int m_to;
};

} // namespace DocumentCommands

using namespace DocumentCommands;

DesignDocument::DesignDocument(QObject* parent)
    : QObject(parent)
{
    connect(&m_undo, &QUndoStack::cleanChanged, this, [this](bool clean) { emit modifiedChanged(!clean); });
    connect(&m_image, &LayeredImage::orderChanged, this, &DesignDocument::orderChanged);
    connect(&m_image, &LayeredImage::OnLayerSelectionChange, this, &DesignDocument::selectionChanged);
    // The image's own signals reach the widgets only through the document.
    connect(&m_image, &LayeredImage::OnNewLayer, this, &DesignDocument::layerAdded);
    connect(&m_image, &LayeredImage::OnLayerNotifyEx, this, &DesignDocument::layerEvent);
    connect(&m_image, &LayeredImage::changed, this, &DesignDocument::repaintNeeded);
}

DesignDocument::~DesignDocument()
{
    // The steps refer back to this document: drop them before its members go.
    m_undo.clear();
}

QString DesignDocument::typeName() const
{
    const auto record = templateRecord();
    return record ? record->typeName() : QString();
}

std::optional<TemplateRecord> DesignDocument::templateRecord() const
{
    return m_image.layer(0).templateRecord();
}

void DesignDocument::resetHistory()
{
    const bool wasModified = isModified();
    m_undo.clear();
    m_undo.setClean();
    if (wasModified)
        emit modifiedChanged(false);
}

void DesignDocument::newDesign(const BadgeType& type)
{
    if (type.width <= 0 || type.height <= 0)
        throw keyedError(u"errBadgeTypeNoSize", {type.name, QString::number(type.width), QString::number(type.height)});
    m_edit = {};
    m_image.ClearAll();
    m_badge = type;
    m_typeKnown = true;
    m_image.ViewSize = QSize(type.width, type.height);
    m_image.Background = 0xFFFFFF;
    m_image.BackgroundStyle = ViewBackgroundStyle::Solid;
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
    TemplateContents contents = TemplateFile::load(path); // throws before anything changes
    const auto record = contents.layers.front().templateRecord();
    const QString shown = QDir::toNativeSeparators(path);
    if (!record)
        throw keyedError(u"errTemplateNoRecord", {shown});
    if (record->width() <= 0 || record->height() <= 0 || record->width() > TemplateFile::kMaxPictureSide
        || record->height() > TemplateFile::kMaxPictureSide)
        throw keyedError(u"errTemplateNoSize", {shown, QString::number(record->width()), QString::number(record->height())});
    const std::optional<BadgeType> type = lookup ? lookup(record->typeName()) : std::nullopt;

    m_edit = {};
    // The file keeps the view's background itself; Save writes the same colour
    // into the template record, whose field is unspecified before a first Save.
    m_image.Background = contents.background;
    m_image.BackgroundStyle = contents.backgroundStyle;
    m_image.replaceLayers(std::move(contents.layers), contents.current);
    m_badge = BadgeType{record->typeName(), record->width(), record->height(),
                        type ? type->palette : BadgePalette{}, type ? type->typeVal : 0};
    m_image.ViewSize = QSize(m_badge.width, m_badge.height);
    m_typeKnown = type.has_value();
    m_fileName = path;
    m_hasDesign = true;
    resetHistory();
    emit documentChanged();
    emit selectionChanged();
}

void DesignDocument::save(const QString& path)
{
    auto record = templateRecord();
    if (!m_hasDesign || !record)
        throw keyedError(u"errNoDesignToSave");
    record->setBackground(m_image.Background);
    // The record is part of the file, not of the undo history.
    m_image.layer(0).setTemplateRecord(*record);
    m_image.SaveToFileIEN(path);
    m_fileName = path;
    m_undo.setClean();
    emit saved(path);
}

bool DesignDocument::canResize(int index) const
{
    if (index <= 0 || index >= m_image.LayersCount())
        return false;
    const DesignLayer& l = m_image.layer(index);
    // An auto-sized text without word wrap is as large as its text: a size
    // set by a grip would not show. (With word wrap its width is the user's.)
    if (l.Kind() == LayerKind::Text && l.AutoSize && !l.WordWrap)
        return false;
    if (layerRole(l, index) != LayerRole::Barcode)
        return true;
    const auto record = l.barcodeRecord();
    return !record || record->symbology() == 0;
}

int DesignDocument::layerAt(const QPoint& p) const
{
    for (int i = m_image.LayersCount() - 1; i > 0; --i) {
        const DesignLayer& l = m_image.layer(i);
        if (l.Visible && l.Selectable && layerBounds(i).contains(p))
            return i;
    }
    return -1;
}

void DesignDocument::selectLayer(int index)
{
    if (index < 0 || index >= m_image.LayersCount())
        return;
    if (index == 0) {
        m_image.deselectAll();
        if (m_image.LayersCurrent() != 0) {
            m_image.setLayersCurrent(0);
            emit selectionChanged();
        }
        return;
    }
    const bool wasCurrent = m_image.LayersCurrent() == index;
    const bool wasSelected = m_image.layer(index).Selected;
    m_image.selectLayer(index);
    // A current-layer change without a selection change still moves the panel.
    if (!wasCurrent && wasSelected)
        emit selectionChanged();
}

void DesignDocument::deselectAll()
{
    m_image.deselectAll();
}

int DesignDocument::addLayer(const DesignLayer& layer, const QString& undoText,
                             const std::function<void(DesignLayer&)>& prepare)
{
    const int index = m_image.LayersAdd(layer);
    DesignLayer& added = m_image.layer(index);
    NewLayer::applyRule(added, index, m_panelValues);
    if (prepare)
        prepare(added);
    const LayerId id = m_image.layerId(index);
    m_undo.push(new PresenceCommand(*this, undoText, true, index, added, id, true));
    emit layerChanged(id, LayerGeometryChanged | LayerContentChanged);
    return index;
}

bool DesignDocument::removeLayer(int index)
{
    if (index <= 0 || index >= m_image.LayersCount())
        return false;
    m_edit = {};
    const LayerId id = m_image.layerId(index);
    DesignLayer value = m_image.layer(index);
    value.Selected = false;
    m_undo.push(new PresenceCommand(*this, undoName(u"strUndoRemove", QStringLiteral("Remove")), false, index, std::move(value), id, false));
    return true;
}

bool DesignDocument::moveLayerInOrder(int from, int to)
{
    const int n = m_image.LayersCount();
    if (from <= 0 || to <= 0 || from >= n || to >= n || from == to)
        return false;
    m_undo.push(new OrderCommand(*this, undoName(u"strUndoArrange", QStringLiteral("Arrange")), m_image.layerId(from), from, to));
    return true;
}

void DesignDocument::setLayer(int index, const DesignLayer& after, const QString& undoText, LayerEditStep step)
{
    const DesignLayer& before = m_image.layer(index);
    if (before == after && before.Kind() == after.Kind())
        return;
    m_undo.push(new LayerValueCommand(*this, undoText, m_image.layerId(index), before, after, 0, step));
}

void DesignDocument::setLayerText(int index, const QString& text, const QString& undoText, int burst)
{
    if (index <= 0 || index >= m_image.LayersCount())
        return;
    const DesignLayer& before = m_image.layer(index);
    if (before.Kind() != LayerKind::Text || before.Text == text)
        return;
    DesignLayer after = before;
    after.Text = text;
    m_undo.push(new LayerValueCommand(*this, undoText, m_image.layerId(index), before, after, burst));
}

void DesignDocument::setBackgroundColor(LayerColor color, const QString& undoText)
{
    if (color == m_image.Background)
        return;
    m_undo.push(new BackgroundCommand(*this, undoText, m_image.Background, color));
}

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
    if (index <= 0 || index >= m_image.LayersCount())
        return false;
    if (kind == GeometryEdit::Resize && !canResize(index))
        return false;
    m_edit.index = index;
    m_edit.id = m_image.layerId(index);
    m_edit.kind = kind;
    m_edit.pressRect = m_image.layer(index).LayerRect();
    m_edit.current = m_edit.pressRect;
    m_edit.group.clear();
    if (kind == GeometryEdit::Move && m_image.layer(index).Selected) {
        for (int i : selectedIndexes())
            if (i != index)
                m_edit.group.push_back({m_image.layerId(i), m_image.layer(i).LayerRect(), m_image.layerBounds(i)});
    }
    if (!m_edit.group.empty())
        m_edit.group.push_back({m_edit.id, m_edit.pressRect, m_image.layerBounds(index)});
    return true;
}

QRect DesignDocument::updateGeometryEdit(const QRect& proposed)
{
    if (m_edit.index < 0)
        return {};
    const int index = m_image.indexOfId(m_edit.id);
    if (index <= 0) {
        m_edit = {};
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
        const QPoint wanted = proposed.topLeft() - m_edit.pressRect.topLeft();
        const QPoint shift = clampMoving(all.translated(wanted), design).topLeft() - all.topLeft();
        for (const auto& m : m_edit.group) {
            const int i = m_image.indexOfId(m.id);
            if (i <= 0)
                continue;
            DesignLayer& member = m_image.layer(i);
            member.PosX = m.pressRect.x() + shift.x();
            member.PosY = m.pressRect.y() + shift.y();
            if (m.id != m_edit.id)
                emit layerChanged(m.id, LayerGeometryChanged);
        }
    } else if (m_edit.kind == GeometryEdit::Move) {
        // A text layer with auto size moves by the box it shows.
        const QRect shown = m_image.layerBounds(index);
        const QRect clamped = clampMoving(QRect(proposed.topLeft(), shown.size()), design);
        l.PosX = clamped.x();
        l.PosY = clamped.y();
    } else {
        setBox(l, clampResizing(proposed, m_edit.pressRect, design));
    }
    m_edit.current = l.LayerRect();
    m_image.notifyLayer(index, m_edit.kind == GeometryEdit::Move ? LayerEvent::Moving : LayerEvent::Resizing);
    emit layerChanged(m_edit.id, m_edit.kind == GeometryEdit::Move ? LayerGeometryChanged
                                                                   : LayerGeometryChanged | LayerContentChanged);
    m_image.Update();
    return m_edit.current;
}

void DesignDocument::endGeometryEdit()
{
    if (m_edit.index < 0)
        return;
    const Edit edit = m_edit;
    m_edit = {};
    const int index = m_image.indexOfId(edit.id);
    if (index <= 0 || edit.current == edit.pressRect)
        return;
    const bool move = edit.kind == GeometryEdit::Move;
    if (!edit.group.empty()) {
        m_undo.beginMacro(undoName(u"strUndoMove", QStringLiteral("Move")));
        for (const auto& m : edit.group) {
            const int i = m_image.indexOfId(m.id);
            if (i > 0 && m_image.layer(i).LayerRect() != m.pressRect)
                m_undo.push(new GeometryCommand(*this, QString(), m.id, m.pressRect, m_image.layer(i).LayerRect(), true));
        }
        m_undo.endMacro();
        m_image.notifyLayer(index, LayerEvent::Moved);
        return;
    }
    m_undo.push(new GeometryCommand(*this, move ? undoName(u"strUndoMove", QStringLiteral("Move")) : undoName(u"strUndoResize", QStringLiteral("Resize")), edit.id, edit.pressRect, edit.current,
                                    true));
    m_image.notifyLayer(index, move ? LayerEvent::Moved : LayerEvent::Resized);
}

void DesignDocument::nudgeLayer(int index, int dx, int dy)
{
    if (index <= 0 || index >= m_image.LayersCount())
        return;
    const DesignLayer& l = m_image.layer(index);
    const QRect shown = m_image.layerBounds(index);
    const QRect moved = clampMoving(shown.translated(dx, dy), QSize(m_badge.width, m_badge.height));
    QRect after = l.LayerRect();
    after.moveTopLeft(moved.topLeft());
    if (after == l.LayerRect())
        return;
    m_undo.push(new GeometryCommand(*this, undoName(u"strUndoMove", QStringLiteral("Move")), m_image.layerId(index), l.LayerRect(), after, false));
    m_image.notifyLayer(index, LayerEvent::Moved);
}

void DesignDocument::setBox(DesignLayer& l, const QRect& box)
{
    l.PosX = box.x();
    l.PosY = box.y();
    l.Width = box.width();
    l.Height = box.height();
}

void DesignDocument::applyGeometry(LayerId id, const QRect& box)
{
    const int index = m_image.indexOfId(id);
    if (index < 0)
        return;
    DesignLayer& l = m_image.layer(index);
    const bool resized = l.Width != box.width() || l.Height != box.height();
    setBox(l, box);
    emit layerChanged(id, resized ? LayerGeometryChanged | LayerContentChanged : LayerGeometryChanged);
    m_image.notifyLayer(index, resized ? LayerEvent::Resized : LayerEvent::Moved);
    m_image.Update();
}

void DesignDocument::applyLayer(LayerId id, const DesignLayer& value)
{
    const int index = m_image.indexOfId(id);
    if (index < 0)
        return;
    DesignLayer& l = m_image.layer(index);
    const bool selected = l.Selected;
    l = value;
    l.Selected = selected; // selection is the view's, not part of the step
    emit layerChanged(id, LayerGeometryChanged | LayerContentChanged);
    m_image.notifyLayer(index, LayerEvent::Edited);
    m_image.Update();
}

void DesignDocument::applyBackground(LayerColor color)
{
    m_image.Background = color;
    m_image.BackgroundStyle = ViewBackgroundStyle::Solid;
    emit backgroundChanged();
    m_image.Update();
}

void DesignDocument::applyRemove(LayerId id)
{
    const int index = m_image.indexOfId(id);
    if (index <= 0)
        return;
    if (m_edit.id == id)
        m_edit = {};
    m_image.LayersRemove(index);
    emit selectionChanged();
}

void DesignDocument::applyInsert(int index, const DesignLayer& layer, LayerId id)
{
    m_image.insertLayer(std::clamp(index, 1, m_image.LayersCount()), layer, id);
    emit layerChanged(id, LayerGeometryChanged | LayerContentChanged);
}

void DesignDocument::applyMove(LayerId id, int to)
{
    const int from = m_image.indexOfId(id);
    if (from <= 0)
        return;
    m_image.moveLayer(from, std::clamp(to, 1, m_image.LayersCount() - 1));
    emit selectionChanged();
}

QString DesignDocument::undoName(QStringView key, const QString& english) const
{
    return m_undoNames ? m_undoNames(key) : english;
}

// ---- Several layers -------------------------------------------------------------

std::vector<int> DesignDocument::selectedIndexes() const
{
    std::vector<int> out;
    for (int i = 1; i < m_image.LayersCount(); ++i)
        if (m_image.layer(i).Selected)
            out.push_back(i);
    return out;
}

std::vector<int> DesignDocument::targetIndexes() const
{
    std::vector<int> out = selectedIndexes();
    if (out.empty() && currentIndex() > 0)
        out.push_back(currentIndex());
    return out;
}

void DesignDocument::toggleSelected(int index)
{
    if (index <= 0 || index >= m_image.LayersCount())
        return;
    DesignLayer& l = m_image.layer(index);
    if (!l.Selected) {
        m_image.selectLayer(index, false);
        return;
    }
    l.Selected = false;
    m_image.notifyLayer(index, LayerEvent::Deselected);
    if (currentIndex() == index) {
        const std::vector<int> rest = selectedIndexes();
        m_image.setLayersCurrent(rest.empty() ? 0 : rest.back());
    }
    emit selectionChanged();
}

void DesignDocument::selectLayers(const std::vector<int>& indexes)
{
    std::vector<bool> wanted(static_cast<std::size_t>(m_image.LayersCount()), false);
    for (int i : indexes)
        if (i > 0 && i < m_image.LayersCount())
            wanted[static_cast<std::size_t>(i)] = true;
    bool changed = false;
    int top = 0;
    for (int i = 0; i < m_image.LayersCount(); ++i) {
        DesignLayer& l = m_image.layer(i);
        const bool want = wanted[static_cast<std::size_t>(i)];
        if (want)
            top = i;
        if (l.Selected != want) {
            l.Selected = want;
            changed = true;
            m_image.notifyLayer(i, want ? LayerEvent::Selected : LayerEvent::Deselected);
        }
    }
    const int current = currentIndex();
    if (current <= 0 || current >= m_image.LayersCount() || !wanted[static_cast<std::size_t>(current)]) {
        if (current != top) {
            m_image.setLayersCurrent(top);
            changed = true;
        }
    }
    if (changed)
        emit selectionChanged();
}

void DesignDocument::selectAll()
{
    std::vector<int> all;
    for (int i = 1; i < m_image.LayersCount(); ++i)
        if (m_image.layer(i).Visible && m_image.layer(i).Selectable)
            all.push_back(i);
    selectLayers(all);
}

int DesignDocument::removeLayers(const std::vector<int>& indexes, const QString& undoText)
{
    std::vector<LayerId> ids;
    for (int i : indexes)
        if (i > 0 && i < m_image.LayersCount())
            ids.push_back(m_image.layerId(i));
    if (ids.empty())
        return 0;
    m_edit = {};
    m_undo.beginMacro(undoText);
    for (LayerId id : ids) {
        const int index = m_image.indexOfId(id);
        DesignLayer value = m_image.layer(index);
        value.Selected = false;
        m_undo.push(new PresenceCommand(*this, undoText, false, index, std::move(value), id, false));
    }
    m_undo.endMacro();
    return static_cast<int>(ids.size());
}

void DesignDocument::setBoxes(const std::vector<std::pair<int, QRect>>& boxes, const QString& undoText)
{
    std::vector<std::pair<int, QRect>> changed;
    for (const auto& [i, box] : boxes)
        if (i > 0 && i < m_image.LayersCount() && m_image.layer(i).LayerRect() != box)
            changed.emplace_back(i, box);
    if (changed.empty())
        return;
    m_undo.beginMacro(undoText);
    for (const auto& [i, box] : changed)
        m_undo.push(new GeometryCommand(*this, undoText, m_image.layerId(i), m_image.layer(i).LayerRect(), box, false));
    m_undo.endMacro();
}

void DesignDocument::setLayers(const std::vector<std::pair<int, DesignLayer>>& values, const QString& undoText)
{
    std::vector<std::pair<LayerId, DesignLayer>> changed;
    for (const auto& [i, after] : values) {
        if (i < 0 || i >= m_image.LayersCount())
            continue;
        const DesignLayer& before = m_image.layer(i);
        if (!(before == after && before.Kind() == after.Kind()))
            changed.emplace_back(m_image.layerId(i), after);
    }
    if (changed.empty())
        return;
    m_undo.beginMacro(undoText);
    for (const auto& [id, after] : changed)
        m_undo.push(new LayerValueCommand(*this, undoText, id, m_image.layer(m_image.indexOfId(id)), after));
    m_undo.endMacro();
}

std::vector<int> DesignDocument::insertLayers(const std::vector<DesignLayer>& layers, const QString& undoText)
{
    if (layers.empty())
        return {};
    qint64 pixels = 0;
    for (int i = 0; i < m_image.LayersCount(); ++i)
        pixels += qint64(m_image.layer(i).Picture().width()) * m_image.layer(i).Picture().height();
    for (const DesignLayer& l : layers) {
        TemplateFile::checkPictureFits(l.Picture().size(), pixels); // throws before anything changes
        pixels += qint64(l.Picture().width()) * l.Picture().height();
    }
    std::vector<LayerId> ids;
    m_undo.beginMacro(undoText);
    for (DesignLayer l : layers) {
        l.Selected = false;
        l.PosX = std::max(0, l.PosX); // -1 would mean the default place
        l.PosY = std::max(0, l.PosY);
        const int index = m_image.LayersAdd(l);
        const LayerId id = m_image.layerId(index);
        ids.push_back(id);
        m_undo.push(new PresenceCommand(*this, undoText, true, index, m_image.layer(index), id, true));
        emit layerChanged(id, LayerGeometryChanged | LayerContentChanged);
    }
    m_undo.endMacro();
    std::vector<int> indexes;
    for (LayerId id : ids)
        indexes.push_back(m_image.indexOfId(id));
    selectLayers(indexes);
    return indexes;
}

bool DesignDocument::restack(const std::vector<int>& indexes, Restack how, const QString& undoText)
{
    const int n = m_image.LayersCount();
    std::vector<int> sorted;
    for (int i : indexes)
        if (i > 0 && i < n)
            sorted.push_back(i);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Each move is planned on the order as it is after the moves before it.
    std::vector<std::pair<int, int>> moves;
    const int k = static_cast<int>(sorted.size());
    switch (how) {
    case Restack::ToFront:
        if (k > 0 && sorted.front() != n - k) // not already the top k in a row
            for (int j = 0; j < k; ++j)
                moves.emplace_back(sorted[std::size_t(j)] - j, n - 1);
        break;
    case Restack::ToBack:
        if (k > 0 && sorted.back() != k)
            for (int j = k - 1, moved = 0; j >= 0; --j, ++moved)
                moves.emplace_back(sorted[std::size_t(j)] + moved, 1);
        break;
    case Restack::Up: {
        int limit = n - 1;
        for (int j = k - 1; j >= 0; --j) {
            const int from = sorted[std::size_t(j)];
            if (from < limit)
                moves.emplace_back(from, from + 1);
            limit = from < limit ? from : from - 1;
        }
        break;
    }
    case Restack::Down: {
        int limit = 1;
        for (int j = 0; j < k; ++j) {
            const int from = sorted[std::size_t(j)];
            if (from > limit)
                moves.emplace_back(from, from - 1);
            limit = from > limit ? from : from + 1;
        }
        break;
    }
    }
    moves.erase(std::remove_if(moves.begin(), moves.end(), [](const auto& m) { return m.first == m.second; }), moves.end());
    if (moves.empty())
        return false;
    m_undo.beginMacro(undoText);
    for (const auto& [from, to] : moves)
        m_undo.push(new OrderCommand(*this, undoText, m_image.layerId(from), from, to));
    m_undo.endMacro();
    return true;
}

void DesignDocument::nudgeLayers(const std::vector<int>& indexes, int dx, int dy)
{
    std::vector<int> valid;
    QRect all;
    for (int i : indexes) {
        if (i <= 0 || i >= m_image.LayersCount())
            continue;
        valid.push_back(i);
        all = all.isNull() ? layerBounds(i) : all.united(layerBounds(i));
    }
    if (valid.empty())
        return;
    if (valid.size() == 1) {
        nudgeLayer(valid.front(), dx, dy);
        return;
    }
    const QPoint shift = clampMoving(all.translated(dx, dy), QSize(m_badge.width, m_badge.height)).topLeft() - all.topLeft();
    std::vector<std::pair<int, QRect>> boxes;
    for (int i : valid)
        boxes.emplace_back(i, m_image.layer(i).LayerRect().translated(shift));
    setBoxes(boxes, undoName(u"strUndoMove", QStringLiteral("Move")));
}
