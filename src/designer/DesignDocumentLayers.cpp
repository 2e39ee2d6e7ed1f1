// DesignDocument's edits of several layers at once: the selection, removing,
// moving, restacking and replacing layers as one undo step each.
#include "designer/DesignDocument.h"

#include "designer/DocumentCommands.h"
#include "designer/TemplateFile.h"
#include "log/KvellisError.h"

#include <algorithm>

using namespace DocumentCommands;

// ---- Several layers -------------------------------------------------------------

std::vector<int> DesignDocument::selectedIndexes() const
{
    // The loop starts at 1, so the background is never listed even if its flag is set. Ascending
    // indexes give the bottom-first order that toggleSelected relies on when it takes rest.back()
    // as the topmost.
    std::vector<int> out;
    for (int i = 1; i < m_image.layerCount(); ++i)
        if (m_image.layer(i).selected)
            out.push_back(i);
    return out;
}

std::vector<int> DesignDocument::targetIndexes() const
{
    std::vector<int> out = selectedIndexes();
    // The current layer stands in only when it is above 0. With nothing selected and the
    // background current, the result is empty.
    if (out.empty() && currentIndex() > 0)
        out.push_back(currentIndex());
    return out;
}

void DesignDocument::toggleSelected(int index)
{
    if (index <= 0 || index >= m_image.layerCount())
        return;
    DesignLayer& l = m_image.layer(index);
    // An unselected layer is added through the image's own selectLayer, and the function returns
    // without emitting selectionChanged itself.
    if (!l.selected) {
        m_image.selectLayer(index, false);
        return;
    }
    l.selected = false;
    m_image.notifyLayer(index, LayerEvent::Deselected);
    // The current layer moves only when the layer just deselected was current. It goes to the
    // topmost layer still selected, or to 0 when none remains. E.g. with 2, 4 and 5 selected and 5
    // current, toggling 5 makes 4 current.
    if (currentIndex() == index) {
        const std::vector<int> rest = selectedIndexes();
        m_image.setCurrentIndex(rest.empty() ? 0 : rest.back());
    }
    emit selectionChanged();
}

void DesignDocument::selectLayers(const std::vector<int>& indexes)
{
    // One flag per layer. Index 0 and out-of-range indexes are dropped, so a selected background
    // is deselected here.
    std::vector<bool> wanted(static_cast<std::size_t>(m_image.layerCount()), false);
    for (int i : indexes)
        if (i > 0 && i < m_image.layerCount())
            wanted[static_cast<std::size_t>(i)] = true;
    bool changed = false;
    // top ends as the highest wanted index, or 0 when nothing is wanted.
    int top = 0;
    for (int i = 0; i < m_image.layerCount(); ++i) {
        DesignLayer& l = m_image.layer(i);
        const bool want = wanted[static_cast<std::size_t>(i)];
        if (want)
            top = i;
        if (l.selected != want) {
            l.selected = want;
            changed = true;
            m_image.notifyLayer(i, want ? LayerEvent::Selected : LayerEvent::Deselected);
        }
    }
    const int current = currentIndex();
    // A wanted current layer stays current; any other gives way to top. E.g. wanting {3, 6} with 2
    // current makes 6 current, and an empty list makes 0 current. The range test keeps the wanted
    // lookup in bounds.
    if (current <= 0 || current >= m_image.layerCount() || !wanted[static_cast<std::size_t>(current)]) {
        if (current != top) {
            m_image.setCurrentIndex(top);
            changed = true;
        }
    }
    if (changed)
        emit selectionChanged();
}

// Hidden or unselectable layers are left out, so selectLayers deselects them.
void DesignDocument::selectAll()
{
    std::vector<int> all;
    for (int i = 1; i < m_image.layerCount(); ++i)
        if (m_image.layer(i).visible && m_image.layer(i).selectable)
            all.push_back(i);
    selectLayers(all);
}

int DesignDocument::removeLayers(const std::vector<int>& indexes, const QString& undoText)
{
    if (m_frozen)
        return 0;
    // Indexes become ids first because each removal shifts the layers above it; each index is
    // looked up again by id just before its step.
    std::vector<LayerId> ids;
    for (int i : indexes)
        if (i > 0 && i < m_image.layerCount())
            ids.push_back(m_image.layerId(i));
    if (ids.empty())
        return 0;
    // A drag under way is forgotten, since its layer may be among those removed.
    clearEdit();
    // The macro makes all the removals one undo step under undoText.
    m_undo.beginMacro(undoText);
    for (LayerId id : ids) {
        const int index = m_image.indexOfId(id);
        // The copy kept by the step carries no selection.
        DesignLayer value = m_image.layer(index);
        value.selected = false;
        m_undo.push(new PresenceCommand(*this, undoText, false, index, std::move(value), id, false));
    }
    m_undo.endMacro();
    return static_cast<int>(ids.size());
}

void DesignDocument::setBoxes(const std::vector<std::pair<int, QRect>>& boxes, const QString& undoText)
{
    if (m_frozen)
        return;
    std::vector<std::pair<int, QRect>> changed;
    // Only layers above 0 whose stored box differs get a step.
    for (const auto& [i, box] : boxes)
        if (i > 0 && i < m_image.layerCount() && m_image.layer(i).rect() != box)
            changed.emplace_back(i, box);
    // When nothing changes, the function returns before any macro is opened, so the history gains
    // no empty entry.
    if (changed.empty())
        return;
    m_undo.beginMacro(undoText);
    for (const auto& [i, box] : changed)
        m_undo.push(new GeometryCommand(*this, undoText, m_image.layerId(i), m_image.layer(i).rect(), box, false));
    m_undo.endMacro();
}

void DesignDocument::setLayers(const std::vector<std::pair<int, DesignLayer>>& values, const QString& undoText)
{
    if (m_frozen)
        return;
    std::vector<std::pair<LayerId, DesignLayer>> changed;
    for (const auto& [i, after] : values) {
        // Index 0 is accepted here, unlike in the other edits, so the background's properties can
        // be replaced too.
        if (i < 0 || i >= m_image.layerCount())
            continue;
        const DesignLayer& before = m_image.layer(i);
        if (!(before == after && before.kind() == after.kind()))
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
    if (m_frozen)
        return {};
    if (layers.empty())
        return {};
    // The pixel count of every picture already in the design is summed. Each new picture is then
    // checked against the running total, so a paste that does not fit throws before the history or
    // the image is touched.
    qint64 pixels = 0;
    for (int i = 0; i < m_image.layerCount(); ++i)
        pixels += qint64(m_image.layer(i).picture().width()) * m_image.layer(i).picture().height();
    for (const DesignLayer& l : layers) {
        TemplateFile::checkPictureFits(l.picture().size(), pixels); // throws before anything changes
        pixels += qint64(l.picture().width()) * l.picture().height();
    }
    std::vector<LayerId> ids;
    m_undo.beginMacro(undoText);
    for (DesignLayer l : layers) {
        l.selected = false;
        l.posX = std::max(0, l.posX); // -1 would mean the default place
        l.posY = std::max(0, l.posY);
        const int index = m_image.addLayer(l);
        const LayerId id = m_image.layerId(index);
        ids.push_back(id);
        m_undo.push(new PresenceCommand(*this, undoText, true, index, m_image.layer(index), id, true));
        // Both flags are sent because the appended layer is new in place and in look.
        emit layerChanged(id, LayerGeometryChanged | LayerContentChanged);
    }
    m_undo.endMacro();
    // Indexes are read again by id once the macro is closed. selectLayers then selects exactly the
    // pasted layers and makes the topmost one current.
    std::vector<int> indexes;
    for (LayerId id : ids)
        indexes.push_back(m_image.indexOfId(id));
    selectLayers(indexes);
    return indexes;
}

bool DesignDocument::restack(const std::vector<int>& indexes, Restack how, const QString& undoText)
{
    if (m_frozen)
        return false;
    const int n = m_image.layerCount();
    std::vector<int> sorted;
    for (int i : indexes)
        if (i > 0 && i < n)
            sorted.push_back(i);
    std::sort(sorted.begin(), sorted.end());
    // Out-of-range indexes, 0 and duplicates are dropped, and the rest are sorted bottom first.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Each move is planned on the order as it is after the moves before it.
    std::vector<std::pair<int, int>> moves;
    const int k = static_cast<int>(sorted.size());
    switch (how) {
    case Restack::ToFront:
        // Bottom first, each chosen layer goes to n - 1; after j moves it sits j places lower.
        // E.g. n = 6 and {1, 3} give (1,5) then (2,5), keeping 1 below 3. The plan is skipped when
        // the layers already are n - k to n - 1.
        if (k > 0 && sorted.front() != n - k) // not already the top k in a row
            for (int j = 0; j < k; ++j)
                moves.emplace_back(sorted[std::size_t(j)] - j, n - 1);
        break;
    case Restack::ToBack:
        // Top first, each chosen layer goes to 1, and each earlier move has pushed it up by one.
        // E.g. {1, 3} give (3,1) then (2,1).
        if (k > 0 && sorted.back() != k)
            for (int j = k - 1, moved = 0; j >= 0; --j, ++moved)
                moves.emplace_back(sorted[std::size_t(j)] + moved, 1);
        break;
    case Restack::Up: {
        // limit is the highest index the next layer may reach. A layer that is blocked lowers the
        // limit below itself, so the chosen layers never jump over one another. E.g. n = 6: {4, 5}
        // makes no move, while {2, 3} gives (3,4) then (2,3).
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
        // This mirrors Up, working bottom first, with 1 as the floor.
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
    // Moves that would leave a layer in place are removed. When none remains, false is returned
    // and no history entry is made.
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
    if (m_frozen)
        return;
    std::vector<int> valid;
    QRect all;
    for (int i : indexes) {
        if (i <= 0 || i >= m_image.layerCount())
            continue;
        valid.push_back(i);
        // The union of the shown boxes is clamped as one, so the group keeps its spacing.
        all = all.isNull() ? layerBounds(i) : all.united(layerBounds(i));
    }
    if (valid.empty())
        return;
    // A single layer goes through nudgeLayer and its own step.
    if (valid.size() == 1) {
        nudgeLayer(valid.front(), dx, dy);
        return;
    }
    // E.g. a union at x 10 with dx -20 clamps to x 0, so every member shifts by -10.
    const QPoint shift = clampMoving(all.translated(dx, dy), QSize(m_badge.width, m_badge.height)).topLeft() - all.topLeft();
    std::vector<std::pair<int, QRect>> boxes;
    for (int i : valid)
        boxes.emplace_back(i, m_image.layer(i).rect().translated(shift));
    // setBoxes drops unchanged boxes, so a nudge blocked at the edge adds no step.
    setBoxes(boxes, undoName(u"strUndoMove", QStringLiteral("Move")));
}
