#pragma once
// Window tests reach controls by their object names, as a person's tools
// (screen readers, test robots) do, never through the window's members.
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

/// The window's child of this object name and type; a failure when there is none.
template <class T>
T* control(const QObject& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control named " << name;
    return found;
}
