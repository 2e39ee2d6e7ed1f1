#include "cli/EventDesk.h"

#include "i18n/UserMessage.h"

QString sendFailureText(const SendImageResult& result, const QString& port)
{
    using End = SendImageResult::End;
    switch (result.end) {
    case End::Sent:
        return {};
    case End::NoBase:
        return QStringLiteral("no answer from a base on %1").arg(port);
    case End::AlreadySending:
    case End::Refused:
        return QStringLiteral("the base is busy");
    case End::Error:
        return result.error ? result.error->message() : QStringLiteral("the badge could not be made");
    case End::Cancelled:
        return QStringLiteral("cancelled");
    case End::Failed:
        break;
    }
    return result.key.isEmpty() || result.key == QLatin1String("baseNoAnswerMsg") ? QStringLiteral("the base stopped answering")
                                                                                  : englishText(result.key);
}
