#pragma once

#include "ota/UpdateServiceSettings.h"

#include <QString>
#include <QUrl>

/// Asks the update service which firmware is current for one device type.
/// Each call makes a fresh request; nothing is cached between calls.
class UpdateCheckClient {
public:
    explicit UpdateCheckClient(UpdateServiceSettings settings);

    /// GET <base>/nfc/checkOTA?type=N and return the body decoded as UTF-8.
    /// Waits in a local event loop, so the calling thread keeps processing its
    /// events. Throws KvellisError when the service cannot be reached, its
    /// certificate is not trusted, it does not connect or complete its whole
    /// reply within the time-outs, or its reply has an HTTP status other than 200
    /// (lastHttpStatus() names it).
    QString GetOTAInfo(int ATypeIndex);

    /// The address GetOTAInfo asks for ATypeIndex.
    QUrl checkAddress(int ATypeIndex) const;

    /// HTTP status of the last reply, 0 when none came.
    int lastHttpStatus() const { return m_lastHttpStatus; }

    const UpdateServiceSettings& settings() const { return m_settings; }

private:
    UpdateServiceSettings m_settings;
    int m_lastHttpStatus = 0;
};
