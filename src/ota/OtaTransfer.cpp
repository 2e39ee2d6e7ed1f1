#include "ota/OtaTransfer.h"

#include "link/BaseLink.h"
#include "log/KvellisError.h"

#include <QDir>
#include <QFile>

ByteArray readFirmwareImage(const QString& AFilename)
{
    const QString shown = QDir::toNativeSeparators(AFilename);
    QFile file(AFilename);
    if (!file.open(QIODevice::ReadOnly))
        throw KvellisError(QStringLiteral("The firmware file %1 cannot be read: %2").arg(shown, file.errorString()));
    if (file.size() > kMaxOtaImageSize)
        throw KvellisError(QStringLiteral("The firmware file %1 is too large (%2 bytes) to be sent to the NFC base.")
                               .arg(shown)
                               .arg(file.size()));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw KvellisError(QStringLiteral("The firmware file %1 cannot be read: %2").arg(shown, file.errorString()));
    // An empty image would announce length 0 and send one empty chunk: no device can use that.
    if (content.isEmpty())
        throw KvellisError(QStringLiteral("The firmware file %1 is empty; nothing was sent.").arg(shown));
    return ByteArray(content.begin(), content.end());
}

bool DoOTAUpdate(BaseLink& link, int ATypeIndex, const QString& AFilename, quint16 AVer)
{
    return link.startOtaTransfer(ATypeIndex, readFirmwareImage(AFilename), AVer);
}
