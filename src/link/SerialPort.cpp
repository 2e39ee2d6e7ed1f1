#include "link/SerialPort.h"

#include "i18n/UserMessage.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <QFileInfo>

#include <optional>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

KvellisError serialOpenFailureReason(const QString& portName, int errorKind, const QString& systemText)
{
    QString path = portName;
#ifdef Q_OS_UNIX
    if (!path.contains(QLatin1Char('/')))
        path = QStringLiteral("/dev/") + path;
#endif
    const QFileInfo info(path);
    if (info.isDir())
        return keyedError(u"errPortIsFolder", {portName});
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISCHR(st.st_mode))
        return keyedError(u"errPortNotSerial", {portName});
#endif
    // The system tells a port locked by another program only in its words, whatever the kind.
    const QString lower = systemText.toLower();
    if (lower.contains(QLatin1String("lock")) || lower.contains(QLatin1String("busy"))
        || lower.contains(QLatin1String("in use")))
        return keyedError(u"errPortInUse");
    if (errorKind == QSerialPort::PermissionError || lower.contains(QLatin1String("permission denied"))) {
#ifdef Q_OS_LINUX
        return keyedError(u"errPortDialout");
#else
        return keyedError(u"errPortNoAccess");
#endif
    }
    if (lower.contains(QLatin1String("inappropriate ioctl")) || errorKind == QSerialPort::UnsupportedOperationError)
        return keyedError(u"errPortNotSerial", {portName});
    switch (errorKind) {
    case QSerialPort::DeviceNotFoundError: return keyedError(u"errPortMissing", {portName});
    case QSerialPort::ResourceError: return keyedError(u"errPortUnavailable", {portName});
    case QSerialPort::TimeoutError: return keyedError(u"errPortTimeout", {portName});
    default: break;
    }
    // No kind that can be named: the system's own words are all there is.
    return keyedError(u"errPortSystem", {systemText.isEmpty() ? QStringLiteral("Unknown error") : systemText});
}

/// The half of SerialPort that lives on the serial thread and owns the QSerialPort,
/// which is not thread-safe and is therefore touched on that thread only.
class SerialPortWorker : public QObject {
public:
    explicit SerialPortWorker(SerialPort& owner) : m_owner(owner) {}

    /// Nothing when open, else why not.
    std::optional<KvellisError> open(const QString& name, int baudRate, qint64 readBufferSize)
    {
        close();
        m_port = new QSerialPort(this);
        m_port->setPortName(name);
        m_port->setBaudRate(baudRate);
        m_port->setDataBits(QSerialPort::Data8);
        m_port->setParity(QSerialPort::NoParity);
        m_port->setStopBits(QSerialPort::OneStop);
        m_port->setFlowControl(QSerialPort::NoFlowControl);
        m_port->setReadBufferSize(readBufferSize);
        if (!m_port->open(QIODevice::ReadWrite)) {
            const QString error = m_port->errorString();
            const int kind = m_port->error();
            delete m_port;
            m_port = nullptr;
            debugOutput(QStringLiteral("Serial port %1 not opened: %2 (error kind %3)").arg(name, error).arg(kind));
            return serialOpenFailureReason(name, kind, error);
        }
        connect(m_port, &QSerialPort::readyRead, this, [this] { readAll(); });
        connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
            onError(error);
        });
        m_owner.m_active = true;
        emit m_owner.opened(name);
#ifdef Q_OS_UNIX
        // A pseudo-terminal whose other side closed reads as an endless end of file,
        // which QSerialPort does not report; look for the hang-up ourselves.
        if (!m_hangupCheck) {
            m_hangupCheck = new QTimer(this);
            connect(m_hangupCheck, &QTimer::timeout, this, [this] { checkHangup(); });
        }
        m_hangupCheck->start(kHangupCheckMs);
#endif
        return std::nullopt;
    }

    void close()
    {
        m_owner.m_active = false;
        m_arrivedEarlier.clear();
        m_arrivedEarlierBytes = 0;
        if (m_hangupCheck)
            m_hangupCheck->stop();
        if (m_port) {
            const QString name = m_port->portName();
            m_port->disconnect(this);
            m_port->close();
            emit m_owner.closed(name);
            // Later: close() may run inside one of the port's own signals (an error
            // report), and the port still touches itself after emitting it.
            m_port->deleteLater();
            m_port = nullptr;
        }
    }

    void setBaudRate(int baudRate)
    {
        if (m_port)
            m_port->setBaudRate(baudRate);
    }

    void write(const QByteArray& bytes)
    {
        // A write while closed is discarded: nothing is kept for a port that opens later.
        if (m_port && m_port->isOpen()) {
            // Whatever is waiting to be read now arrived before this write,
            // however the coming reads cut it.
            const qint64 waiting = m_port->bytesAvailable() + unreadByTheSystem();
            if (waiting > m_arrivedEarlierBytes) {
                m_arrivedEarlier.push_back({waiting - m_arrivedEarlierBytes, m_writesDone});
                m_arrivedEarlierBytes = waiting;
            }
            const bool idle = m_port->bytesToWrite() == 0;
            m_port->write(bytes);
            // Out now, not when the event loop next turns, so that bytes read later
            // came after this write. Only onto a line that takes bytes now: a write
            // the system refuses would be reported as the port lost.
            if (idle && lineTakesBytes())
                m_port->flush();
        }
        ++m_writesDone;
    }

private:
    bool lineTakesBytes() const
    {
#ifdef Q_OS_UNIX
        pollfd p {static_cast<int>(m_port->handle()), POLLOUT, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
#else
        return true;
#endif
    }

    /// Bytes the system holds for the port that QSerialPort has not read yet.
    qint64 unreadByTheSystem() const
    {
#if defined(Q_OS_UNIX)
        int count = 0;
        if (::ioctl(static_cast<int>(m_port->handle()), FIONREAD, &count) == 0)
            return count;
#elif defined(Q_OS_WIN)
        COMSTAT status {};
        DWORD errors = 0;
        if (::ClearCommError(m_port->handle(), &errors, &status))
            return status.cbInQue;
#endif
        return 0;
    }

    void readAll()
    {
        if (!m_port)
            return;
        QByteArray bytes = m_port->readAll();
        // Bytes counted as waiting at a write go out with the number of writes
        // made before they came; the rest came after the last write. Numbered
        // before any is announced: a receiver may write meanwhile.
        std::vector<std::pair<QByteArray, quint64>> parts;
        while (!bytes.isEmpty() && !m_arrivedEarlier.empty()) {
            Arrival& earliest = m_arrivedEarlier.front();
            const qint64 count = std::min<qint64>(earliest.bytes, bytes.size());
            parts.emplace_back(bytes.left(count), earliest.writesBefore);
            bytes.remove(0, count);
            earliest.bytes -= count;
            m_arrivedEarlierBytes -= count;
            if (earliest.bytes == 0)
                m_arrivedEarlier.pop_front();
        }
        if (!bytes.isEmpty())
            parts.emplace_back(bytes, m_writesDone);
        for (const auto& [part, writesBefore] : parts) {
            if (!m_port)
                return; // closed by a receiver: the rest is lost with the port
            emit m_owner.afterReceive(part, writesBefore);
        }
    }

    void onError(QSerialPort::SerialPortError error)
    {
        if (error == QSerialPort::NoError || !m_port)
            return;
        const QString text = m_port->errorString();
        debugOutput(QStringLiteral("Serial port %1: %2").arg(m_port->portName(), text));
        if (error == QSerialPort::ResourceError) {
            // The device went away: close, so that the next activation opens it afresh.
            close();
            emit m_owner.portLost(text);
        }
    }

    void checkHangup()
    {
#ifdef Q_OS_UNIX
        if (!m_port)
            return;
        pollfd p{static_cast<int>(m_port->handle()), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return;
        readAll();
        const QString name = m_port->portName();
        debugOutput(QStringLiteral("Serial port %1: the device hung up").arg(name));
        close();
        emit m_owner.portLost(QStringLiteral("The device hung up"));
#endif
    }

    /// Received bytes that had arrived before a write and are not read yet.
    struct Arrival {
        qint64 bytes = 0;
        quint64 writesBefore = 0;
    };

    static constexpr int kHangupCheckMs = 200;
    std::deque<Arrival> m_arrivedEarlier;
    qint64 m_arrivedEarlierBytes = 0;
    quint64 m_writesDone = 0;
    SerialPort& m_owner;
    QSerialPort* m_port = nullptr;
    QTimer* m_hangupCheck = nullptr;
};

namespace {
/// Runs function on the worker's thread and waits for it (directly when already there).
template <typename Function>
void runBlocking(SerialPortWorker* worker, Function function)
{
    if (worker->thread() == QThread::currentThread())
        function();
    else
        QMetaObject::invokeMethod(worker, std::move(function), Qt::BlockingQueuedConnection);
}
} // namespace

SerialPort::SerialPort(QObject* parent) : LinkTransport(parent), m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("nrComm1"));
    m_worker = new SerialPortWorker(*this);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

SerialPort::~SerialPort()
{
    SerialPortWorker* worker = m_worker;
    runBlocking(worker, [worker] {
        worker->close();
        delete worker;
    });
    m_thread->quit();
    m_thread->wait();
}

void SerialPort::setPortName(const QString& name)
{
    {
        std::lock_guard lock(m_nameMutex);
        if (m_portName == name)
            return;
        m_portName = name;
    }
    if (m_active)
        setActive(false);
}

QString SerialPort::portName() const
{
    std::lock_guard lock(m_nameMutex);
    return m_portName;
}

bool SerialPort::isActive() const
{
    return m_active;
}

void SerialPort::setActive(bool active)
{
    SerialPortWorker* worker = m_worker;
    if (!active) {
        runBlocking(worker, [worker] { worker->close(); });
        return;
    }
    const QString name = portName();
    const int baudRate = m_baudRate;
    const qint64 readBufferSize = m_readBufferSize;
    std::optional<KvellisError> reason;
    runBlocking(worker, [worker, name, baudRate, readBufferSize, &reason] {
        reason = worker->open(name, baudRate, readBufferSize);
    });
    if (reason)
        throw portOpenError(name, *reason);
}

void SerialPort::setBaudRate(int baudRate)
{
    // Never waits for the serial thread, which may be holding a pause of the
    // dispatcher: a version query sets the rate from the user-interface thread.
    if (m_baudRate.exchange(baudRate) == baudRate || !m_active)
        return;
    SerialPortWorker* worker = m_worker;
    // Queued like the writes, so a frame written after this goes out at the new rate.
    if (worker->thread() == QThread::currentThread())
        worker->setBaudRate(baudRate);
    else
        QMetaObject::invokeMethod(worker, [worker, baudRate] { worker->setBaudRate(baudRate); }, Qt::QueuedConnection);
}

void SerialPort::setReadBufferSize(qint64 bytes)
{
    m_readBufferSize = std::max<qint64>(bytes, 1);
}

quint64 SerialPort::write(const ByteArray& bytes)
{
    const quint64 number = ++m_writesRequested;
    SerialPortWorker* worker = m_worker;
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (worker->thread() == QThread::currentThread())
        worker->write(data);
    else
        QMetaObject::invokeMethod(worker, [worker, data] { worker->write(data); }, Qt::QueuedConnection);
    return number;
}

QThread* SerialPort::eventThread() const
{
    return m_thread.get();
}
