/*
 * Writes --json output as one compact JSON object per line on standard output, flushed each time.
 * row and summary print nothing when the flag is off. Both stamp the current UTC time with
 * milliseconds.
 */
#include "cli/JsonLines.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cstdio>

namespace cli {
namespace {

void printLine(const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    // A script reads each row as it comes.
    std::fflush(stdout);
}

} // namespace

void JsonLines::row(int row, const QString& key, const QString& result, const QString& message, const QJsonValue& base,
                    const QJsonObject& more) const
{
    if (!m_on)
        return;
    // Fixed fields are inserted after the copied extras, so they replace any extra of the same
    // name.
    QJsonObject o = more;
    // row is 0-based, so it is printed plus one: row 0 is printed as 1.
    o.insert(QStringLiteral("row"), row + 1);
    o.insert(QStringLiteral("key"), key);
    o.insert(QStringLiteral("result"), result);
    o.insert(QStringLiteral("base"), base);
    o.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("message"), message);
    printLine(o);
}

void JsonLines::summary(const QString& command, const QJsonObject& counts) const
{
    if (!m_on)
        return;
    QJsonObject o = counts;
    o.insert(QStringLiteral("summary"), command);
    o.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    printLine(o);
}

} // namespace cli
