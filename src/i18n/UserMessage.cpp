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
    QString text = strings.format(error.key(), args);
    // A port that did not open: the port tried and what to do, in the words of the
    // table it is shown with (a window's: its port box; the command line's: how
    // to list the ports).
    if (error.key() == QLatin1String("errPortOpen") && !error.args().isEmpty())
        text += QStringLiteral("\r\n") + strings.format(u"strPortAdvice", {error.args().first()});
    return text;
}

KvellisError portOpenError(const QString& port, const KvellisError& reason)
{
    const QString english = englishText(u"errPortOpen", {port, reason.message()}) + QStringLiteral("\r\n")
        + englishText(u"strPortAdviceCli", {port});
    return KvellisError(english, QStringLiteral("errPortOpen"), {port}).withCause(reason);
}
