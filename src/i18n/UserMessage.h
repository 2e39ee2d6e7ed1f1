#pragma once

#include "log/KvellisError.h"

#include <QString>
#include <QStringList>

class StringTable;

/// An error whose text is the string-table entry `key` with each "%s" replaced
/// by the next argument: English in message(), the user's language through
/// userMessage().
KvellisError keyedError(QStringView key, const QStringList& args = {});
/// The same for an entry whose last "%s" is the text of another error, the
/// cause, in the same language as the entry.
KvellisError keyedError(QStringView key, const QStringList& args, const KvellisError& cause);

/// The English default of an entry with its "%s" filled, without a table.
QString englishText(QStringView key, const QStringList& args = {});

/// What a person reads for an error: its entry in the table's current
/// language when it carries a key, otherwise its text as it stands. A port
/// that did not open ("errPortOpen") gets the port tried and what to do on a
/// line of its own ("strPortAdvice" of the same table).
QString userMessage(const KvellisError& error, const StringTable& strings);

/// The port open error: "errPortOpen" with the reason, and in its English text
/// (the command line's and the log's) the port tried and how to list the ports.
KvellisError portOpenError(const QString& port, const KvellisError& reason);
