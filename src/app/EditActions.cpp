/*
 * Builds the Edit menu and the view's context menu and carries out their commands: cut, copy,
 * paste, duplicate, delete, select all, in-place text editing, align, distribute, restack and
 * turn. Each command reads the targets from DesignDocument, works out new boxes or layers with the
 * LayerArrange helpers, and hands them to the document in one named undo step; the view is never
 * written directly. Menu texts are filled in only by retranslate, through the object/key pairs in
 * m_named. updateEnabled runs on every selection, document, order or undo-stack change, so the
 * enabled state follows the document.
 */
#include "app/EditActions.h"

#include "app/DesignView.h"
#include "designer/LayerRenderer.h"
#include "designer/NewLayer.h"
#include "designer/TemplateFile.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <memory>

using namespace LayerArrange;

EditActions::EditActions(DesignDocument& doc, DesignView& view, StringTable& strings, QWidget* owner)
    : QObject(owner), m_doc(doc), m_view(view), m_owner(owner), m_strings(strings)
{
    // The menu keeps m_menu so makeUndoActions can place Undo and Redo at its top, before the
    // separator added just below.
    QMenu* edit = new QMenu(owner);
    m_menu = edit;
    edit->setObjectName(QStringLiteral("mnuEdit"));
    m_named.push_back({edit, u"strEditMenu"});
    makeUndoActions();
    edit->addSeparator();

    m_context = new QMenu(owner);
    m_context->setObjectName(QStringLiteral("mnuDesignContext"));
    // Actions start with empty text; retranslate later sets each one from the key registered here.
    QAction* cut = add(edit, "actCut", u"strCut", QKeySequence::Cut, [this] { this->cut(); });
    QAction* copy = add(edit, "actCopy", u"strCopy", QKeySequence::Copy, [this] { this->copy(); });
    m_paste = add(edit, "actPaste", u"strPaste", QKeySequence::Paste, [this] { paste(); });
    QAction* dup = add(edit, "actDuplicate", u"strDuplicate", QKeySequence(Qt::CTRL | Qt::Key_D), [this] { duplicate(); });
    QAction* del = add(edit, "actDelete", u"strDelete", QKeySequence(), [this] { remove(); });
    QAction* all = add(edit, "actSelectAll", u"strSelectAll", QKeySequence::SelectAll, [this] { selectAll(); });
    // Cut, copy, duplicate and delete are enabled only when a design is open and at least one
    // layer is targeted; the align and restack actions are added to this list below.
    m_needSelection = {cut, copy, dup, del};
    // The words of the current text layer, edited in place as a double-click does.
    m_editText = add(edit, "actEditText", u"strEditTextAction", QKeySequence(),
                     [this] { m_view.editCurrentText(); });
    m_context->addAction(m_editText);
    m_context->addSeparator();
    m_context->addActions({cut, copy, m_paste, dup, del});
    m_context->addSeparator();
    m_context->addAction(all);
    edit->addSeparator();

    QMenu* alignMenu = submenu(edit, "mnuAlign", u"strAlignMenu");
    const struct {
        const char* name;
        const char16_t* key;
        Align how;
    } aligns[] = {
        {"actAlignLeft", u"strAlignLeft", Align::Left},     {"actAlignCentre", u"strAlignCentre", Align::Centre},
        {"actAlignRight", u"strAlignRight", Align::Right},  {"actAlignTop", u"strAlignTop", Align::Top},
        {"actAlignMiddle", u"strAlignMiddle", Align::Middle}, {"actAlignBottom", u"strAlignBottom", Align::Bottom},
    };
    for (const auto& a : aligns) {
        // The value is copied out of the loop's table so each lambda keeps its own alignment after
        // the table goes out of scope.
        const Align how = a.how;
        m_needSelection.push_back(add(alignMenu, a.name, a.key, QKeySequence(), [this, how] { align(how); }));
    }
    alignMenu->addSeparator();
    m_distributeH = add(alignMenu, "actDistributeH", u"strDistributeH", QKeySequence(), [this] { distribute(Axis::Horizontal); });
    m_distributeV = add(alignMenu, "actDistributeV", u"strDistributeV", QKeySequence(), [this] { distribute(Axis::Vertical); });

    QMenu* order = submenu(edit, "mnuOrder", u"strOrderMenu");
    const struct {
        const char* name;
        const char16_t* key;
        QKeySequence keys;
        DesignDocument::Restack how;
    } orders[] = {
        {"actBringToFront", u"strBringToFront", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight), DesignDocument::Restack::ToFront},
        {"actBringForward", u"strBringForward", QKeySequence(Qt::CTRL | Qt::Key_BracketRight), DesignDocument::Restack::Up},
        {"actSendBackward", u"strSendBackward", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), DesignDocument::Restack::Down},
        {"actSendToBack", u"strSendToBack", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft), DesignDocument::Restack::ToBack},
    };
    for (const auto& o : orders) {
        const auto how = o.how;
        m_needSelection.push_back(add(order, o.name, o.key, o.keys, [this, how] { restack(how); }));
    }

    QMenu* turnMenu = submenu(edit, "mnuTurn", u"strTurnMenu");
    const struct {
        const char* name;
        const char16_t* key;
        Turn turn;
    } turns[] = {
        {"actRotateLeft", u"strRotateLeft", Turn::Left},
        {"actRotateRight", u"strRotateRight", Turn::Right},
        {"actFlipH", u"strFlipH", Turn::FlipHorizontal},
        {"actFlipV", u"strFlipV", Turn::FlipVertical},
    };
    for (const auto& t : turns) {
        const Turn how = t.turn;
        m_turns.push_back(add(turnMenu, t.name, t.key, QKeySequence(), [this, how] { turn(how); }));
    }
    m_context->addSeparator();
    m_context->addMenu(alignMenu);
    m_context->addMenu(order);
    m_context->addMenu(turnMenu);

    // The view asks for its own context menu, so right-clicks pop m_context at the mouse, mapped
    // from view to screen coordinates.
    DesignView* shown = &m_view;
    shown->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(shown, &QWidget::customContextMenuRequested, this,
            [this, shown](const QPoint& pos) { m_context->popup(shown->mapToGlobal(pos)); });
    auto refresh = [this] { updateEnabled(); };
    connect(&m_doc, &DesignDocument::selectionChanged, this, refresh);
    connect(&m_doc, &DesignDocument::documentChanged, this, refresh);
    connect(&m_doc, &DesignDocument::orderChanged, this, refresh);
    connect(&m_doc.undoStack(), &QUndoStack::indexChanged, this, refresh);
    // No step is taken back while a drag is under way or the design is being sent.
    connect(&m_doc, &DesignDocument::historyLockChanged, this, &EditActions::updateUndoEnabled);
    // The document names its own undo steps through the string table, so those names follow the
    // language too.
    m_doc.setUndoNames([this](QStringView key) { return m_strings.text(key); });
    updateEnabled();
}

QAction* EditActions::add(QMenu* menu, const char* objectName, const char16_t* key, const QKeySequence& keys,
                          std::function<void()> run)
{
    // The shortcut is set only for a non-empty sequence, so the actions made with QKeySequence()
    // carry none.
    QAction* action = menu->addAction(QString());
    action->setObjectName(QLatin1String(objectName));
    if (!keys.isEmpty())
        action->setShortcut(keys);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_named.push_back({action, key});
    return action;
}

QMenu* EditActions::submenu(QMenu* parent, const char* objectName, const char16_t* key)
{
    QMenu* menu = parent->addMenu(QString());
    menu->setObjectName(QLatin1String(objectName));
    m_named.push_back({menu, key});
    return menu;
}

void EditActions::retranslate()
{
    // The undo and redo actions are rebuilt first, since the stack fixes their prefix text when
    // they are created.
    makeUndoActions();
    for (const Named& n : m_named) {
        const QString text = m_strings.text(n.key);
        if (auto* action = qobject_cast<QAction*>(n.object))
            action->setText(text);
        else if (auto* menu = qobject_cast<QMenu*>(n.object))
            menu->setTitle(text);
    }
    updateEnabled();
}

void EditActions::updateEnabled()
{
    const bool design = m_doc.hasDesign();
    const std::size_t selected = m_doc.targetIndexes().size();
    for (QAction* a : m_needSelection)
        a->setEnabled(design && selected > 0);
    m_paste->setEnabled(design);
    const int current = design ? m_doc.currentIndex() : -1;
    // Layer 0 is the background, so editing text needs a current index above 0 whose layer is a
    // text layer.
    m_editText->setEnabled(current > 0 && m_doc.image().layer(current).kind() == LayerKind::Text);
    // Distributing spaces boxes between the outer two, so it needs at least three targets.
    m_distributeH->setEnabled(design && selected >= 3);
    m_distributeV->setEnabled(design && selected >= 3);
    // Turn actions depend only on targets that are pictures or photos; a selection of text alone
    // leaves them disabled.
    const bool pictures = design && !pictureTargets().empty();
    for (QAction* a : m_turns)
        a->setEnabled(pictures);
    updateUndoEnabled();
}

void EditActions::makeUndoActions()
{
    // The new actions go where the old Undo was; on the first call they go before the menu's first
    // action, or at the end when it has none.
    QAction* before = m_undo ? m_undo : (m_menu->actions().isEmpty() ? nullptr : m_menu->actions().constFirst());
    QUndoStack& stack = m_doc.undoStack();
    // The stack keeps each action's state and text ("Undo Align Top") in step with its steps.
    QAction* undo = stack.createUndoAction(m_menu, m_strings.text(u"strUndo"));
    QAction* redo = stack.createRedoAction(m_menu, m_strings.text(u"strRedo"));
    undo->setObjectName(QStringLiteral("actUndo"));
    redo->setObjectName(QStringLiteral("actRedo"));
    undo->setShortcut(QKeySequence::Undo);
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // The step's name goes into the language's own phrase ("撤销左对齐" has no space).
    auto name = [this](QAction* action, const char16_t* plain, const char16_t* named) {
        return [this, action, plain, named](const QString& step) {
            action->setText(step.isEmpty() ? m_strings.text(plain) : m_strings.format(named, {step}));
        };
    };
    connect(&stack, &QUndoStack::undoTextChanged, undo, name(undo, u"strUndo", u"strUndoNamed"));
    connect(&stack, &QUndoStack::redoTextChanged, redo, name(redo, u"strRedo", u"strRedoNamed"));
    // The signals fire only on change, so the texts are set once now from the stack's present
    // state.
    name(undo, u"strUndo", u"strUndoNamed")(stack.canUndo() ? stack.undoText() : QString());
    name(redo, u"strRedo", u"strRedoNamed")(stack.canRedo() ? stack.redoText() : QString());
    m_menu->insertAction(before, undo);
    m_menu->insertAction(before, redo);
    // The old actions are deleted only after the new ones are in the menu, which keeps their
    // place; on the first call both are null.
    delete m_undo;
    delete m_redo;
    m_undo = undo;
    m_redo = redo;
    updateUndoEnabled();
}

void EditActions::updateUndoEnabled()
{
    // While the history is locked both stay disabled, whatever the stack allows.
    const bool locked = m_doc.historyLocked();
    m_undo->setEnabled(!locked && m_doc.undoStack().canUndo());
    m_redo->setEnabled(!locked && m_doc.undoStack().canRedo());
}

void EditActions::showError(const QString& text)
{
    // The box is opened without blocking and deletes itself when closed, titled with the window's
    // title.
    auto* box = new QMessageBox(QMessageBox::Critical, m_owner->window()->windowTitle(), text, QMessageBox::Ok, m_owner);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Returns a new QMimeData the caller owns: empty when no index is a real layer, else the layers in
// the program's own format plus a picture of them together.
QMimeData* EditActions::mimeDataFor(const std::vector<int>& indexes) const
{
    std::vector<DesignLayer> layers;
    std::vector<QRect> boxes;
    for (int i : indexes) {
        // Index 0 and indexes past the last layer are skipped.
        if (i <= 0 || i >= m_doc.image().layerCount())
            continue; // the background is never copied as a layer
        layers.push_back(m_doc.image().layer(i));
        boxes.push_back(m_doc.layerBounds(i));
    }
    auto* data = new QMimeData;
    if (layers.empty())
        return data;
    data->setData(QString::fromLatin1(kLayersMimeType), TemplateFile::layersToBytes(layers));
    // Other programs get the selection as a picture.
    const QRect all = united(boxes);
    QImage picture(all.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        for (std::size_t k = 0; k < layers.size(); ++k)
            if (layers[k].visible)
                LayerRenderer::paintLayer(p, layers[k], QRectF(boxes[k].translated(-all.topLeft())));
    }
    data->setImageData(picture);
    return data;
}

void EditActions::copy()
{
    if (!m_doc.hasDesign() || m_doc.targetIndexes().empty())
        return;
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(mimeDataFor(m_doc.targetIndexes()));
}

void EditActions::cut()
{
    // Nothing is cut while a geometry edit is running, so a drag is never left holding a removed
    // layer.
    if (!m_doc.hasDesign() || m_doc.targetIndexes().empty() || m_doc.geometryEditActive())
        return;
    copy();
    // The layers are copied before removal, and the removal is one undo step named after Cut.
    m_doc.removeLayers(m_doc.targetIndexes(), m_strings.text(u"strCut"));
}

void EditActions::remove()
{
    if (m_doc.hasDesign() && !m_doc.geometryEditActive())
        m_doc.removeLayers(m_doc.targetIndexes(), m_strings.text(u"strDelete"));
}

void EditActions::paste()
{
    if (!m_doc.hasDesign() || m_doc.geometryEditActive())
        return;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        pasteMimeData(*data);
}

// Returns true when the data was used or its error was shown, false when it held neither layers
// nor a usable picture.
bool EditActions::pasteMimeData(const QMimeData& data)
{
    const QSize design(m_doc.badgeType().width, m_doc.badgeType().height);
    try {
        // The program's own layer format is tried before any picture, so a copy from this program
        // pastes as layers, not as a flat image.
        if (data.hasFormat(QString::fromLatin1(kLayersMimeType))) {
            std::vector<DesignLayer> layers = TemplateFile::layersFromBytes(data.data(QString::fromLatin1(kLayersMimeType)));
            std::vector<QRect> boxes, existing;
            for (const DesignLayer& l : layers)
                boxes.push_back(l.rect());
            // Only layers from index 1 are compared, so the background never steers where pasted
            // layers land.
            for (int i = 1; i < m_doc.image().layerCount(); ++i)
                existing.push_back(m_doc.image().layer(i).rect());
            // Every pasted layer is moved by the same shift, which keeps their positions relative
            // to each other.
            const QPoint shift = pasteShift(boxes, existing, design);
            for (DesignLayer& l : layers) {
                l.posX += shift.x();
                l.posY += shift.y();
            }
            m_doc.insertLayers(layers, m_strings.text(u"strPaste"));
            return true;
        }
        if (data.hasImage()) {
            const QImage picture = qvariant_cast<QImage>(data.imageData());
            if (picture.isNull())
                return false;
            // A picture too big for the design is rejected by a thrown KvellisError, caught below.
            TemplateFile::checkPictureFits(picture.size());
            m_doc.addLayer(NewLayer::picture(), m_strings.text(u"strPaste"), [&](DesignLayer& l) {
                NewLayer::pictureDefaults(l, picture);
                // A picture larger than the badge is shown whole, its pixels kept.
                QSize box = picture.size();
                // A 400x200 picture on a 200x300 badge scales to 200x100 and is centred at
                // (0,100); expandedTo keeps each side at least 1 pixel.
                if (box.width() > design.width() || box.height() > design.height())
                    box = box.scaled(design, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
                l.width = box.width();
                l.height = box.height();
                const QRect placed = DesignDocument::clampMoving(
                    QRect(QPoint((design.width() - box.width()) / 2, (design.height() - box.height()) / 2), box), design);
                l.posX = placed.x();
                l.posY = placed.y();
            }, m_newLayerStyle ? m_newLayerStyle() : NewLayer::Style());
            return true;
        }
    } catch (const KvellisError& e) {
        showError(m_strings.format(u"strPasteFailed", {userMessage(e, m_strings)}));
        // The error is reported to the user, so the data counts as handled.
        return true;
    }
    return false;
}

void EditActions::duplicate()
{
    if (!m_doc.hasDesign() || m_doc.targetIndexes().empty() || m_doc.geometryEditActive())
        return;
    // Duplicate goes through the same data as copy but never touches the clipboard; unique_ptr
    // frees it after the paste.
    std::unique_ptr<QMimeData> data(mimeDataFor(m_doc.targetIndexes()));
    pasteMimeData(*data);
}

void EditActions::selectAll()
{
    if (m_doc.hasDesign())
        m_doc.selectAll();
}

void EditActions::align(Align how)
{
    const std::vector<int> targets = m_doc.targetIndexes();
    if (targets.empty() || m_doc.geometryEditActive())
        return;
    std::vector<QRect> boxes;
    for (int i : targets)
        boxes.push_back(m_doc.layerBounds(i));
    // One target aligns to the badge, several align to the box around all of them.
    const QRect reference = targets.size() == 1 ? QRect(0, 0, m_doc.badgeType().width, m_doc.badgeType().height) : united(boxes);
    const std::vector<QRect> out = aligned(boxes, how, reference);
    std::vector<std::pair<int, QRect>> changes;
    for (std::size_t k = 0; k < targets.size(); ++k)
        changes.emplace_back(targets[k], m_doc.image().layer(targets[k]).rect().translated(out[k].topLeft() - boxes[k].topLeft()));
    // The table is indexed by the Align value, so its order must match the enum's.
    static const char16_t* const keys[] = {u"strAlignLeft", u"strAlignCentre", u"strAlignRight",
                                           u"strAlignTop", u"strAlignMiddle", u"strAlignBottom"};
    m_doc.setBoxes(changes, m_strings.text(keys[int(how)]));
}

void EditActions::distribute(Axis axis)
{
    const std::vector<int> targets = m_doc.targetIndexes();
    // Fewer than three targets leave distribute without effect, matching its disabled action.
    if (targets.size() < 3 || m_doc.geometryEditActive())
        return;
    std::vector<QRect> boxes;
    for (int i : targets)
        boxes.push_back(m_doc.layerBounds(i));
    const std::vector<QRect> out = distributed(boxes, axis);
    std::vector<std::pair<int, QRect>> changes;
    for (std::size_t k = 0; k < targets.size(); ++k)
        changes.emplace_back(targets[k], m_doc.image().layer(targets[k]).rect().translated(out[k].topLeft() - boxes[k].topLeft()));
    m_doc.setBoxes(changes, m_strings.text(axis == Axis::Horizontal ? u"strDistributeH" : u"strDistributeV"));
}

void EditActions::restack(DesignDocument::Restack how)
{
    if (m_doc.geometryEditActive())
        return;
    // Indexed by the Restack value; this order differs from the menu's and must follow the enum's.
    static const char16_t* const keys[] = {u"strBringToFront", u"strSendToBack", u"strBringForward", u"strSendBackward"};
    m_doc.restack(m_doc.targetIndexes(), how, m_strings.text(keys[int(how)]));
}

std::vector<int> EditActions::pictureTargets() const
{
    std::vector<int> out;
    for (int i : m_doc.targetIndexes()) {
        const LayerRole role = layerRole(m_doc.image().layer(i), i);
        // Only pictures and photos can be turned; other targets are left out.
        if (role == LayerRole::Picture || role == LayerRole::Photo)
            out.push_back(i);
    }
    return out;
}

void EditActions::turn(Turn how)
{
    if (m_doc.geometryEditActive())
        return;
    const QSize design(m_doc.badgeType().width, m_doc.badgeType().height);
    std::vector<std::pair<int, DesignLayer>> changes;
    for (int i : pictureTargets()) {
        DesignLayer l = m_doc.image().layer(i);
        l.setPicture(turnedPicture(l.picture(), how));
        // The box is turned together with the picture, within the design's size, so a quarter turn
        // swaps width and height.
        const QRect box = turnedBox(l.rect(), how, design);
        l.posX = box.x();
        l.posY = box.y();
        l.width = box.width();
        l.height = box.height();
        changes.emplace_back(i, std::move(l));
    }
    static const char16_t* const keys[] = {u"strRotateLeft", u"strRotateRight", u"strFlipH", u"strFlipV"};
    // All turned layers change in one undo step named after the turn.
    m_doc.setLayers(changes, m_strings.text(keys[int(how)]));
}
