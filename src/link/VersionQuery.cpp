#include "link/VersionQuery.h"

#include <QTimer>

namespace {
quint64 requestIdOf(const QObject* object)
{
    return static_cast<quint64>(reinterpret_cast<quintptr>(object));
}
} // namespace

VersionQuery::VersionQuery(BaseLink& link, Device device, QObject* parent)
    : QObject(parent), m_link(link), m_device(device)
{
    qRegisterMetaType<VersionResult>();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // A coarse timer may end the wait up to 5 % early; the wait is a promise to the base.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { finish({}); });
    // Queued when the link lives on the serial thread; this object is the context,
    // so nothing arrives after it is gone.
    connect(&m_link, &BaseLink::versionAnswered, this, [this](Device device, const QString& version) {
        if (m_running && device == m_device && !version.isEmpty())
            finish({OperationStatus::Succeeded, version, {}, {}});
    });
    const quint64 id = requestIdOf(this);
    connect(&m_link, &BaseLink::requestFailed, this, [this, id](quint64 requestId, const KvellisError& error) {
        if (m_running && requestId == id)
            finish({OperationStatus::Failed, {}, error, {}});
    });
    connect(&m_link, &BaseLink::versionRefused, this, [this, id](quint64 requestId, Transfer underWay) {
        if (m_running && requestId == id)
            finish({OperationStatus::Failed, {}, {}, underWay});
    });
}

VersionQuery::~VersionQuery() = default;

void VersionQuery::start()
{
    m_running = true;
    m_timer->start(m_waitMs);
    BaseLink* link = &m_link;
    const Device device = m_device;
    const quint64 id = requestIdOf(this);
    QMetaObject::invokeMethod(link, [link, device, id] { link->requestVersion(device, id); }, Qt::QueuedConnection);
}

void VersionQuery::cancel()
{
    if (m_running)
        finish({OperationStatus::Cancelled, {}, {}, {}});
}

void VersionQuery::finish(VersionResult result)
{
    m_running = false;
    m_timer->stop();
    emit finished(result);
}
