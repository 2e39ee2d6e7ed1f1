/*
 * Builds a port and its link on the caller's thread and lets Prepare configure them, then moves
 * both to a dedicated thread. The destructor queues their deletion onto that thread and waits.
 */
#include "link/BaseConnection.h"

#include <QThread>

BaseConnection::BaseConnection(const QString& portName, const Prepare& prepare)
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("nrComm1"));
    m_port = new SerialPort;
    m_port->setPortName(portName);
    m_link = new BaseLink(*m_port);
    if (prepare)
        prepare(*m_port, *m_link);
    m_port->moveToThread(m_thread.get());
    m_link->moveToThread(m_thread.get());
    m_thread->start();
}

BaseConnection::~BaseConnection()
{
    BaseLink* link = m_link;
    SerialPort* port = m_port;
    // On their own thread, which then ends; nothing else touches them meanwhile.
    QMetaObject::invokeMethod(port, [link, port] {
        delete link;
        delete port;
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    // Returns only after the queued lambda has deleted both and quit the loop.
    m_thread->wait();
}
