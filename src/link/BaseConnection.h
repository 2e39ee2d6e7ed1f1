#pragma once

#include "link/BaseLink.h"
#include "link/SerialPort.h"

#include <QString>

/// One base: a serial port with its thread and a link living on that thread.
/// The link is reached only by queued calls and its signals; it is destroyed
/// on its thread before the port.
class BaseConnection {
public:
    explicit BaseConnection(const QString& portName);
    ~BaseConnection();
    BaseConnection(const BaseConnection&) = delete;
    BaseConnection& operator=(const BaseConnection&) = delete;

    BaseLink& link() { return *m_link; }
    /// The port, for its signals; its name is changed on the serial thread.
    SerialPort& port() { return m_port; }
    QString portName() const { return m_port.portName(); }

private:
    SerialPort m_port;
    BaseLink* m_link = nullptr; // lives on m_port's serial thread; deleted there
};
