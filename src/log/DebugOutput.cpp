#include "log/DebugOutput.h"

#include <QLoggingCategory>

#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Off unless asked for (QT_LOGGING_RULES="kvellis.debug.debug=true", or kvellis-cli --trace):
// a normal start prints no traces on the terminal.
Q_LOGGING_CATEGORY(lcDebugOutput, "kvellis.debug", QtInfoMsg)

namespace {
std::mutex g_sinkMutex;
DebugOutputSink g_sink;

void platformDebugOutput(const QString& text)
{
#ifdef Q_OS_WIN
    OutputDebugStringW(reinterpret_cast<const wchar_t*>(text.utf16()));
#else
    qCDebug(lcDebugOutput).noquote() << text;
#endif
}
} // namespace

void debugOutput(const QString& text)
{
    DebugOutputSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(text);
    else
        platformDebugOutput(text);
}

DebugOutputSink setDebugOutputSink(DebugOutputSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    std::swap(g_sink, sink);
    return sink;
}
