#pragma once

#include <QString>

#include <stdexcept>

/// The one exception type of the core: its text is fit to show the user in a
/// message box as it stands.
class KvellisError : public std::runtime_error {
public:
    explicit KvellisError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};
