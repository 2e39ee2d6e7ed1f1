#pragma once

#include "link/BaseLink.h"
#include "link/SerialPort.h"

#include <QString>

#include <functional>
#include <memory>

class QThread;

/// One base: a serial port and the link over it, both living on a thread of
/// their own (the serial thread), for the window and kvellis-cli alike. The
/// link is reached only by queued calls and its signals; the port's signals
/// too arrive queued. Both are destroyed on their thread, the link first.
class BaseConnection {
public:
    /// Runs on the constructing thread before port and link move to theirs: the
    /// place to set the port's buffer, the link's time-outs and pauses.
    using Prepare = std::function<void(SerialPort& port, BaseLink& link)>;

    explicit BaseConnection(const QString& portName, const Prepare& prepare = {});
    ~BaseConnection();
    BaseConnection(const BaseConnection&) = delete;
    BaseConnection& operator=(const BaseConnection&) = delete;

    BaseLink& link() { return *m_link; }
    /// The port, for its signals; it is used on the serial thread only.
    SerialPort& port() { return *m_port; }

private:
    std::unique_ptr<QThread> m_thread;
    SerialPort* m_port = nullptr; // lives on m_thread; deleted there
    BaseLink* m_link = nullptr;   // lives on m_thread; deleted there before the port
};
