#include <QGuiApplication>
#include "TestExit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Rendering tests need fonts and a paint device, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    finishTests(RUN_ALL_TESTS());
}
