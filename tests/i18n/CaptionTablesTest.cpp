/*
 * Checks the caption tables that tie each window's controls to string-table keys, and what
 * applyCaptionTable hands back. The first test compares each table's window name, row count and
 * first and last rows with a fixed list, and checks that each table's controls are unique and that
 * every key exists in a default StringTable. The second spot-checks numbered rows of the main
 * window table and its find lookup. The third applies translations and records what the callback
 * receives. The last checks that the Chinese texts of field labels end in a full-width colon.
 */
#include "I18nTestSupport.h"

#include "i18n/CaptionTables.h"
#include "i18n/StringTable.h"
#include "i18n/StringTableRows.h"

#include <QSet>

namespace {
TEST(CaptionTables, ShapeOfEachWindowsTable)
{
    // One expected shape per window: the table's address, its window name, its row count, and the
    // control of its first and last rows with the single key of the last.
    const struct {
        const CaptionTable* table;
        const char* window;
        int rows;
        const char* firstControl;
        const char* lastControl;
        const char* lastKey;
    } cases[] = {
        {&mainWindowCaptionTable(), "TfrmMain", 50, "btnCapture", "lblBarcodeHeight", "strHeight"},
        {&newTemplateCaptionTable(), "TfrmNewTpl", 10, "lblName", "TfrmNewTpl", "frmNewTplCaption"},
        {&captureWindowCaptionTable(), "TfrmCapture", 3, "TfrmCapture", "btnCapture", "btnCatchCaptureCaption"},
        {&firmwareDownloadCaptionTable(), "TfrmFirmwareUpdate", 3, "lblUpdateProgress", "btnLater", "btnLaterCaption"},
    };
    // A default-constructed table, used here only to ask whether each row's keys exist.
    StringTable strings;
    // Pins the number of registered tables to the four listed in cases, so an added table fails
    // here until it gets a case.
    ASSERT_EQ(captionTables().size(), 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(c.table->window, c.window);
        // Lookup by window name must return the very object the accessor returns, compared by
        // address.
        EXPECT_EQ(captionTableFor(QString::fromLatin1(c.window)), c.table);
        ASSERT_EQ(c.table->rows.size(), c.rows);
        EXPECT_EQ(c.table->rows.first().control, c.firstControl);
        EXPECT_EQ(c.table->rows.last().control, c.lastControl);
        EXPECT_EQ(c.table->rows.last().keys, QStringList{c.lastKey});
        QSet<QString> controls;
        for (const CaptionRow& row : c.table->rows) {
            // The set catches a control named twice in one table.
            EXPECT_FALSE(controls.contains(row.control)) << s(row.control);
            controls.insert(row.control);
            ASSERT_FALSE(row.keys.isEmpty()) << s(row.control);
            // Only ComboItems rows carry more than one key, one per item, and every other kind
            // carries exactly one; a combo with a single key would also fail here.
            EXPECT_EQ(row.keys.size() > 1, row.kind == CaptionControlKind::ComboItems) << s(row.control);
            for (const QString& key : row.keys)
                EXPECT_TRUE(strings.contains(key)) << s(row.control) << " " << s(key);
        }
    }
    // An unknown window name gives null, not an empty table.
    EXPECT_EQ(captionTableFor(u"TfrmNoSuchWindow"), nullptr);
}

TEST(CaptionTables, MainWindowRowsInOrder)
{
    const CaptionTable& t = mainWindowCaptionTable();
    const struct {
        int number; // as numbered in the window's table, from 1
        const char* control;
        CaptionControlKind kind;
        const char* key;
    } cases[] = {
        {1, "btnCapture", CaptionControlKind::Button, "btnCaptureCaption"},
        {7, "btnSend", CaptionControlKind::Button, "btnSendCaption"},
        {11, "chkTextFill", CaptionControlKind::CheckBox, "strSolidFill"},
        {14, "chkShapeFill", CaptionControlKind::CheckBox, "strSolidFill"},
        {23, "grplayers", CaptionControlKind::GroupBox, "grplayersCaption"},
        {37, "tsBarcode", CaptionControlKind::TabPage, "strBarcode"},
        {44, "rgStyles", CaptionControlKind::RadioGroup, "rgStylesCaption"},
        {46, "grpComm", CaptionControlKind::GroupBox, "grpRS232Caption"},
        {49, "btnPedOTA", CaptionControlKind::Button, "btnPedOTACaption"},
    };
    for (const auto& c : cases) {
        // Numbers in cases count from 1, so row 1 is at index 0.
        const CaptionRow& row = t.rows[c.number - 1];
        EXPECT_EQ(row.control, c.control) << c.number;
        EXPECT_EQ(row.kind, c.kind) << c.number;
        EXPECT_EQ(row.keys, QStringList{c.key}) << c.number;
        // find returns the address of the row inside the table, so it is compared with &row.
        EXPECT_EQ(t.find(QString::fromLatin1(c.control)), &row);
    }
    // Index 44 is row 45, the font-name combo, whose five keys are one per font in list order.
    const CaptionRow& fonts = t.rows[44];
    EXPECT_EQ(fonts.control, "cbbFontName");
    EXPECT_EQ(fonts.kind, CaptionControlKind::ComboItems);
    EXPECT_EQ(fonts.keys, (QStringList{"yaheifont", "simsunfont", "kaitifont", "simheifont", "dengxianfont"}));
}

TEST(CaptionTables, ApplyHandsEachRowItsCurrentTexts)
{
    StringTable strings;
    // Keys are given in lower case, yet chkTextFill's strSolidFill picks up the translation below,
    // so keys match without regard to case; btnSendCaption gets an empty translation.
    strings.applyTranslations({{"strsolidfill", QString::fromUtf8("实体填充")}, {"btnsendcaption", QString()}});
    QList<QPair<QString, QStringList>> applied;
    applyCaptionTable(mainWindowCaptionTable(), strings,
                      [&](const CaptionRow& row, const QStringList& texts) { applied.append({row.control, texts}); });
    // The callback runs once per row, in row order, so index i belongs to row i+1.
    ASSERT_EQ(applied.size(), 50);
    // Index 6 is row 7, btnSend: an empty translation is handed on as one empty text, not replaced
    // by the default.
    EXPECT_EQ(applied[6], (QPair<QString, QStringList>{"btnSend", {QString()}}));
    EXPECT_EQ(applied[10].second, QStringList{QString::fromUtf8("实体填充")});
    // Rows 11 and 14 (chkTextFill and chkShapeFill) both use strSolidFill.
    EXPECT_EQ(applied[13].second, applied[10].second) << "controls sharing a key show the same text";
    // The untranslated font combo gets the default text of each of its five keys, in key order.
    EXPECT_EQ(applied[44].second,
              (QStringList{"Microsoft YaHei", "SimSun", "KaiTi", "SimHei", "DengXian"}));
    EXPECT_EQ(applied[31].second, QStringList{"Italit"});
}
} // namespace

// In Chinese a label before its field ends with a full-width colon, like its
// neighbours ("样式：", "最小字号：").
TEST(CaptionTables, ChineseFieldLabelsEndWithAColon)
{
    // Reads the Chinese column straight from the raw rows, matching the key in any case; an
    // unknown key gives an empty string, which then fails the colon check.
    auto chinese = [](const QString& key) {
        for (const StringTableRow& row : stringTableRows())
            if (key.compare(QLatin1StringView(row.key), Qt::CaseInsensitive) == 0)
                return QString::fromUtf16(row.chinese);
        return QString();
    };
    // One key named outright, then the keys of every Label row in the main and new-template
    // windows, except controls whose names start with lblPixel.
    QStringList keys{QStringLiteral("lblMinFontSizeCaption")};
    for (const CaptionTable* table : {&mainWindowCaptionTable(), &newTemplateCaptionTable()})
        for (const CaptionRow& row : table->rows)
            if (row.kind == CaptionControlKind::Label && !row.control.startsWith(QLatin1String("lblPixel")))
                keys << row.keys;
    // A lower bound, so a filter that silently selects next to nothing still fails.
    EXPECT_GE(keys.size(), 16);
    for (const QString& key : keys)
        EXPECT_TRUE(chinese(key).endsWith(u'：')) << key.toStdString() << ": " << chinese(key).toStdString();
}
