#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>
#include <thread>

/// What the server answers for one path (query included).
struct TestRoute {
    int status = 200;
    /// Status of a GET when not 0, so that a HEAD succeeds and the GET fails.
    int getStatus = 0;
    QByteArray contentType = "application/json";
    QByteArray body;
    /// Accept the request but never answer.
    bool silent = false;
    /// Send the headers and this many body bytes, then hold the connection open (-1: send all).
    qint64 stallAfter = -1;
    /// Content-Length a HEAD request is told (-1: the body's size).
    qint64 headLength = -1;
    /// Status of a HEAD when not 0 (e.g. 405: the address allows GET only).
    int headStatus = 0;
    /// Accept a HEAD request but never answer it.
    bool headSilent = false;
    /// When > 0, send the body one byte every trickleMs milliseconds.
    int trickleMs = 0;
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers; ///< names in lower case
};

class HttpsServerWorker;

/// A small HTTP/1.1 server over TLS on 127.0.0.1, on its own thread, so that a
/// client blocking its own thread (or another process) can talk to it.
/// Unknown paths get a 404 with an HTML body.
class HttpsTestServer {
public:
    HttpsTestServer(const QString& certPem, const QString& keyPem);
    ~HttpsTestServer();

    quint16 port() const { return m_port; }
    /// "https://localhost:<port>"
    QString origin() const;

    void setRoute(const QByteArray& target, const TestRoute& route);
    QList<RecordedRequest> requests() const;
    int count(const QByteArray& method, const QByteArray& target) const;

private:
    friend class HttpsServerWorker;
    TestRoute route(const QByteArray& target) const;
    void record(const RecordedRequest& r);

    mutable QMutex m_mutex;
    QMap<QByteArray, TestRoute> m_routes;
    QList<RecordedRequest> m_requests;
    // A plain thread, joined: it has released its TLS state when the server
    // is gone (QThread::wait returns before that, and at process exit the
    // library's cleanup would race with it).
    std::thread m_thread;
    HttpsServerWorker* m_worker = nullptr;
    quint16 m_port = 0;
};

/// A TCP port on 127.0.0.1 where nothing listens.
quint16 closedLocalPort();
