#pragma once

#include "designer/MailMerge.h"
#include "log/KvellisError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class StringTable;

/// What kind of problem a check of a list found.
enum class ListProblemKind : std::uint8_t {
    MissingColumn,   ///< a field or picture column names no column of the list
    EmptyField,      ///< a field's cell is empty in this row
    CannotMake,      ///< the badge cannot be made (ragged row, picture, barcode data)
    TextTooLong,     ///< a text does not fit its box, even at its minimum size
    MissingGlyphs,   ///< characters no installed font can draw
    DuplicateKey,    ///< the key column's value is also in an earlier row
    Barcode,         ///< a barcode that would not read as its data
    NoTemplate,      ///< no template is given for the row's value of the choosing column
    QuietZone,       ///< a text or picture in the clear area a barcode's scanner needs
    NoFields,        ///< the template takes nothing from the list: every badge the same (a warning)
};

/// One finding: the row (0-based; -1 for the whole list) and its message.
struct ListProblem {
    int row = -1;
    ListProblemKind kind = ListProblemKind::CannotMake;
    KvellisError error{QString()};

    /// A warning tells what a person may not want; it does not stop a run.
    bool isWarning() const { return kind == ListProblemKind::NoFields; }
};

/// Everything a check of a list found, in row order (whole-list findings first).
struct ListCheckReport {
    int rowCount = 0;
    QStringList rowNames; ///< first-column value of each row
    std::vector<ListProblem> problems;

    bool clean() const { return problems.empty(); }
    /// Whether every finding is only a warning.
    bool onlyWarnings() const;
    /// The number of rows with at least one finding.
    int rowsWithProblems() const;
    /// The report as CSV (UTF-8 with a byte-order mark, so spreadsheets read
    /// Chinese right): a header, then one line per finding, in the table's
    /// current language.
    QByteArray toCsv(const StringTable& strings) const;
};

/// Makes every badge of a list before a run and reports, row by row, what
/// would go wrong: fields no column fills, pictures missing or unreadable,
/// texts whose letters do not fit their box (set to shrink to fit: even at
/// their smallest size), texts and pictures in a barcode's quiet zone,
/// characters no font can draw, barcode data that cannot be encoded, with a
/// key column its duplicate values, and (a warning) a template that takes
/// nothing from the list. UI-free; throws KvellisError
/// only for a key column the list does not have.
/// `rowCheck`, when given, is asked for further findings on each row that
/// can be made (the barcode check, which needs the badge's colours); a
/// KvellisError it throws counts as the row not being made.
using RowCheck = std::function<std::vector<KvellisError>(int row, const std::vector<DesignLayer>& layers)>;
ListCheckReport checkList(const std::vector<DesignLayer>& layers, DataTable table, const QString& keyColumn = {},
                          const RowCheck& rowCheck = {});

/// The column a template's barcode takes its data from (the first barcode
/// whose data names a column of the list), or empty: the natural key of a
/// list, whose duplicates would give two badges the same code.
QString barcodeKeyColumn(const std::vector<DesignLayer>& layers, const QStringList& columns);
/// The columns a design takes from a list: its texts' and barcode data's
/// fields and its pictures' columns, in order, without repeats.
QStringList listFields(const std::vector<DesignLayer>& layers);

/// The distinct characters of a text layer's text that no installed font can
/// draw (shown as empty boxes), in the order they first appear.
QString undrawableCharacters(const DesignLayer& layer);
