/*
 * Turns how a transfer ended, or what the base reported about a badge, into the string-table key
 * and the kind of box its caller shows.
 */
#include "link/Device.h"

QString transferEndKey(Transfer transfer, TransferEnd end)
{
    switch (end) {
    case TransferEnd::Succeeded:
        switch (transfer) {
        case Transfer::Image: return QStringLiteral("sendingMsg1");
        case Transfer::BadgeFirmware: return QStringLiteral("dOTASucMsg");
        case Transfer::BaseFirmware: return QStringLiteral("pOTASucMsg");
        }
        // Reached only for a Transfer value outside the three cases, which then gets the empty
        // key, like Cancelled.
        break;
    case TransferEnd::BaseBusy: return QStringLiteral("waitNFCOffMsg");
    case TransferEnd::NoAnswer: return QStringLiteral("baseNoAnswerMsg");
    case TransferEnd::PortLost: return QStringLiteral("baseDisconnectedMsg");
    case TransferEnd::DataRefused: return QStringLiteral("baseRefusedMsg");
    case TransferEnd::UpdateFailed:
        // Only BaseFirmware gets the base's failure key; every other transfer gets the badge's.
        return transfer == Transfer::BaseFirmware ? QStringLiteral("pOTAFalMSG") : QStringLiteral("dOTAFalMSG");
    case TransferEnd::WrongScreenType: return QStringLiteral("wrongMsg1");
    case TransferEnd::AuthenticationError: return QStringLiteral("wrongMsg2");
    // Cancelled has nothing to show, so it leaves the switch and gets the empty key.
    case TransferEnd::Cancelled: break;
    }
    return {};
}

MessageKind transferEndKind(TransferEnd end)
{
    // BaseBusy counts as information, because the base was busy with its own transfer rather than
    // at fault.
    return end == TransferEnd::Succeeded || end == TransferEnd::BaseBusy ? MessageKind::Information
                                                                         : MessageKind::Error;
}

QString badgeReportKey(BadgeReport report)
{
    // Any report other than WrongScreenType gets wrongMsg2, the same keys transferEndKey gives
    // those ends.
    return report == BadgeReport::WrongScreenType ? QStringLiteral("wrongMsg1") : QStringLiteral("wrongMsg2");
}
