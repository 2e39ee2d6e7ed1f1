#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

/// The shown message box whose text is `text`, or null.
inline QMessageBox* findMessageBox(const QString& text)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && box->text() == text)
            return box;
    }
    return nullptr;
}

/// The texts of every shown message box.
inline QStringList shownMessageTexts()
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            texts << box->text();
    return texts;
}

/// Closes a message box as the person would: a click on its OK button.
inline void clickOk(QMessageBox* box)
{
    ASSERT_NE(box, nullptr);
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
}

/// Every child control of the window that a person can reach has an accessible name.
inline void expectAccessibleNames(QWidget* window)
{
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(w) && static_cast<QLabel*>(w)->text().isEmpty()
            && static_cast<QLabel*>(w)->pixmap().isNull())
            continue; // an empty label shows nothing
        if (w->objectName().isEmpty())
            continue; // the inner parts of Qt's own controls
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}
