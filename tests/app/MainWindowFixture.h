#pragma once
// The main window as most window tests meet it: English strings, a resource
// folder of its own in a temporary folder, shown and exposed. Message boxes
// still open at the end of a test are closed.
#include "app/TfrmMain.h"
#include "i18n/StringTable.h"

#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class MainWindowFixture : public ::testing::Test {
protected:
    /// Copies the shipped badge catalog into the window's folder; before openWindow.
    void useShippedCatalog()
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/config.xml"),
                                dir.filePath(QStringLiteral("config.xml"))));
    }

    /// Makes and shows the window; its resource folder is the fixture's.
    void openWindow(MainWindowOptions options = {})
    {
        options.resourceDir = dir.path();
        window = std::make_unique<TfrmMain>(strings, options);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        if (window) {
            for (QMessageBox* box : window->findChildren<QMessageBox*>())
                box->done(QMessageBox::Ok);
        }
    }

    QTemporaryDir dir;
    StringTable strings;
    std::unique_ptr<TfrmMain> window;
};
