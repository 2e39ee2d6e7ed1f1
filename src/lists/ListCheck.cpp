/*
 * Finds what would go wrong when a list is merged into a badge design, collecting findings as
 * ListProblems. checkList first records whole-list findings: fields or picture columns the list
 * lacks, and a design that takes nothing from the list. It then pads the table with the missing
 * columns and makes each row through MailMerge. Per-row checks cover duplicate keys, empty fields,
 * text that overflows or is cut, undrawable characters, layers in a barcode's clear area, and
 * whatever the optional row check returns. The helpers in the anonymous namespace measure single
 * layers. ListCheckReport counts the findings and exports them as CSV.
 */
#include "lists/ListCheck.h"

#include "designer/BarcodeLayer.h"
#include "designer/LayerRenderer.h"
#include "designer/LayeredImage.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"

#include <QGlyphRun>
#include <QHash>
#include <QSet>
#include <QTextLayout>

#include <algorithm>

namespace {

/// A text as a message quotes it: one line, not too long.
QString quoted(const QString& text)
{
    // simplified() folds line breaks and runs of blanks into single spaces. A 50-character result
    // becomes its first 39 characters plus an ellipsis, 40 in all.
    constexpr int kLongest = 40;
    QString one = text.simplified();
    if (one.size() > kLongest)
        one = one.left(kLongest - 1) + QChar(0x2026);
    return one;
}

bool drawable(const QFont& font, const QString& character)
{
    // Laying the character out as text, rather than asking the font alone, lets Qt fall back to
    // other fonts. The glyph runs therefore tell whether any font drew it.
    QTextLayout layout(character, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        // Glyph 0 is the "missing" box of the font the character fell to.
        if (run.glyphIndexes().contains(0))
            return false;
    }
    return true;
}

/// The field names of a layer that a row's cells fill: its text's or its barcode data's.
QStringList fieldsOf(const DesignLayer& l, int index)
{
    // Only text layers and barcodes yield fields; every other layer takes nothing from the list's
    // cells.
    if (l.kind() == LayerKind::Text)
        return MergeFields::names(l.text);
    if (layerRole(l, index) == LayerRole::Barcode) {
        if (const auto record = l.barcodeRecord())
            return MergeFields::names(record->data());
    }
    return {};
}

QString csvCell(const QString& cell)
{
    // Cells are quoted only when needed, with inner quotes doubled: a "b" becomes "a ""b""".
    if (!cell.contains(u',') && !cell.contains(u'"') && !cell.contains(u'\n'))
        return cell;
    QString quotedCell = cell;
    quotedCell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quotedCell + u'"';
}

/// Whether a text's letters, as drawn, leave its box (which cuts them off).
bool lettersCut(const DesignLayer& l)
{
    if (l.autoSize)
        return false; // the box grows with the words
    // Layout by the font's line height is cheap and says when the letters
    // certainly fit; only then is the ink looked at, since a line's height
    // often passes a box its letters fit.
    if (LayerRenderer::textFits(l))
        return false;
    // The ink is in the layer's own coordinates, so it is compared with a box of the layer's size
    // at the origin. Ink that is empty (nothing drawn) counts as not cut.
    const QSize size = LayerRenderer::textLayerSize(l);
    const QRect ink = LayerRenderer::textInk(l);
    return !ink.isEmpty() && !QRect(QPoint(0, 0), size).contains(ink);
}

/// What a layer shows on the badge, in design pixels (a text: its letters,
/// as far as its box lets them be seen).
QRect shownArea(const DesignLayer& l)
{
    const QRect box = l.rect();
    if (l.kind() != LayerKind::Text)
        return box;
    // The ink is moved to the box's place before clipping, so the result is in design pixels like
    // rect(). It is empty when no letters show.
    const QRect ink = LayerRenderer::textInk(l).translated(box.topLeft());
    return ink & QRect(box.topLeft(), LayerRenderer::textLayerSize(l));
}

/// Texts and pictures in the clear area around each barcode of a badge.
void checkQuietZones(const std::vector<DesignLayer>& made, const std::function<void(KvellisError)>& add)
{
    // Both loops start at index 1, so the layer at index 0 is neither checked as a barcode nor
    // reported as lying in a clear area.
    for (int b = 1; b < static_cast<int>(made.size()); ++b) {
        const DesignLayer& code = made[static_cast<std::size_t>(b)];
        if (!code.visible || layerRole(code, b) != LayerRole::Barcode)
            continue;
        const auto clear = barcodeClearArea(code);
        if (!clear)
            continue;
        const QString data = code.barcodeRecord() ? code.barcodeRecord()->data() : QString();
        for (int i = 1; i < static_cast<int>(made.size()); ++i) {
            const DesignLayer& l = made[static_cast<std::size_t>(i)];
            // The cheap box test comes first, so a text's ink is only laid out when its box
            // reaches the clear area.
            if (i == b || !l.visible || !l.rect().intersects(clear->area))
                continue;
            // Texts count by their shown letters, so a text whose box overlaps the zone but whose
            // letters do not is not reported. Pictures count by their whole box. Blank texts and
            // empty pictures are skipped.
            if (l.kind() == LayerKind::Text && !l.text.trimmed().isEmpty() && shownArea(l).intersects(clear->area))
                add(keyedError(u"strCheckQuietZoneText", {quoted(l.text), quoted(data), QString::number(clear->pixels)}));
            else if (l.kind() == LayerKind::Image && !l.picture().isNull())
                add(keyedError(u"strCheckQuietZonePicture", {quoted(data), QString::number(clear->pixels)}));
        }
    }
}

} // namespace

QString barcodeKeyColumn(const std::vector<DesignLayer>& layers, const QStringList& columns)
{
    // Layers are walked in order, and each barcode's fields in order. The first barcode field
    // matching a column, ignoring case, wins, and the list's own spelling of that column is
    // returned.
    for (int i = 0; i < static_cast<int>(layers.size()); ++i) {
        const DesignLayer& l = layers[static_cast<std::size_t>(i)];
        if (layerRole(l, i) != LayerRole::Barcode)
            continue;
        for (const QString& name : fieldsOf(l, i)) {
            for (const QString& column : columns) {
                if (column.compare(name, Qt::CaseInsensitive) == 0)
                    return column;
            }
        }
    }
    return {};
}

QString undrawableCharacters(const DesignLayer& layer)
{
    const QFont font = LayerRenderer::layerQFont(layer);
    QString missing;
    QSet<uint> seen;
    // toUcs4 makes a character outside the Basic Multilingual Plane one code point, not two
    // surrogates. seen keeps each character once, in the order it first appears.
    for (const uint code : layer.text.toUcs4()) {
        const char32_t c = code;
        if (seen.contains(code))
            continue;
        seen.insert(code);
        const QString character = QString::fromUcs4(&c, 1);
        const QChar::Category category = QChar::category(c);
        // Spaces, control and format characters have no visible glyph to look for, so they are
        // skipped rather than tested.
        if (QChar::isSpace(c) || category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        if (!drawable(font, character))
            missing += character;
    }
    return missing;
}

bool ListCheckReport::onlyWarnings() const
{
    // all_of is true on an empty range, so a report with no findings also counts as only warnings.
    return std::all_of(problems.begin(), problems.end(), [](const ListProblem& p) { return p.isWarning(); });
}

int ListCheckReport::rowsWithProblems() const
{
    // Every whole-list finding has row -1, so together they add one to the count.
    QSet<int> rows;
    for (const ListProblem& p : problems)
        rows.insert(p.row);
    return static_cast<int>(rows.size());
}

QByteArray ListCheckReport::toCsv(const StringTable& strings) const
{
    QString out = strings.text(QStringLiteral("strCheckRowColumn")).trimmed() + u',' +
        csvCell(strings.text(QStringLiteral("strCheckNameColumn")).trimmed()) + u',' +
        csvCell(strings.text(QStringLiteral("strCheckProblemColumn")).trimmed()) + QStringLiteral("\r\n");
    for (const ListProblem& p : problems) {
        // Rows are written 1-based. A whole-list finding gets the whole-list label and no name.
        const QString row = p.row < 0 ? strings.text(QStringLiteral("strCheckWholeList")).trimmed() : QString::number(p.row + 1);
        const QString name = p.row < 0 ? QString() : rowNames.value(p.row);
        out += csvCell(row) + u',' + csvCell(name) + u',' + csvCell(userMessage(p.error, strings)) + QStringLiteral("\r\n");
    }
    // The three bytes are the UTF-8 byte-order mark. Lines end in CRLF.
    return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
}

ListCheckReport checkList(const std::vector<DesignLayer>& layers, DataTable table, const QString& keyColumn,
                          const RowCheck& rowCheck)
{
    ListCheckReport report;
    // Row names come from the table as given, before padding. A row with no cells gives an empty
    // name.
    report.rowCount = static_cast<int>(table.rows.size());
    for (const DataRow& r : table.rows)
        report.rowNames << r.cells.value(0);
    // An empty key column turns the duplicate check off. A key column the table lacks is the only
    // case that throws.
    const int keyIndex = keyColumn.isEmpty() ? -1 : table.columnIndex(keyColumn);
    if (!keyColumn.isEmpty() && keyIndex < 0)
        throw keyedError(u"strCheckUnknownKey", {keyColumn, table.columns.join(QStringLiteral(", "))});

    // Columns the design names but the list lacks are whole-list findings;
    // the rows are then checked as if those columns were there and empty.
    const QString columns = table.columns.join(QStringLiteral(", "));
    QStringList missing;
    bool takesFromList = false;
    for (int i = 0; i < static_cast<int>(layers.size()); ++i) {
        const DesignLayer& l = layers[static_cast<std::size_t>(i)];
        // A picture layer with a picture column counts as taking from the list even though
        // fieldsOf returns nothing for it.
        takesFromList |= !fieldsOf(l, i).isEmpty() || (l.kind() == LayerKind::Image && !l.pictureColumn.isEmpty());
        for (const QString& name : fieldsOf(l, i)) {
            if (table.columnIndex(name) < 0 && !missing.contains(name)) {
                missing << name;
                report.problems.push_back({-1, ListProblemKind::MissingColumn, keyedError(u"strMergeMissingColumn", {name, QStringLiteral("1"), columns})});
            }
        }
        if (l.kind() == LayerKind::Image && !l.pictureColumn.isEmpty() && table.columnIndex(l.pictureColumn) < 0 &&
            !missing.contains(l.pictureColumn)) {
            missing << l.pictureColumn;
            report.problems.push_back({-1, ListProblemKind::MissingColumn, keyedError(u"strMergeMissingPictureColumn", {l.pictureColumn, columns})});
        }
    }
    if (!takesFromList)
        report.problems.push_back({-1, ListProblemKind::NoFields, keyedError(u"strCheckNoFields", {QString::number(report.rowCount)})});
    // Each missing name is appended as a column, and only rows exactly one cell short get an empty
    // cell. With three columns and rows of three cells, a missing "Title" makes four of each. A
    // ragged row keeps its shape.
    for (const QString& name : missing) {
        table.columns << name;
        for (DataRow& r : table.rows) {
            if (r.cells.size() == table.columns.size() - 1)
                r.cells << QString();
        }
    }

    // The padded table is moved into the merge, so later rows and column indexes are read through
    // t.
    const MailMerge merge(layers, 0, std::move(table));
    const DataTable& t = merge.table();
    QHash<QString, int> firstRowOfKey;
    QHash<QString, QString> undrawableCache;
    for (int row = 0; row < merge.rowCount(); ++row) {
        const DataRow& r = t.rows[static_cast<std::size_t>(row)];
        auto add = [&](ListProblemKind kind, KvellisError error) { report.problems.push_back({row, kind, std::move(error)}); };

        if (keyIndex >= 0) {
            // Keys are trimmed and compared exactly, with case. Blank keys are skipped. The
            // message names the earlier row 1-based.
            const QString key = r.cells.value(keyIndex).trimmed();
            if (!key.isEmpty()) {
                if (const auto it = firstRowOfKey.constFind(key); it != firstRowOfKey.constEnd())
                    add(ListProblemKind::DuplicateKey, keyedError(u"strCheckDuplicateKey", {keyColumn, key, QString::number(*it + 1)}));
                else
                    firstRowOfKey.insert(key, row);
            }
        }

        std::vector<DesignLayer> made;
        try {
            // The key check runs before this, so a row that cannot be made still gets its
            // duplicate-key finding. The row's later checks are skipped.
            made = merge.layersForRow(row);
        } catch (const KvellisError& e) {
            add(ListProblemKind::CannotMake, e);
            continue;
        }

        QStringList empty;
        for (int i = 0; i < static_cast<int>(layers.size()); ++i) {
            for (const QString& name : fieldsOf(layers[static_cast<std::size_t>(i)], i)) {
                // Missing columns are already whole-list findings. empty removes repeats, so a
                // field named by several layers is reported once per row.
                if (!missing.contains(name) && !empty.contains(name) && r.cells.value(t.columnIndex(name)).trimmed().isEmpty())
                    empty << name;
            }
        }
        for (const QString& name : empty)
            add(ListProblemKind::EmptyField, keyedError(u"strCheckEmptyField", {name}));

        for (const DesignLayer& l : made) {
            if (l.kind() != LayerKind::Text || !l.visible || l.text.isEmpty())
                continue;
            // Shrinking texts are judged by textFits alone and quoted with the smaller of their
            // minimum and set sizes. Other texts are judged by their ink. Auto-sized texts are
            // never reported here.
            if (l.shrinkToFit && !l.autoSize && !LayerRenderer::textFits(l))
                add(ListProblemKind::TextTooLong,
                    keyedError(u"strCheckTooLong", {quoted(l.text), QString::number(std::min(l.minFontSize, l.font.size))}));
            else if (!l.shrinkToFit && lettersCut(l))
                add(ListProblemKind::TextTooLong, keyedError(u"strCheckTextCut", {quoted(l.text), QString::number(l.font.size)}));
            // Findings are cached by the font's key and the text, joined by a unit separator, so a
            // text repeated across rows is laid out once.
            const QString cacheKey = LayerRenderer::layerQFont(l).key() + u'\x1f' + l.text;
            auto cached = undrawableCache.constFind(cacheKey);
            if (cached == undrawableCache.constEnd())
                cached = undrawableCache.insert(cacheKey, undrawableCharacters(l));
            if (!cached->isEmpty())
                add(ListProblemKind::MissingGlyphs, keyedError(u"strCheckMissingGlyphs", {l.font.name, *cached, quoted(l.text)}));
        }
        checkQuietZones(made, [&](KvellisError e) { add(ListProblemKind::QuietZone, std::move(e)); });
        // Findings returned by the row check are all labelled Barcode. If it throws, the row gets
        // a CannotMake finding instead.
        if (rowCheck) {
            try {
                for (KvellisError& e : rowCheck(row, made))
                    add(ListProblemKind::Barcode, std::move(e));
            } catch (const KvellisError& e) {
                add(ListProblemKind::CannotMake, e);
            }
        }
    }
    return report;
}
