#include <QApplication>
#include "TestExit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Window tests drive real widgets with QTest events, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    finishTests(RUN_ALL_TESTS());
}
