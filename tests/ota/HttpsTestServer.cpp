/*
 * Runs a minimal HTTP/1.1 server over TLS for tests, on its own std::thread with its own event
 * loop. The constructor waits on a semaphore until that thread has created the worker and bound a
 * port. The worker buffers each socket's bytes until the request head is complete, then records
 * the request and looks up the route through the owner, both under the owner's mutex. It writes a
 * response shaped by the route's fields. The destructor asks the server thread to delete the
 * worker; that deletion ends the thread's event loop, and the destructor then joins the thread.
 */
#include "HttpsTestServer.h"

#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class HttpsServerWorker : public QObject {
public:
    HttpsServerWorker(HttpsTestServer& owner, const QString& certPem, const QString& keyPem) : m_owner(owner)
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificateChain(QSslCertificate::fromPath(certPem));
        QFile keyFile(keyPem);
        keyFile.open(QIODevice::ReadOnly);
        // The key file is parsed as an elliptic-curve key, so the key passed in must be of that
        // type.
        conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        // The server requests no client certificate.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(conf);
        m_server.setHandshakeTimeout(30000);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &HttpsServerWorker::takeConnections);
        QObject::connect(&m_server, &QSslServer::errorOccurred, this, [](QSslSocket*, QAbstractSocket::SocketError) {});
    }
    quint16 listen()
    {
        // Port 0 makes the system choose a free port; serverPort() then reports the one chosen.
        m_server.listen(QHostAddress::LocalHost, 0);
        return m_server.serverPort();
    }

private:
    void takeConnections()
    {
        // Drains every socket that is waiting, since one signal may stand for several connections.
        while (m_server.hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection());
            if (!socket)
                continue;
            // Parenting the socket to the worker means deleting the worker in the destructor also
            // deletes any socket still open.
            socket->setParent(this);
            QObject::connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            QObject::connect(socket, &QSslSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
            // Handles bytes that may have arrived before the readyRead connection above existed.
            onReadyRead(socket);
        }
    }

    void onReadyRead(QSslSocket* socket)
    {
        // Bytes collect per socket until a blank line ends the head; only the head is parsed, and
        // any request body is not read.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splits on '\n' alone; the trimming below removes the trailing '\r' of each line.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        RecordedRequest request;
        // A request line such as "GET /a?b=1 HTTP/1.1" gives method "GET" and target "/a?b=1";
        // value() yields empty arrays for missing parts.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // colon > 0 skips lines with no colon or an empty name; names are stored in lower
            // case, and a repeated name keeps its last value.
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        m_owner.record(request);
        const TestRoute route = m_owner.route(request.target);
        // The request is already recorded, so a test can count it even though no reply is written
        // and the connection stays open.
        if (route.silent || (request.method == "HEAD" && route.headSilent))
            return;
        // With status 200 and getStatus 500, a HEAD is answered 200 and a GET 500; a HEAD with
        // headStatus 405 is answered 405.
        const int status = request.method == "GET" && route.getStatus != 0    ? route.getStatus
                           : request.method == "HEAD" && route.headStatus != 0 ? route.headStatus
                                                                               : route.status;
        QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : status == 405 ? "Method Not Allowed" : "Status";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
        head += "Content-Type: " + route.contentType + "\r\n";
        // A HEAD can announce a length that differs from the body, e.g. headLength 10 with a
        // 3-byte body.
        const qint64 length = request.method == "HEAD" && route.headLength >= 0 ? route.headLength : route.body.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (request.method == "HEAD") {
            socket->disconnectFromHost();
            return;
        }
        // Example: a 3-byte body at 10 ms sends one byte at 10, 20 and 30 ms, then disconnects at
        // 40 ms. The counter is shared because the lambda holds copies.
        if (route.trickleMs > 0) {
            auto* timer = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = route.body] {
                if (*sent >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(body.mid((*sent)++, 1));
            });
            timer->start(route.trickleMs);
            return;
        }
        // left() with a count beyond the body's size writes the whole body, yet the connection is
        // still held open.
        if (route.stallAfter >= 0) {
            socket->write(route.body.left(route.stallAfter));
            return; // hold the connection open
        }
        socket->write(route.body);
        socket->disconnectFromHost();
    }

    HttpsTestServer& m_owner;
    QSslServer m_server;
    QMap<QSslSocket*, QByteArray> m_buffers;
};

HttpsTestServer::HttpsTestServer(const QString& certPem, const QString& keyPem)
{
    // Lets the constructor return only after m_worker and m_port are set on the server thread.
    QSemaphore ready;
    m_thread = std::thread([this, &ready, certPem, keyPem] {
        QEventLoop loop;
        m_worker = new HttpsServerWorker(*this, certPem, keyPem);
        m_port = m_worker->listen();
        QObject::connect(m_worker, &QObject::destroyed, &loop, &QEventLoop::quit);
        ready.release();
        loop.exec();
    });
    ready.acquire();
}

HttpsTestServer::~HttpsTestServer()
{
    // The functor runs on the worker's thread, so the worker and its sockets are deleted there;
    // the destroyed signal then quits the loop and join returns.
    QMetaObject::invokeMethod(m_worker, [this] { delete m_worker; });
    m_thread.join();
}

QString HttpsTestServer::origin() const
{
    return QStringLiteral("https://localhost:%1").arg(m_port);
}

void HttpsTestServer::setRoute(const QByteArray& target, const TestRoute& route)
{
    QMutexLocker lock(&m_mutex);
    m_routes.insert(target, route);
}

TestRoute HttpsTestServer::route(const QByteArray& target) const
{
    QMutexLocker lock(&m_mutex);
    // Targets match exactly, query included; any other target gets the 404 below.
    if (m_routes.contains(target))
        return m_routes.value(target);
    TestRoute notFound;
    notFound.status = 404;
    notFound.contentType = "text/html";
    notFound.body = "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>";
    return notFound;
}

void HttpsTestServer::record(const RecordedRequest& r)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(r);
}

QList<RecordedRequest> HttpsTestServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

// Counts over a copy taken under the mutex, so requests arriving meanwhile are not seen.
int HttpsTestServer::count(const QByteArray& method, const QByteArray& target) const
{
    int n = 0;
    for (const RecordedRequest& r : requests())
        n += (r.method == method && r.target == target) ? 1 : 0;
    return n;
}

quint16 closedLocalPort()
{
    // Binds port 0 to get a free port, then closes it so that nothing listens there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
