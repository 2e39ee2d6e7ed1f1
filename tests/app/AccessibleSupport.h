#pragma once

// Reaching controls as a screen reader meets them: by role and accessible name.

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

/// The first interface below `root` (depth first) with that role and name.
inline QAccessibleInterface* findAccessible(QAccessibleInterface* root, QAccessible::Role role, const QString& name,
                                            int depth = 0)
{
    if (!root || depth > 40)
        return nullptr;
    if (root->role() == role && root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* found = findAccessible(root->child(i), role, name, depth + 1))
            return found;
    }
    return nullptr;
}

inline QAccessibleInterface* findAccessible(QObject* root, QAccessible::Role role, const QString& name)
{
    return findAccessible(QAccessible::queryAccessibleInterface(root), role, name);
}

/// The names a screen reader reads for the items of a combo box's list.
inline QStringList accessibleItemNames(QAccessibleInterface* combo)
{
    QStringList names;
    QAccessibleInterface* list = combo ? combo->child(0) : nullptr;
    if (!list)
        return names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* item = list->child(i);
        if (item && (item->role() == QAccessible::ListItem || item->role() == QAccessible::Cell))
            names << item->text(QAccessible::Name);
    }
    return names;
}

/// Chooses an item of a combo box by the keyboard, as a person does: F4 opens
/// the list, the arrows move to the item read out by that name, Return takes it.
inline void chooseByKeyboard(QAccessibleInterface* comboInterface, const QString& itemName)
{
    ASSERT_NE(comboInterface, nullptr);
    auto* combo = qobject_cast<QComboBox*>(comboInterface->object());
    ASSERT_NE(combo, nullptr);
    const int target = accessibleItemNames(comboInterface).indexOf(itemName);
    ASSERT_GE(target, 0) << itemName.toStdString();
    combo->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(combo, Qt::Key_F4);
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }));
    const Qt::Key key = view->currentIndex().row() < target ? Qt::Key_Down : Qt::Key_Up;
    for (int guard = 0; view->currentIndex().row() != target && guard < 64; ++guard)
        QTest::keyClick(view, key);
    ASSERT_EQ(view->currentIndex().data(Qt::AccessibleTextRole).toString(), itemName);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->isVisible(); }));
}
