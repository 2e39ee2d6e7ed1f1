/*
 * Turns a badge buffer back into the picture the badge would show and writes it as a numbered PNG.
 * The type code and byte count pick the first usable catalog item whose buffer size matches. That
 * item's size and palette decode the buffer, and its inks, when given, recolour it. If no item
 * fits, the bytes go to a numbered .bin file and the call always throws. Numbering comes from a
 * counter that lives as long as the saver.
 */
#include "transfer/BadgePictureSaver.h"

#include "log/KvellisError.h"
#include "transfer/BadgeEncoding.h"
#include "transfer/ProductCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

BadgePictureSaver::BadgePictureSaver(QString directory, QString catalogPath)
    : m_directory(std::move(directory)), m_catalogPath(std::move(catalogPath))
{
}

QString BadgePictureSaver::save(int typeCode, const ByteArray& buffer)
{
    const QDir dir(m_directory);
    // mkpath also succeeds when the folder already exists, so only a real creation failure throws.
    if (!dir.mkpath(QStringLiteral(".")))
        throw KvellisError(QCoreApplication::translate("BadgePictureSaver", "Cannot create the folder \"%1\".")
                               .arg(QDir::toNativeSeparators(m_directory)));
    // The number is taken before anything is written, so a failed save still uses it up; the third
    // save of type 2 is named "badge-0003-type2".
    ++m_count;
    const QString stem = QStringLiteral("badge-%1-type%2").arg(m_count, 4, 10, QLatin1Char('0')).arg(typeCode);

    // A type code without a layout sends an empty buffer: there is no picture.
    const bool hasLayout = layoutColourCount(typeCode) > 0;
    // The catalog is read again on every call, so catalog edits apply from the next save.
    for (const ProductItem& item : ProductCatalog(m_catalogPath).items()) {
        if (!hasLayout || item.typeVal != typeCode || !item.usable()
            || badgeBufferSize(typeCode, item.width(), item.height()) != qsizetype(buffer.size()))
            continue;
        QImage picture = decodeBadgeBufferIndexed(buffer, typeCode, item.width(), item.height(), item.palette);
        // What the badge shows: its panel's inks where the catalog gives them.
        if (!item.inks.empty()) {
            // The inks are cut to the layout's colour count, so the colour table's length matches
            // the indices the decode produced.
            const BadgePalette inks = layoutPalette(item.inks, typeCode);
            picture.setColorTable(QList<QRgb>(inks.begin(), inks.end()));
        }
        picture = picture.convertToFormat(QImage::Format_RGB32);
        const QString path = dir.filePath(stem + QStringLiteral(".png"));
        // QSaveFile writes to a temporary file and only commit() replaces the target, so a failed
        // write leaves no partial PNG.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit())
            throw KvellisError(QCoreApplication::translate("BadgePictureSaver", "Cannot write \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(path), file.errorString()));
        return path;
    }

    const QString rawPath = dir.filePath(stem + QStringLiteral(".bin"));
    QSaveFile raw(rawPath);
    const bool kept = raw.open(QIODevice::WriteOnly)
        && raw.write(reinterpret_cast<const char*>(buffer.data()), qint64(buffer.size())) == qint64(buffer.size())
        && raw.commit();
    // Both paths after this throw even when the .bin was kept; the message tells which case
    // applies.
    if (!kept)
        throw KvellisError(QCoreApplication::translate("BadgePictureSaver",
            "No badge type of code %1 in \"%2\" has a buffer of %3 bytes, and the bytes could not be kept in \"%4\": %5")
                               .arg(typeCode).arg(QDir::toNativeSeparators(m_catalogPath)).arg(buffer.size())
                               .arg(QDir::toNativeSeparators(rawPath), raw.errorString()));
    if (!hasLayout)
        throw KvellisError(QCoreApplication::translate("BadgePictureSaver",
            "The type code %1 has no picture layout; the %2 bytes were kept in \"%3\".")
                               .arg(typeCode).arg(buffer.size()).arg(QDir::toNativeSeparators(rawPath)));
    throw KvellisError(QCoreApplication::translate("BadgePictureSaver",
        "No badge type of code %1 in \"%2\" has a buffer of %3 bytes; the bytes were kept in \"%4\".")
                           .arg(typeCode).arg(QDir::toNativeSeparators(m_catalogPath)).arg(buffer.size())
                           .arg(QDir::toNativeSeparators(rawPath)));
}
