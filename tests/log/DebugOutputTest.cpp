#include "log/DebugOutput.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(DebugOutput, SinkReceivesTextUnchangedAndIsRestored)
{
    QStringList seen;
    {
        ScopedDebugOutputSink sink([&](const QString& t) { seen << t; });
        debugOutput(QStringLiteral("SendData: 8900A3000098"));
        {
            QStringList inner;
            ScopedDebugOutputSink nested([&](const QString& t) { inner << t; });
            debugOutput(QStringLiteral("x"));
            EXPECT_EQ(inner, QStringList{"x"});
        }
        debugOutput(QStringLiteral("y"));
    }
    debugOutput(QStringLiteral("after"));
    EXPECT_EQ(seen, (QStringList{"SendData: 8900A3000098", "y"}));
}
