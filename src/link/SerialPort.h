#pragma once

#include "link/LinkTransport.h"
#include "log/KvellisError.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class QThread;
class SerialPortWorker;

/// Why a port could not be opened, as the user can act on it, in the user's
/// language through its string-table key: a path that is not a serial port, a
/// folder, a port in use, a missing permission (with the command that grants
/// it), a missing port (with how to list the ports). The system's own text
/// appears only when no kind of failure fits it. portName is the name or path
/// given; errorKind a QSerialPort::SerialPortError.
KvellisError serialOpenFailureReason(const QString& portName, int errorKind, const QString& systemText);

/// The serial port (`nrComm1` in the window): a QSerialPort on its own thread with the line
/// settings of the NFC base (921600 baud, 8 data bits, no parity, one stop bit, no
/// flow control, 2048-byte buffers). Received bytes are announced on that thread;
/// writes from any thread are queued to it, so they never race. Opening and
/// closing are synchronous for the caller.
class SerialPort : public LinkTransport {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    /// A port name ("ttyUSB0", "COM3") or a device path ("/dev/pts/3"). Choosing
    /// another port closes the open one, so that the next activation opens the
    /// chosen port.
    void setPortName(const QString& name);
    QString portName() const;

    bool isActive() const override;
    void setActive(bool active) override;
    void setBaudRate(int baudRate) override;
    int baudRate() const { return m_baudRate; }
    quint64 write(const ByteArray& bytes) override;
    /// The most bytes one read takes (2048 by default); set before the port opens.
    /// Tests cut the reads small with it.
    void setReadBufferSize(qint64 bytes);
    QThread* eventThread() const override;

signals:
    /// Emitted on the serial thread when the port was opened / closed (name: the port's).
    void opened(const QString& name);
    void closed(const QString& name);

private:
    friend class SerialPortWorker;

    mutable std::mutex m_nameMutex;
    QString m_portName;
    std::atomic<int> m_baudRate{921600};
    std::atomic<bool> m_active{false};
    qint64 m_readBufferSize = 2048;
    quint64 m_writesRequested = 0; // on the writing thread only
    std::unique_ptr<QThread> m_thread;
    SerialPortWorker* m_worker = nullptr; // lives on m_thread
};
