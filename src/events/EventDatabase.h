#pragma once

#include "events/EventConnection.h"
#include "events/EventSql.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSqlDriver>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QSqlDatabase;
class QThread;
class EventDatabaseWorker;

/// The connection to an event's database, kept on a thread of its own (a
/// connection belongs to the thread that opened it, and a slow or vanished
/// server must never hold up the window). Work is handed over as jobs that
/// run there one after the other; each answers on the asking object's thread.
/// The connection is opened at the first job and opened again after it was
/// lost. UI-free.
class EventDatabase : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(QSqlDatabase&)>;
    /// Called on the context's thread: no error, or what went wrong.
    using Done = std::function<void(const std::optional<EventError>& error)>;

    /// createSchema: a creator's connection sets the tables up when the database has none.
    explicit EventDatabase(EventConnection connection, bool createSchema = false, QObject* parent = nullptr);
    /// Waits for the job under way (a connection attempt ends within its time-out).
    ~EventDatabase() override;

    const EventConnection& connection() const { return m_connection; }

    /// Ahead: before every job waiting that was not posted ahead (a base
    /// waiting for its next row must not wait behind results going up).
    enum class Order { InTurn, Ahead };
    /// Runs job on the database's thread; done then runs on context's thread
    /// (not at all when context is gone by then). The job throws EventError to fail.
    void post(Job job, QObject* context, Done done, Order order = Order::InTurn);
    /// Follows the rows' changes: changed(eventId) for each announcement.
    /// Counted: several users of one connection (a progress view, a run's
    /// store) each call listen(), and unlisten() when they no longer need it.
    void listen();
    /// Undoes one listen(); the connection stops following once none is left
    /// (every change wakes each follower and its server process: a desk whose
    /// bases are all busy has no use for them).
    void unlisten();

signals:
    void changed(int eventId);

private:
    EventConnection m_connection;
    int m_listeners = 0;
    QThread* m_thread = nullptr;
    EventDatabaseWorker* m_worker = nullptr;
};

/// Runs the jobs on the database's thread. Internal to EventDatabase.
class EventDatabaseWorker : public QObject {
    Q_OBJECT
public:
    EventDatabaseWorker(EventConnection connection, bool createSchema);
    ~EventDatabaseWorker() override;
    struct Item {
        EventDatabase::Job job;
        QPointer<QObject> context;
        EventDatabase::Done done;
    };
    /// Called on any thread: the job waits its turn; runNext() follows on the worker's.
    void enqueue(Item item, EventDatabase::Order order);
    void runNext();
    void run(const EventDatabase::Job& job, QPointer<QObject> context, const EventDatabase::Done& done);
    void listen();
    void unlisten();

signals:
    void changed(int eventId);

private:
    void open();
    void subscribe();
    void onNotification(const QString& name, QSqlDriver::NotificationSource source, const QVariant& payload);

    EventConnection m_connection;
    QString m_name;
    QMutex m_queueMutex;
    std::deque<Item> m_ahead;
    std::deque<Item> m_inTurn;
    bool m_createSchema = false;
    bool m_listening = false;
    bool m_prepared = false;
};
