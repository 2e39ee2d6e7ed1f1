#pragma once
// The undo steps of DesignDocument: the only writers of the design that
// bypass the history. Internal to the designer library.
#include "designer/DesignDocument.h"

#include <QUndoCommand>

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
