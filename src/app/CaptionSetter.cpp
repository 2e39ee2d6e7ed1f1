/*
 * Applies translated captions to a window's controls by object name; the row's kind picks the
 * property to set. It also copies visible captions into accessible names. Labels marked by
 * exposeCurrentText are skipped there, so their accessible name stays empty and follows their
 * text.
 */
#include "app/CaptionSetter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

void setCaptionOn(QWidget* root, const CaptionRow& row, const QStringList& texts)
{
    // The root matches by its own name; otherwise the first descendant of that name is used, and a
    // missing control is ignored.
    QWidget* w = row.control == root->objectName() ? root : root->findChild<QWidget*>(row.control);
    if (!w)
        return;
    // All kinds except ComboItems use the first text; an empty list gives empty text.
    const QString text = texts.value(0);
    switch (row.kind) {
    case CaptionControlKind::Button:
    case CaptionControlKind::CheckBox:
        // A widget of another type than the kind expects is left unchanged.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(text);
        break;
    case CaptionControlKind::Label:
    case CaptionControlKind::Panel:
        if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(text);
        break;
    case CaptionControlKind::GroupBox:
    case CaptionControlKind::RadioGroup:
        if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(text);
        break;
    case CaptionControlKind::TabPage:
        // A page sits in the tab widget's stack: its grandparent is the tab widget.
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
                if (tabs->indexOf(w) >= 0)
                    tabs->setTabText(tabs->indexOf(w), text);
                break;
            }
        }
        break;
    case CaptionControlKind::ComboItems:
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            // The current text is kept and restored after the items are replaced.
            const QString typed = c->currentText();
            c->clear(); // applied again, the list never doubles
            c->addItems(texts);
            if (!typed.isEmpty())
                c->setCurrentText(typed);
        }
        break;
    case CaptionControlKind::Window:
        w->setWindowTitle(text);
        break;
    }
}

namespace {
// Property that marks a label whose accessible name must follow its text.
constexpr const char* kLiveText = "kvellisLiveText";
} // namespace

void nameControlsByCaption(QWidget* root)
{
    // Buttons with empty text keep their name, whereas group boxes always take their title, even
    // an empty one.
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty())
            b->setAccessibleName(b->text());
    for (QGroupBox* g : root->findChildren<QGroupBox*>())
        g->setAccessibleName(g->title());
    for (QLabel* l : root->findChildren<QLabel*>())
        if (!l->text().isEmpty() && !l->property(kLiveText).toBool())
            l->setAccessibleName(l->text());
}

void exposeCurrentText(QLabel* label, const QString& role)
{
    // Without a name of its own a label's accessible name is its current text,
    // and changing the text announces the new name.
    label->setProperty(kLiveText, true);
    label->setAccessibleName(QString());
    label->setAccessibleDescription(role);
}
