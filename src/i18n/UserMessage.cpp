#include "i18n/UserMessage.h"

#include "i18n/StringTable.h"
#include "i18n/StringTableRows.h"

QString englishText(QStringView key, const QStringList& args)
{
    for (const StringTableRow& row : stringTableRows()) {
        if (key.compare(QLatin1StringView(row.key), Qt::CaseInsensitive) == 0)
            return fillStringArgs(QString::fromUtf16(row.english), args);
    }
    return key.toString(); // a programming error that shows
}

KvellisError keyedError(QStringView key, const QStringList& args)
{
    return KvellisError(englishText(key, args), key.toString(), args);
}

KvellisError keyedError(QStringView key, const QStringList& args, const KvellisError& cause)
{
    return KvellisError(englishText(key, args + QStringList{cause.message()}), key.toString(), args).withCause(cause);
}

QString userMessage(const KvellisError& error, const StringTable& strings)
{
    if (error.key().isEmpty() || !strings.contains(error.key()))
        return error.message();
    QStringList args = error.args();
    if (const KvellisError* cause = error.cause())
        args << userMessage(*cause, strings);
    return strings.format(error.key(), args);
}
