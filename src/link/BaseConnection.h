#pragma once

#include "link/BaseLink.h"
#include "link/SerialPort.h"

#include <QString>

/// A further base of its own: a serial port with its thread and a link living
/// on that thread, as the window's own link does. The link is reached only by
/// queued calls and its signals; it is destroyed on its thread before the port.
class BaseConnection {
public:
    explicit BaseConnection(const QString& portName);
    ~BaseConnection();
    BaseConnection(const BaseConnection&) = delete;
    BaseConnection& operator=(const BaseConnection&) = delete;

    BaseLink& link() { return *m_link; }
    QString portName() const { return m_port.portName(); }

private:
    SerialPort m_port;
    BaseLink* m_link = nullptr; // lives on m_port's serial thread; deleted there
};
