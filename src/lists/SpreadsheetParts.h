#pragma once

// The pieces the spreadsheet readers share: the ZIP package read with limits,
// the XML reader with limits, and the making of a table from the rows read.
// Internal to src/lists.

#include "designer/MailMerge.h"
#include "i18n/UserMessage.h"
#include "lists/SpreadsheetReader.h"
#include "log/KvellisError.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QBuffer>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace SpreadsheetReader::detail {

inline constexpr qint64 kMiB = 1024 * 1024;

KvellisError damaged(const QString& displayName, const QString& detail);
KvellisError tooManyCells(const QString& displayName);
KvellisError noSheet(const QString& displayName, const QString& sheet, const QStringList& names);

/// The ZIP container: its members by name (matched without regard to case, as
/// the package formats name them), each read at most once into memory, all of
/// them together within kMaxUnpackedBytes.
class Package {
public:
    Package(const QByteArray& bytes, const QString& displayName)
        : m_bytes(bytes)
        , m_name(displayName)
        , m_zip(&m_buffer)
    {
        m_buffer.setBuffer(&m_bytes);
        if (!m_zip.open(QuaZip::mdUnzip))
            throw damaged(m_name, QStringLiteral("not a readable ZIP file"));
        if (m_zip.getEntriesCount() > kMaxParts)
            throw damaged(m_name, QStringLiteral("more than %1 parts").arg(kMaxParts));
        const QList<QuaZipFileInfo64> infos = m_zip.getFileInfoList64();
        if (infos.isEmpty() && m_zip.getZipError() != UNZ_OK)
            throw damaged(m_name, QStringLiteral("its table of contents cannot be read"));
        for (const QuaZipFileInfo64& info : infos)
            m_parts.insert(info.name.toLower(), {info.name, info.uncompressedSize});
    }

    bool has(const QString& part) const { return m_parts.contains(part.toLower()); }

    /// The part's bytes; throws when it is missing, damaged or too large.
    QByteArray read(const QString& part)
    {
        const auto it = m_parts.constFind(part.toLower());
        if (it == m_parts.cend())
            throw damaged(m_name, QStringLiteral("the part %1 is missing").arg(part));
        // A declared size past the limit is refused before anything is unpacked;
        // the count below holds whatever the header claims.
        if (it->size > static_cast<quint64>(kMaxUnpackedBytes - m_unpacked))
            throw tooLarge();
        if (!m_zip.setCurrentFile(it->name, QuaZip::csSensitive))
            throw damaged(m_name, QStringLiteral("the part %1 cannot be found").arg(part));
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            throw damaged(m_name, QStringLiteral("the part %1 cannot be opened (error %2)").arg(part).arg(file.getZipError()));
        QByteArray out;
        out.reserve(static_cast<qsizetype>(std::min<quint64>(it->size, 16 * kMiB)));
        char chunk[64 * 1024];
        for (;;) {
            const qint64 n = file.read(chunk, sizeof chunk);
            if (n < 0)
                throw damaged(m_name, QStringLiteral("the part %1 cannot be unpacked").arg(part));
            if (n == 0)
                break;
            m_unpacked += n;
            if (m_unpacked > kMaxUnpackedBytes)
                throw tooLarge();
            out.append(chunk, static_cast<qsizetype>(n));
        }
        file.close();
        if (file.getZipError() != UNZ_OK)
            throw damaged(m_name, QStringLiteral("the part %1 fails its checksum").arg(part));
        return out;
    }

    const QString& name() const { return m_name; }

private:
    KvellisError tooLarge() const
    {
        return keyedError(u"strSheetTooLarge", {m_name, QString::number(kMaxUnpackedBytes / kMiB)});
    }

    struct Part {
        QString name;
        quint64 size = 0;
    };
    QByteArray m_bytes;
    QString m_name;
    QBuffer m_buffer;
    QuaZip m_zip;
    QHash<QString, Part> m_parts;
    qint64 m_unpacked = 0;
};

/// QXmlStreamReader with the limits: no document type declaration (so no
/// entities of the file's own), bounded nesting, every error thrown.
class Xml {
public:
    Xml(const QByteArray& bytes, QString part, const QString& displayName)
        : m_reader(bytes)
        , m_part(std::move(part))
        , m_name(displayName)
    {
    }

    bool next()
    {
        if (m_reader.atEnd())
            return false;
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++m_depth > kMaxDepth)
                throw keyedError(u"strSheetTooDeep", {m_name, QString::number(kMaxDepth)});
            break;
        case QXmlStreamReader::EndElement:
            --m_depth;
            break;
        case QXmlStreamReader::DTD:
            throw damaged(m_name, QStringLiteral("%1 declares a document type").arg(m_part));
        case QXmlStreamReader::Invalid:
            throw damaged(m_name, QStringLiteral("%1, line %2: %3").arg(m_part).arg(m_reader.lineNumber()).arg(m_reader.errorString()));
        case QXmlStreamReader::EndDocument:
            return false;
        default:
            break;
        }
        return true;
    }

    bool start(QStringView name) const { return m_reader.isStartElement() && m_reader.name() == name; }
    bool end(QStringView name) const { return m_reader.isEndElement() && m_reader.name() == name; }
    bool isStart() const { return m_reader.isStartElement(); }
    bool isEnd() const { return m_reader.isEndElement(); }
    bool isText() const { return m_reader.isCharacters(); }
    QStringView name() const { return m_reader.name(); }
    QStringView namespaceUri() const { return m_reader.namespaceUri(); }
    QStringView text() const { return m_reader.text(); }
    int depth() const { return m_depth; }

    /// An attribute by local name, whatever its prefix.
    QString attribute(QStringView localName) const
    {
        for (const QXmlStreamAttribute& a : m_reader.attributes()) {
            if (a.name() == localName)
                return a.value().toString();
        }
        return {};
    }

private:
    QXmlStreamReader m_reader;
    QString m_part;
    const QString& m_name;
    int m_depth = 0;
};

bool allEmpty(const QStringList& cells);
/// The rows read (only those with a cell that is not empty) as a table.
DataTable toTable(std::vector<DataRow> rows, const QString& displayName, const QString& sheet);

/// Counts the cells kept, against kMaxCells.
class CellBudget {
public:
    explicit CellBudget(const QString& displayName) : m_name(displayName) {}
    void take(qint64 cells)
    {
        m_cells += cells;
        if (m_cells > kMaxCells)
            throw tooManyCells(m_name);
    }

private:
    const QString& m_name;
    qint64 m_cells = 0;
};

/// The sheet of an .xlsx package (the first when `sheet` is empty).
DataTable readXlsx(Package& package, const QString& sheet);
QStringList xlsxSheetNames(Package& package);
/// The sheet of an .ods package (the first when `sheet` is empty).
DataTable readOds(Package& package, const QString& sheet);
QStringList odsSheetNames(Package& package);

} // namespace SpreadsheetReader::detail
