/*
 * Runs every statement of one event connection on a thread of its own. EventDatabase is the
 * caller's side: post() puts a job, its context and its callback on the worker's queues, and
 * listen()/unlisten() are counted there, with only the first and the last reaching the worker. The
 * worker opens the QPSQL connection whenever a job finds it closed, checks the schema once per
 * opening, runs the job and queues the callback to the context's thread. Notifications on the
 * event channel come back as changed() through a queued connection.
 */
#include "events/EventDatabase.h"

#include "i18n/UserMessage.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>

namespace {
// Numbers each worker's connection name, so two workers in one process never share a QSqlDatabase
// entry.
QAtomicInt g_connections;

/// libpq's messages end with a line break and sometimes name the connection's
/// options; keep the first line, which says what failed.
QString firstLine(const QString& text)
{
    const QString t = text.trimmed();
    return t.section(u'\n', 0, 0).trimmed();
}
} // namespace

EventDatabase::EventDatabase(EventConnection connection, bool createSchema, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_thread(new QThread)
    , m_worker(new EventDatabaseWorker(std::move(connection), createSchema))
{
    m_thread->setObjectName(QStringLiteral("event database"));
    // Moved before start(), so every queued runNext() and listen() call runs on that thread.
    m_worker->moveToThread(m_thread);
    // The worker is deleted on its own thread once the loop has ended, the thread where its
    // connection was opened.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &EventDatabaseWorker::changed, this, &EventDatabase::changed, Qt::QueuedConnection);
    m_thread->start();
}

EventDatabase::~EventDatabase()
{
    // The loop ends after the job under way; wait() blocks until then, so the thread is not
    // deleted while it runs.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void EventDatabase::post(Job job, QObject* context, Done done, Order order)
{
    // The context is held as a QPointer, so run() can tell whether it was destroyed before the
    // answer.
    m_worker->enqueue({std::move(job), QPointer<QObject>(context), std::move(done)}, order);
}

void EventDatabase::listen()
{
    // Only the step from 0 to 1 reaches the worker; unlisten() reaches it only on the step from 1
    // to 0, and does nothing at 0.
    if (m_listeners++ > 0)
        return;
    EventDatabaseWorker* worker = m_worker;
    // The worker is the context of the call, so the lambda runs on the worker's thread.
    QMetaObject::invokeMethod(m_worker, [worker] { worker->listen(); }, Qt::QueuedConnection);
}

void EventDatabase::unlisten()
{
    if (m_listeners == 0 || --m_listeners > 0)
        return;
    EventDatabaseWorker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker] { worker->unlisten(); }, Qt::QueuedConnection);
}

EventDatabaseWorker::EventDatabaseWorker(EventConnection connection, bool createSchema)
    : m_connection(std::move(connection))
    , m_name(QStringLiteral("kvellis-event-%1").arg(g_connections.fetchAndAddRelaxed(1)))
    , m_createSchema(createSchema)
{
}

EventDatabaseWorker::~EventDatabaseWorker()
{
    {
        // Scoped so that the handle is released before removeDatabase(), which expects no handle
        // to be left in use.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

void EventDatabaseWorker::open()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    // Registers the connection under m_name the first time; later calls reuse it.
    if (!db.isValid()) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            throw EventError(keyedError(u"strEventNoDriver"), false);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        m_connection.applyTo(db);
    }
    if (db.isOpen())
        return;
    // A new opening must check the schema again: see run().
    m_prepared = false;
    if (!db.open()) {
        const QSqlError e = db.lastError();
        // Takes the server's text when there is one, otherwise the driver's, and the whole error
        // text when the driver gave none.
        const QString why = firstLine(e.driverText().isEmpty() ? e.text() : e.databaseText().isEmpty() ? e.driverText() : e.databaseText());
        // A reason matching any of these is passed as a refusal (second argument false); any other
        // failure passes true.
        const bool refused = why.contains(QLatin1String("authentication"), Qt::CaseInsensitive)
            || why.contains(QLatin1String("password"), Qt::CaseInsensitive) || why.contains(QLatin1String("does not exist"))
            || why.contains(QLatin1String("certificate"), Qt::CaseInsensitive) || why.contains(QLatin1String("SSL"));
        db.close();
        const QString message = QStringLiteral("Cannot connect to the event database %1: %2").arg(m_connection.displayName(), why);
        // libpq: "fe_sendauth: no password supplied", "password authentication failed for user ...".
        if (why.contains(QLatin1String("no password supplied")) || why.contains(QLatin1String("password authentication failed")))
            throw EventError::passwordRefused(message);
        // A refusal (wrong password, unknown role or database, a certificate
        // that does not verify) will not go away by trying again.
        throw EventError(message, !refused);
    }
    // A reopened connection has lost its LISTEN, so it subscribes again while anyone still
    // listens.
    if (m_listening)
        subscribe();
}

void EventDatabaseWorker::enqueue(Item item, EventDatabase::Order order)
{
    {
        QMutexLocker lock(&m_queueMutex);
        (order == EventDatabase::Order::Ahead ? m_ahead : m_inTurn).push_back(std::move(item));
    }
    // One call per job: each runs whichever job is first then.
    QMetaObject::invokeMethod(this, &EventDatabaseWorker::runNext, Qt::QueuedConnection);
}

void EventDatabaseWorker::runNext()
{
    Item item;
    {
        QMutexLocker lock(&m_queueMutex);
        // Jobs posted ahead always go first; in-turn jobs only when none waits ahead. Each call
        // takes one job, so a job posted ahead behind others still runs at the next call.
        std::deque<Item>& queue = m_ahead.empty() ? m_inTurn : m_ahead;
        if (queue.empty())
            return;
        item = std::move(queue.front());
        queue.pop_front();
    }
    // Runs outside the lock, so enqueue() on other threads is not held up by a slow statement.
    run(item.job, item.context, item.done);
}

void EventDatabaseWorker::run(const EventDatabase::Job& job, QPointer<QObject> context, const EventDatabase::Done& done)
{
    std::optional<EventError> error;
    try {
        open();
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (!m_prepared) {
            EventSql::prepareSchema(db, m_createSchema);
            m_prepared = true;
        }
        job(db);
    } catch (const EventError& e) {
        error = e;
    } catch (const KvellisError& e) {
        // Any other KvellisError is passed on as an EventError built from its message alone.
        error = EventError(e.message());
    }
    // The close makes the next job's open() connect again and reset m_prepared.
    if (error && error->connectionLost()) {
        // Opened again, and the schema checked again, by the next job.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isValid())
            db.close();
    }
    // Nothing is queued when no callback was given or the context was destroyed while the job ran.
    if (!done || !context)
        return;
    // The error is copied into the lambda, so the callback still has it on the context's thread
    // after this frame has ended.
    QMetaObject::invokeMethod(
        context.data(), [done, error] { done(error); }, Qt::QueuedConnection);
}

void EventDatabaseWorker::listen()
{
    // Set first: if open() opens the connection it subscribes, and the subscribe() below then
    // finds the channel subscribed and returns.
    m_listening = true;
    try {
        // open() subscribes only when it opens the connection: one opened by an
        // earlier job (the desk reads its event first) subscribes here.
        open();
        subscribe();
    } catch (const EventError&) {
        // The next job opens it again, and subscribes then.
    }
}

void EventDatabaseWorker::unlisten()
{
    // Cleared even when the connection is closed, so the next opening does not subscribe.
    m_listening = false;
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isValid() && db.isOpen() && db.driver()->subscribedToNotifications().contains(EventSql::kChannel))
        db.driver()->unsubscribeFromNotification(EventSql::kChannel);
}

void EventDatabaseWorker::subscribe()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QSqlDriver* driver = db.driver();
    if (driver->subscribedToNotifications().contains(EventSql::kChannel))
        return;
    // A failed subscription stays silent; the next opening tries again while m_listening is set.
    if (!driver->subscribeToNotification(EventSql::kChannel))
        return;
    // UniqueConnection keeps a second subscribe() on the same driver from connecting twice, so
    // each notification emits changed() once.
    connect(driver, &QSqlDriver::notification, this, &EventDatabaseWorker::onNotification, Qt::UniqueConnection);
}

void EventDatabaseWorker::onNotification(const QString& name, QSqlDriver::NotificationSource, const QVariant& payload)
{
    if (name == EventSql::kChannel)
        emit changed(payload.toString().toInt());
}
