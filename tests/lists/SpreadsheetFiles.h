#pragma once

// Small spreadsheets written by the tests themselves: the XML parts with
// Qt's XML writer, the container with QuaZip.

#include <QByteArray>
#include <QString>

#include <vector>

namespace testsheets {

struct Part {
    QString name;
    QByteArray bytes;
};

/// A ZIP of the parts, in order.
QByteArray zipOf(const std::vector<Part>& parts);

/// A cell of a made .xlsx.
struct XlsxCell {
    enum class Kind { Empty, Shared, Inline, Number, Formula, FormulaText, Boolean };
    Kind kind = Kind::Empty;
    QString value;   ///< the text, or the number as stored
    QString format;  ///< a number format code; empty for General
    QString formula; ///< a formula's text (its stored value is `value`)
};
using XlsxRow = std::vector<XlsxCell>;

struct XlsxSheet {
    QString name;
    std::vector<XlsxRow> rows; ///< an empty row is written as a row without cells
};

XlsxCell shared(const QString& text);
XlsxCell inlineText(const QString& text);
XlsxCell number(const QString& stored, const QString& format = {});
XlsxCell formula(const QString& formula, const QString& stored, const QString& format = {});

/// The parts of a workbook; `zipOf(xlsxParts(...))` is the file.
std::vector<Part> xlsxParts(const std::vector<XlsxSheet>& sheets);
QByteArray xlsx(const std::vector<XlsxSheet>& sheets);

/// A cell of a made .ods: what it shows, its value type and value, how many
/// columns it repeats over; an annotation that is not part of its text.
struct OdsCell {
    OdsCell(QString shown_ = {}, QString type_ = {}, QString value_ = {}, int repeat_ = 1, QString annotation_ = {})
        : shown(std::move(shown_)), type(std::move(type_)), value(std::move(value_)), repeat(repeat_), annotation(std::move(annotation_))
    {
    }
    QString shown;
    QString type;  ///< office:value-type; empty for an empty cell
    QString value; ///< office:value (or date-value for dates)
    int repeat = 1;
    QString annotation;
};
struct OdsRow {
    std::vector<OdsCell> cells;
    int repeat = 1;
};
struct OdsSheet {
    QString name;
    std::vector<OdsRow> rows;
};

QByteArray odsContent(const std::vector<OdsSheet>& sheets);
QByteArray ods(const std::vector<OdsSheet>& sheets);

} // namespace testsheets
