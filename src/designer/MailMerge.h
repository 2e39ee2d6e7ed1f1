#pragma once

#include "designer/BarcodeGenerator.h"
#include "designer/DesignLayer.h"
#include "designer/PhotoFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class LayeredImage;

/// One data row of a list: its cells in column order and the file line it
/// starts on (the header is line 1).
struct DataRow {
    QStringList cells;
    int line = 0;
};

/// A list of badges read from a CSV file: the first line names the columns.
struct DataTable {
    QString path;   ///< the file it was read from (empty when read from bytes)
    QString folder; ///< where relative picture file names are looked up
    QStringList columns;
    std::vector<DataRow> rows;
    QChar separator = u',';
    /// When set, a picture column's cells are keys of photos in this folder
    /// (see PhotoFolder) instead of file names.
    QString photoFolder;
    /// The column's index, -1 when there is none of that name.
    int columnIndex(const QString& name) const { return static_cast<int>(columns.indexOf(name)); }
    /// A row with another number of cells than the header has columns.
    bool ragged(const DataRow& row) const { return row.cells.size() != columns.size(); }
};

/// CSV as spreadsheets write it: quoted cells may hold separators, doubled
/// quotes and line breaks; the separator (comma, semicolon or tab) is the one
/// the header line uses most. UTF-8 with or without a byte-order mark; bytes
/// that are not UTF-8 are read in the ANSI code page. Rows whose cells are all
/// empty (the trailing ",,," lines some spreadsheets write) are left out; a row
/// with a wrong number of cells is kept, so the caller reports it and decides.
namespace CsvReader {
inline constexpr qint64 kMaxFileBytes = 64ll * 1024 * 1024;

/// The code page for bytes that are not UTF-8 when none is given: the
/// system's on Windows, else GBK for a Chinese locale and windows-1252 otherwise.
QByteArray defaultAnsiCodePage();
/// Parses; throws KvellisError (keyed) for a file that cannot be a table.
DataTable parse(const QByteArray& bytes, const QString& displayName, const QByteArray& ansiCodePage = {});
DataTable load(const QString& path, const QByteArray& ansiCodePage = {});
} // namespace CsvReader

/// Fields in texts: `${Column}` is the row's cell, `$${` a literal `${`; a
/// `${` without a closing brace stays as written.
namespace MergeFields {
/// The column names a text refers to, in order, without repeats.
QStringList names(const QString& text);
bool hasFields(const QString& text);
/// The text with its fields filled from the row. Throws KvellisError naming
/// the line for a field no column has.
QString substitute(const QString& text, const DataTable& table, const DataRow& row);
} // namespace MergeFields

/// Whether a design takes anything from a list: a field in a text or in
/// barcode data, or a picture column. Sent as it is, such a design would show
/// its placeholders.
bool designHasListFields(const LayeredImage& design);

/// Makes the design of each row of a list: texts and barcode data with their
/// fields filled, barcode pictures made again for the new data, pictures of
/// picture columns read from the files the cells name. The design given is
/// copied and never changed. UI-free.
class MailMerge {
public:
    /// Checks that every field and picture column of the design is a column
    /// of the table; throws KvellisError (keyed) otherwise.
    MailMerge(const std::vector<DesignLayer>& layers, int current, DataTable table);
    MailMerge(const LayeredImage& design, DataTable table);
    ~MailMerge();

    const DataTable& table() const { return m_table; }
    /// The design's layers, with their fields as typed.
    const std::vector<DesignLayer>& layers() const { return m_layers; }
    int rowCount() const { return static_cast<int>(m_table.rows.size()); }
    /// The cell of the first column (what the record and messages call the row by).
    QString rowName(int row) const;
    /// The layers of row `row` (0-based). Throws KvellisError (keyed, naming
    /// the line) when the row cannot be made: a ragged row, an unreadable
    /// picture, barcode data the symbology refuses.
    std::vector<DesignLayer> layersForRow(int row) const;
    /// The same, put into `out` (its layers are replaced).
    void makeRow(int row, LayeredImage& out) const;
    int currentLayer() const { return m_current; }

    /// Largest picture a picture column may name, a side.
    static constexpr int kMaxPictureSide = 8192;

private:
    std::vector<DesignLayer> m_layers;
    int m_current = 0;
    DataTable m_table;
    std::unique_ptr<BarcodeGenerator> m_barcode;
    PhotoFolder m_photos;
};
