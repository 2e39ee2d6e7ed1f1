#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace cli {

/// --json of check, render --data and send --data: one compact JSON object per
/// line on standard output for each row (row, key, result, base, time,
/// message), then one summary object, and nothing else there.
class JsonLines {
public:
    explicit JsonLines(bool on) : m_on(on) {}
    bool on() const { return m_on; }

    /// `row` is 0-based (printed from 1, as the badges are numbered); `base`
    /// is null when no base took part.
    void row(int row, const QString& key, const QString& result, const QString& message,
             const QJsonValue& base = QJsonValue::Null, const QJsonObject& more = {}) const;
    /// The summary: {"summary": command, ...counts}.
    void summary(const QString& command, const QJsonObject& counts) const;

private:
    bool m_on = false;
};

} // namespace cli
