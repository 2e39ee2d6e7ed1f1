#pragma once

#include "designer/MailMerge.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

/// Office Open XML (.xlsx) and OpenDocument (.ods) spreadsheets read as lists:
/// a ZIP of XML parts, read with limits so that a damaged or hostile file is
/// refused with a message instead of exhausting the computer.
namespace SpreadsheetReader {

enum class Kind { Xlsx, Ods };

/// Most bytes all parts read may unpack to together.
inline constexpr qint64 kMaxUnpackedBytes = 64ll * 1024 * 1024;
/// Most cells of the sheet read, empty ones inside a row counted.
inline constexpr qint64 kMaxCells = 2'000'000;
/// Deepest nesting of XML elements.
inline constexpr int kMaxDepth = 64;
/// Most columns of a row (the most a spreadsheet program makes).
inline constexpr int kMaxColumns = 16384;
/// Most members of the ZIP.
inline constexpr int kMaxParts = 10000;

/// Whether the bytes begin as a ZIP file does.
bool looksLikeZip(QByteArrayView bytes);
/// Which spreadsheet a ZIP holds, judged by its parts; nothing when it holds
/// none. Throws KvellisError (keyed) when the ZIP cannot be opened.
std::optional<Kind> kindOf(const QByteArray& zip, const QString& displayName);

/// The sheet named `sheet` (the first when empty) as a table: the first row
/// with a cell that is not empty names the columns; empty rows are left out;
/// each row's line is its row number in the sheet. Throws KvellisError (keyed).
DataTable read(const QByteArray& zip, Kind kind, const QString& displayName, const QString& sheet = {});
/// The names of the sheets, in the workbook's order.
QStringList sheetNames(const QByteArray& zip, Kind kind, const QString& displayName);

} // namespace SpreadsheetReader
