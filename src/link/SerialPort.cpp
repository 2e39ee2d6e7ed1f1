#include "link/SerialPort.h"

#include "i18n/UserMessage.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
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

namespace {
constexpr int kHangupCheckMs = 200;
} // namespace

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

SerialPort::SerialPort(QObject* parent) : LinkTransport(parent) {}

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::setPortName(const QString& name)
{
    if (m_portName == name)
        return;
    m_portName = name;
    if (isActive())
        close();
}

void SerialPort::setActive(bool active)
{
    if (active)
        open();
    else
        close();
}

void SerialPort::open()
{
    close();
    const QString name = m_portName;
    m_port = new QSerialPort(this);
    m_port->setPortName(name);
    m_port->setBaudRate(m_baudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->setReadBufferSize(m_readBufferSize);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QString error = m_port->errorString();
        const int kind = m_port->error();
        delete m_port;
        m_port = nullptr;
        debugOutput(QStringLiteral("Serial port %1 not opened: %2 (error kind %3)").arg(name, error).arg(kind));
        throw portOpenError(name, serialOpenFailureReason(name, kind, error));
    }
    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::readAll);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) { onError(error); });
    emit opened(name);
#ifdef Q_OS_UNIX
    // A pseudo-terminal whose other side closed reads as an endless end of file,
    // which QSerialPort does not report; look for the hang-up ourselves.
    if (!m_hangupCheck) {
        m_hangupCheck = new QTimer(this);
        connect(m_hangupCheck, &QTimer::timeout, this, &SerialPort::checkHangup);
    }
    m_hangupCheck->start(kHangupCheckMs);
#endif
}

void SerialPort::close()
{
    m_arrivedEarlier.clear();
    m_arrivedEarlierBytes = 0;
    if (m_hangupCheck)
        m_hangupCheck->stop();
    if (!m_port)
        return;
    QSerialPort* port = std::exchange(m_port, nullptr);
    const QString name = port->portName();
    port->disconnect(this);
    port->close();
    emit closed(name);
    // Later: close() may run inside one of the port's own signals (an error
    // report), and the port still touches itself after emitting it.
    port->deleteLater();
}

void SerialPort::setBaudRate(int baudRate)
{
    // Frames written after this go out at the new rate.
    m_baudRate = baudRate;
    if (m_port)
        m_port->setBaudRate(baudRate);
}

void SerialPort::setReadBufferSize(qint64 bytes)
{
    m_readBufferSize = std::max<qint64>(bytes, 1);
}

quint64 SerialPort::write(const ByteArray& bytes)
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
        m_port->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        // Out now, not when the event loop next turns, so that bytes read later
        // came after this write. Only onto a line that takes bytes now: a write
        // the system refuses would be reported as the port lost.
        if (idle && lineTakesBytes())
            m_port->flush();
    }
    return ++m_writesDone;
}

bool SerialPort::lineTakesBytes() const
{
#ifdef Q_OS_UNIX
    pollfd p {static_cast<int>(m_port->handle()), POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
#else
    return true;
#endif
}

qint64 SerialPort::unreadByTheSystem() const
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

void SerialPort::readAll()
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
        emit afterReceive(part, writesBefore);
    }
}

void SerialPort::onError(int error)
{
    if (error == QSerialPort::NoError || !m_port)
        return;
    const QString text = m_port->errorString();
    debugOutput(QStringLiteral("Serial port %1: %2").arg(m_port->portName(), text));
    if (error == QSerialPort::ResourceError) {
        // The device went away: close, so that the next activation opens it afresh.
        close();
        emit portLost(text);
    }
}

void SerialPort::checkHangup()
{
#ifdef Q_OS_UNIX
    if (!m_port)
        return;
    pollfd p{static_cast<int>(m_port->handle()), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return;
    readAll();
    if (!m_port)
        return;
    const QString name = m_port->portName();
    debugOutput(QStringLiteral("Serial port %1: the device hung up").arg(name));
    close();
    emit portLost(QStringLiteral("The device hung up"));
#endif
}
