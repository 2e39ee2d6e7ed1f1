#pragma once

#include "designer/MailMerge.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

/// Reads a list of badges as organisers have it: CSV, an .xlsx workbook or an
/// .ods spreadsheet, told apart by the file's content (a file named .csv that
/// is a workbook is read as one). Every place that reads a list calls load():
/// the Batch window, kvellis-cli's render, check and send, the shared event.
namespace ListReader {

enum class Format { Csv, Xlsx, Ods };

struct Options {
    /// The sheet of a spreadsheet by name; empty for the first. Ignored for CSV.
    QString sheet;
    /// The code page of CSV bytes that are not UTF-8; empty for the default.
    QByteArray ansiCodePage;
};

/// What load() takes for standard input.
inline constexpr QStringView kStandardInput = u"-";
/// Largest file read, packed or not.
inline constexpr qint64 kMaxFileBytes = CsvReader::kMaxFileBytes;

/// The format of the bytes. Throws KvellisError (keyed) for a file that is
/// none of them but looks like a spreadsheet (an old .xls, a ZIP of something
/// else, a file named .xlsx that is no ZIP).
Format formatOf(const QByteArray& bytes, const QString& displayName);

/// The bytes as a table; throws KvellisError (keyed) with a message fit for
/// the user when they cannot be one.
DataTable parse(const QByteArray& bytes, const QString& displayName, const Options& options = {});

/// The file (or standard input for "-") as a table: `path` and `folder` are
/// set (folder is the current one for standard input), so picture file names
/// are found beside the list.
DataTable load(const QString& path, const Options& options = {});

/// The file's bytes, at most kMaxFileBytes; "-" reads standard input.
QByteArray readBytes(const QString& path);

/// The names of a spreadsheet's sheets in order; empty for CSV.
QStringList sheetNames(const QString& path);
QStringList sheetNames(const QByteArray& bytes, const QString& displayName);

} // namespace ListReader
