#include "link/BaseConnection.h"

#include <QThread>

BaseConnection::BaseConnection(const QString& portName)
{
    m_port.setPortName(portName);
    m_link = new BaseLink(m_port);
    m_link->moveToThread(m_port.eventThread());
}

BaseConnection::~BaseConnection()
{
    BaseLink* link = m_link;
    m_link = nullptr;
    if (link->thread() == QThread::currentThread() || !link->thread()->isRunning())
        delete link;
    else
        QMetaObject::invokeMethod(link, [link] { delete link; }, Qt::BlockingQueuedConnection);
}
