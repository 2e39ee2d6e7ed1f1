/*
 * Makes a sendable design from an event's stored data. The template bytes are written to a
 * temporary folder and opened as a document, with badge types looked up in a product catalog. The
 * document's type must be in that catalog and usable. The rows are then rebuilt into a table in
 * their stored order. Also gives the text a person reads for a failed Send, and the desk's default
 * label.
 */
#include "cli/EventDesk.h"

#include "i18n/UserMessage.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

std::unique_ptr<EventDesign> EventDesign::make(EventInfo info, const std::vector<EventRow>& rows, const QString& catalogPath)
{
    auto d = std::make_unique<EventDesign>();
    // The document opens files; the template's bytes go into a private folder for it.
    QTemporaryDir dir;
    // QTemporaryDir removes the folder and the written file when make returns.
    if (!dir.isValid())
        throw KvellisError(QStringLiteral("Cannot make a temporary folder for the event's template: %1").arg(dir.errorString()));
    // Only the file-name part of the stored name is used, so the file always lands inside the
    // temporary folder. An empty name becomes event.wt.
    const QString path = dir.filePath(info.templateName.isEmpty() ? QStringLiteral("event.wt") : QFileInfo(info.templateName).fileName());
    QFile f(path);
    // A short write or a failed flush counts as failure, just as a failed open does.
    if (!f.open(QIODevice::WriteOnly) || f.write(info.templateBytes) != info.templateBytes.size() || !f.flush())
        throw KvellisError(QStringLiteral("Cannot write the event's template into %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    f.close();
    const ProductCatalog catalog(catalogPath);
    d->doc->open(path, [&catalog](const QString& name) -> std::optional<BadgeType> {
        const auto item = catalog.find(name);
        return item ? std::optional<BadgeType>(item->badgeType()) : std::nullopt;
    });
    const auto item = catalog.find(d->doc->typeName());
    if (!item)
        throw KvellisError(QStringLiteral("The event's badge type \"%1\" is not in the catalog \"%2\".")
                               .arg(d->doc->typeName(), QDir::toNativeSeparators(catalog.path())));
    d->item = *item;
    // The size shown comes from the document's own badge type, not from the catalog entry.
    d->item.widthText = QString::number(d->doc->badgeType().width);
    d->item.heightText = QString::number(d->doc->badgeType().height);
    if (!d->item.usable())
        throw KvellisError(d->item.unusableReason());
    d->table.columns = info.columns;
    int line = 1;
    for (const EventRow& r : rows) {
        // Each row's seq must equal the number of rows already taken, so 0,1,2 is accepted. For
        // 0,2 the error reads "row 2 after 1 rows".
        if (r.seq != int(d->table.rows.size()))
            throw KvellisError(QStringLiteral("The event's rows are not numbered in order (row %1 after %2 rows).").arg(r.seq).arg(d->table.rows.size()));
        // Line numbers start at 2, as in a list whose first row is the header.
        d->table.rows.push_back({r.cells, ++line});
    }
    d->info = std::move(info);
    return d;
}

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
    // Failed, and any value after the switch, uses the result's key text. An empty key or
    // baseNoAnswerMsg becomes a fixed English phrase.
    return result.key.isEmpty() || result.key == QLatin1String("baseNoAnswerMsg") ? QStringLiteral("the base stopped answering")
                                                                                  : englishText(result.key);
}

QString defaultDeskLabel()
{
    const QString host = QSysInfo::machineHostName();
    // When the host name is empty, the label is "desk".
    return host.isEmpty() ? QStringLiteral("desk") : host;
}
