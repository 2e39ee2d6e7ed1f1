#pragma once

#include <QString>

#include <functional>

/// The platform's debug output channel (OutputDebugStringW on Windows, the
/// "kvellis.debug" logging category on stderr elsewhere). Frames sent and
/// received and other traces go here, never to the log file.
void debugOutput(const QString& text);

using DebugOutputSink = std::function<void(const QString&)>;

/// Replaces where debugOutput() sends its text; an empty sink restores the
/// platform channel. Returns the previous sink. Tests use this to read traces.
DebugOutputSink setDebugOutputSink(DebugOutputSink sink);

/// Installs a sink for the lifetime of the object and restores the previous one.
class ScopedDebugOutputSink {
public:
    explicit ScopedDebugOutputSink(DebugOutputSink sink) : m_previous(setDebugOutputSink(std::move(sink))) {}
    ~ScopedDebugOutputSink() { setDebugOutputSink(std::move(m_previous)); }
    ScopedDebugOutputSink(const ScopedDebugOutputSink&) = delete;
    ScopedDebugOutputSink& operator=(const ScopedDebugOutputSink&) = delete;

private:
    DebugOutputSink m_previous;
};
