#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include "TestExit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Window tests drive real widgets with QTest events, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // What the windows remember between runs goes to a folder of this run.
    QCoreApplication::setOrganizationName(QStringLiteral("Kvellis"));
    QCoreApplication::setApplicationName(QStringLiteral("KvellisTests"));
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    testExitHooks().push_back([&settings] { settings.remove(); });
    ::testing::InitGoogleTest(&argc, argv);
    finishTests(RUN_ALL_TESTS());
}
