/*
 * Reads a firmware file whole and hands it to the link to start the OTA transfer. Every file check
 * throws before the link is called.
 */
#include "ota/OtaTransfer.h"

#include "link/BaseLink.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

#include <QDir>
#include <QFile>

ByteArray readFirmwareImage(const QString& AFilename)
{
    const QString shown = QDir::toNativeSeparators(AFilename);
    QFile file(AFilename);
    if (!file.open(QIODevice::ReadOnly))
        throw keyedError(u"errFirmwareUnreadable", {shown, file.errorString()});
    // The size is checked before readAll(), so an oversized file is never loaded into memory.
    if (file.size() > kMaxOtaImageSize)
        throw keyedError(u"errFirmwareTooLarge", {shown, QString::number(file.size())});
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw keyedError(u"errFirmwareUnreadable", {shown, file.errorString()});
    // An empty image would announce length 0 and send one empty chunk: no device can use that.
    if (content.isEmpty())
        throw keyedError(u"errFirmwareEmpty", {shown});
    // The bytes are copied into the link's ByteArray type.
    return ByteArray(content.begin(), content.end());
}

bool DoOTAUpdate(BaseLink& link, int ATypeIndex, const QString& AFilename, quint16 AVer)
{
    return link.startOtaTransfer(ATypeIndex, readFirmwareImage(AFilename), AVer);
}
