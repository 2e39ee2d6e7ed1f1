/*
 * Runs every GoogleTest test under a Qt core application, then exits through finishTests.
 */
#include <QCoreApplication>
#include "TestExit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    finishTests(RUN_ALL_TESTS());
}
