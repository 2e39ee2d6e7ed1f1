#include "events/EventConnection.h"

#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

#include <QSqlDatabase>
#include <QUrl>
#include <QUrlQuery>

namespace {
// The libpq options a desk may set besides host, port, database and user.
// Anything else is refused rather than passed on unread.
const QStringList kOptions = {
    QStringLiteral("sslmode"),     QStringLiteral("sslrootcert"),    QStringLiteral("sslcert"),
    QStringLiteral("sslkey"),      QStringLiteral("sslcrl"),         QStringLiteral("connect_timeout"),
    QStringLiteral("application_name"), QStringLiteral("target_session_attrs"), QStringLiteral("keepalives"),
    QStringLiteral("keepalives_idle"),  QStringLiteral("passfile"),
};

// Used for both forms, so a password in the URI's user part and a password= key give the same
// error.
KvellisError passwordRefused()
{
    return keyedError(u"strEventAddressPassword");
}

/// libpq's key=value form: values may be quoted with single quotes, with \' and \\ inside.
std::vector<std::pair<QString, QString>> keywordPairs(const QString& text)
{
    // Walks the text once with one index: skip spaces, read the key up to '=' or a space, require
    // '=', then read a quoted value or a run of non-space characters. "host = /s dbname='a b'"
    // yields (host, /s) and (dbname, a b).
    std::vector<std::pair<QString, QString>> pairs;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        while (i < n && text[i].isSpace())
            ++i;
        if (i >= n)
            break;
        const int keyStart = i;
        while (i < n && text[i] != u'=' && !text[i].isSpace())
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        while (i < n && text[i].isSpace())
            ++i;
        // A key with no '=' after it, a lone trailing word included, throws with only the key
        // named, never a value.
        if (i >= n || text[i] != u'=')
            throw keyedError(u"strEventAddressNear", {key});
        ++i;
        while (i < n && text[i].isSpace())
            ++i;
        QString value;
        if (i < n && text[i] == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                // A backslash takes the next character as it is, so \' stays in the value and does
                // not close it. A backslash as the very last character is copied, and the value is
                // then unclosed.
                if (text[i] == u'\\' && i + 1 < n) {
                    value += text[i + 1];
                    i += 2;
                } else if (text[i] == u'\'') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    value += text[i++];
                }
            }
            if (!closed)
                throw keyedError(u"strEventAddressQuote", {key});
        } else {
            while (i < n && !text[i].isSpace())
                value += text[i++];
        }
        pairs.emplace_back(key, value);
    }
    return pairs;
}

// The reverse of the reading above. Backslashes are doubled before quotes are escaped, so the
// backslashes added for quotes are not doubled again: a'b becomes 'a\'b', and a\b becomes 'a\\b'.
QString quoted(const QString& value)
{
    QString v = value;
    v.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("'"), QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}
} // namespace

EventConnection EventConnection::parse(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        throw keyedError(u"strEventNoAddress");
    EventConnection c;
    std::vector<std::pair<QString, QString>> pairs;
    // Only these two prefixes are read as a URI; any other text holding an '=' is read as
    // key=value.
    if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            throw keyedError(u"strEventAddressInvalid");
        if (!url.password().isEmpty())
            throw passwordRefused();
        c.m_host = url.host();
        // -1 when the URI names no port; applyTo passes it on and displayName leaves it out.
        c.m_port = url.port(-1);
        c.m_user = url.userName();
        c.m_database = url.path().mid(1);
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            pairs.emplace_back(key, value);
    } else if (text.contains(u'=')) {
        pairs = keywordPairs(text);
    } else {
        throw keyedError(u"strEventAddressUnknown");
    }
    // The query items run after the URI's own parts, so ?host=/socket/folder replaces the host
    // taken from the URI.
    for (const auto& [key, value] : pairs) {
        if (key == QLatin1String("password"))
            throw passwordRefused();
        if (key == QLatin1String("host")) {
            c.m_host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            c.m_port = value.toInt(&ok);
            // Only 1 to 65535 passes; "0", "70000" and "5432x" all throw.
            if (!ok || c.m_port <= 0 || c.m_port > 65535)
                throw keyedError(u"strEventAddressPort", {value});
        } else if (key == QLatin1String("dbname")) {
            c.m_database = value;
        } else if (key == QLatin1String("user")) {
            c.m_user = value;
        } else if (kOptions.contains(key)) {
            c.m_options.emplace_back(key, value);
        } else {
            throw keyedError(u"strEventAddressOption", {key});
        }
    }
    // Checked after every key, so the database may come from the path or from dbname.
    if (c.m_database.isEmpty())
        throw keyedError(u"strEventAddressNoDatabase");
    return c;
}

QString EventConnection::displayName() const
{
    QString s;
    if (!m_user.isEmpty())
        s += m_user + u'@';
    // Display only: an empty host reads as localhost here, but applyTo passes it on empty.
    s += m_host.isEmpty() ? QStringLiteral("localhost") : m_host;
    if (m_port > 0)
        s += u':' + QString::number(m_port);
    return s + u'/' + m_database;
}

void EventConnection::applyTo(QSqlDatabase& db) const
{
    db.setHostName(m_host);
    db.setPort(m_port);
    db.setDatabaseName(m_database);
    db.setUserName(m_user);
    db.setPassword(m_password);
    // A desk must not wait a minute for a server that is gone.
    bool timeoutGiven = false;
    QStringList options;
    for (const auto& [key, value] : m_options) {
        // A connect_timeout the user gave wins; otherwise 5 seconds is added, so sslmode=require
        // becomes "sslmode='require';connect_timeout=5".
        timeoutGiven = timeoutGiven || key == QLatin1String("connect_timeout");
        options << key + u'=' + quoted(value);
    }
    if (!timeoutGiven)
        options << QStringLiteral("connect_timeout=5");
    db.setConnectOptions(options.join(u';'));
}
