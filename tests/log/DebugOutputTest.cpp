/*
 * Checks where debug traces go: a scoped sink takes each text exactly as given and, once
 * destroyed, gives way to the sink before it. With no sink, text goes to the kvellis.debug logging
 * category, whose debug level stays filtered out until a filter rule switches it on.
 */
#include "log/DebugOutput.h"

#include <QLoggingCategory>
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
            // The nested sink takes over while it lives, so "x" reaches only inner; "y" afterwards
            // shows the outer sink is back, and "after" reaches no sink at all.
            ScopedDebugOutputSink nested([&](const QString& t) { inner << t; });
            debugOutput(QStringLiteral("x"));
            EXPECT_EQ(inner, QStringList{"x"});
        }
        debugOutput(QStringLiteral("y"));
    }
    debugOutput(QStringLiteral("after"));
    EXPECT_EQ(seen, (QStringList{"SendData: 8900A3000098", "y"}));
}

namespace {
QStringList g_printed;
void keepMessage(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (QByteArray(context.category) == "kvellis.debug")
        g_printed << text;
}
} // namespace

// Without a sink the traces go to the debug channel, which a normal start keeps
// quiet; switching its debug level on shows them.
TEST(DebugOutput, PlatformChannelIsQuietUntilItsDebugLevelIsSwitchedOn)
{
    g_printed.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    debugOutput(QStringLiteral("Bitbmp Infor: Width:16 , Height:8"));
    EXPECT_TRUE(g_printed.isEmpty());
    QLoggingCategory::setFilterRules(QStringLiteral("kvellis.debug.debug=true"));
    debugOutput(QStringLiteral("shown"));
    QLoggingCategory::setFilterRules(QString());
    debugOutput(QStringLiteral("quiet again"));
    qInstallMessageHandler(previous);
#ifndef Q_OS_WIN
    EXPECT_EQ(g_printed, QStringList{"shown"});
#endif
}
