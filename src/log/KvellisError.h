#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

/// The one exception type of the core: its text is fit to show the user in a
/// message box as it stands. An error made from a string-table key also
/// carries the key and its arguments, so that a window looks the text up in
/// the user's language (userMessage() in i18n/UserMessage.h); message() is
/// then the English text, for the command line and the log.
class KvellisError : public std::runtime_error {
public:
    explicit KvellisError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    KvellisError(const QString& englishMessage, QString key, QStringList args)
        : std::runtime_error(englishMessage.toStdString())
        , m_message(englishMessage)
        , m_key(std::move(key))
        , m_args(std::move(args)) {}

    const QString& message() const noexcept { return m_message; }
    /// The string-table key of the text, empty for a text made in English only.
    const QString& key() const noexcept { return m_key; }
    const QStringList& args() const noexcept { return m_args; }
    /// The error this one explains further ("Cannot open X: <cause>"): its text
    /// fills the entry's last "%s", in the same language as the entry.
    const KvellisError* cause() const noexcept { return m_cause.get(); }
    KvellisError withCause(const KvellisError& cause) const
    {
        KvellisError e = *this;
        e.m_cause = std::make_shared<KvellisError>(cause);
        return e;
    }

private:
    QString m_message;
    QString m_key;
    QStringList m_args;
    std::shared_ptr<const KvellisError> m_cause;
};
