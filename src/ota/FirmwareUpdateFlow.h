#pragma once

#include "ota/FirmwareDownloader.h"
#include "ota/OtaInfo.h"

#include "link/BaseLink.h"

#include <QString>

#include <functional>

class StringTable;
class UpdateCheckClient;

/// What the update flow offers to the person: the texts of the download window
/// (already in the chosen language) and the file to fetch.
struct UpdateOffer {
    int typeIndex = otaBadge;
    QString caption;            ///< "Device firmware update" / "Base firmware update"
    QString currentVersionText; ///< "Current firmware version: 2.1"
    QString latestVersionText;  ///< "Latest firmware version: 2.3" (the reply's text as received)
    QString description;        ///< by language; empty for a language other than English or Chinese
    QString currentVersion;
    QString latestVersion;
    quint16 latestWord = 0;
    FirmwareFile file;
};

enum class UpdateFlowOutcome {
    NoVersion,     ///< the device did not tell its version (message shown)
    AlreadyLatest, ///< nothing newer (message shown)
    Declined,      ///< the person did not take the offer, or left the download
    Refused,       ///< a transfer was under way ("waitNFCOffMsg" shown)
    Started,       ///< the OTA transfer began; the link's transferEnded tells its end
};

/// The update behind the "Dev OTA" and "Base OTA" buttons, free of any window so
/// that the buttons and the command line share it: version query, update check,
/// numeric comparison that never offers a downgrade, the offer and download, and
/// the start of the OTA transfer. The steps that need a person are callbacks.
/// Network and reply errors are thrown as KvellisError with nothing sent.
class FirmwareUpdateFlow {
public:
    struct Callbacks {
        /// A message box: kind and text in the chosen language.
        std::function<void(LinkMessageKind kind, const QString& text)> showMessage;
        /// Offers the update and, when taken, fetches the file (the download window,
        /// or a question and a download on a terminal). Returns the verified file's
        /// path, or empty text when the person declined.
        std::function<QString(const UpdateOffer& offer)> obtainFirmware;
    };

    /// languageId: FLanguageID (1033 English, 2052 Chinese, other values possible).
    FirmwareUpdateFlow(BaseLink& link, UpdateCheckClient& check, const StringTable& strings, int languageId,
                       Callbacks callbacks);

    UpdateFlowOutcome btnDevOTAClick() { return run(otaBadge); }
    UpdateFlowOutcome btnPedOTAClick() { return run(otaBase); }
    UpdateFlowOutcome run(int ATypeIndex);

    /// The usual obtainFirmware: ask `confirm` (skipped when empty), then download
    /// with `downloader` in a local event loop. A failed download throws KvellisError.
    static std::function<QString(const UpdateOffer&)> confirmThenDownload(
        std::function<bool(const UpdateOffer&)> confirm, FirmwareDownloader& downloader);

private:
    QString text(const char* key) const;

    BaseLink& m_link;
    UpdateCheckClient& m_check;
    const StringTable& m_strings;
    int m_languageId;
    Callbacks m_callbacks;
};
