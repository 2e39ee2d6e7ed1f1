#pragma once

#include <QString>

/// A spreadsheet number as its cell shows it: the number format codes people
/// meet in lists (General, fixed decimals, thousands, percent, scientific,
/// zero-padded codes such as 00000, dates and times). A code this does not
/// know shows the number as General does. The codes are the ones the file
/// stores, always in their English form ('.' decimals, ',' thousands).
namespace CellFormat {

/// `code` is the cell's format code ("0.00", "yyyy-mm-dd", "General", ...);
/// `date1904` picks the workbook's other day count for dates.
QString formatNumber(double value, const QString& code, bool date1904 = false);

/// The code of a built-in format number of an .xlsx workbook, empty for an
/// unknown one (shown as General).
QString builtInCode(int id);

/// Whether a code shows dates or times.
bool isDateCode(const QString& code);

/// A number with up to ten significant digits and no trailing zeros, whole
/// numbers of up to fifteen digits in full: what General shows.
QString general(double value);

} // namespace CellFormat
