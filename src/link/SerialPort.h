#pragma once

#include "link/LinkTransport.h"
#include "log/KvellisError.h"

#include <QString>

#include <deque>

class QSerialPort;
class QThread;
class QTimer;

/// Why a port could not be opened, as the user can act on it, in the user's
/// language through its string-table key: a path that is not a serial port, a
/// folder, a port in use, a missing permission (with the command that grants
/// it), a missing port (with how to list the ports). The system's own text
/// appears only when no kind of failure fits it. portName is the name or path
/// given; errorKind a QSerialPort::SerialPortError.
KvellisError serialOpenFailureReason(const QString& portName, int errorKind, const QString& systemText);

/// The serial port (`nrComm1` in the window): a QSerialPort with the line
/// settings of the NFC base (921600 baud, 8 data bits, no parity, one stop bit,
/// no flow control, 2048-byte buffers). Like the QSerialPort inside it, it is
/// confined to the thread it lives on: every call and every signal happens
/// there, so it needs no lock. BaseConnection gives it a thread of its own with
/// the link beside it; tests and tools may use it on their own thread. Opening
/// and closing are synchronous and never wait for another thread.
class SerialPort : public LinkTransport {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    /// A port name ("ttyUSB0", "COM3") or a device path ("/dev/pts/3"). Choosing
    /// another port closes the open one, so that the next activation opens the
    /// chosen port.
    void setPortName(const QString& name);
    QString portName() const { return m_portName; }

    bool isActive() const override { return m_port != nullptr; }
    void setActive(bool active) override;
    void setBaudRate(int baudRate) override;
    int baudRate() const { return m_baudRate; }
    quint64 write(const ByteArray& bytes) override;
    /// The most bytes one read takes (2048 by default); set before the port opens.
    /// Tests cut the reads small with it.
    void setReadBufferSize(qint64 bytes);
    QThread* eventThread() const override { return thread(); }

signals:
    /// The port was opened / closed (name: the port's).
    void opened(const QString& name);
    void closed(const QString& name);

private:
    /// Received bytes that had arrived before a write and are not read yet.
    struct Arrival {
        qint64 bytes = 0;
        quint64 writesBefore = 0;
    };

    void open();
    void close();
    void readAll();
    void onError(int error);
    void checkHangup();
    bool lineTakesBytes() const;
    /// Bytes the system holds for the port that QSerialPort has not read yet.
    qint64 unreadByTheSystem() const;

    QString m_portName;
    int m_baudRate = 921600;
    qint64 m_readBufferSize = 2048;
    QSerialPort* m_port = nullptr; // a child while open
    QTimer* m_hangupCheck = nullptr;
    std::deque<Arrival> m_arrivedEarlier;
    qint64 m_arrivedEarlierBytes = 0;
    quint64 m_writesDone = 0;
};
