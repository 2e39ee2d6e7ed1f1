/*
 * Holds, for each of four window classes, the list of translatable controls and the string-table
 * keys each one shows, in the order the window sets them. Each table is built once, on the first
 * call of its function, and lives until the program ends, so pointers to it and its rows stay
 * valid. Callers look up a table by window class and a row by control name. applyCaptionTable()
 * then resolves every row's keys through a StringTable and hands the texts to a setter the caller
 * supplies, which knows how to set each kind of control.
 */
#include "i18n/CaptionTables.h"

#include "i18n/StringTable.h"

namespace {
using K = CaptionControlKind;

// Builds a row with a single key. Control names and keys are plain ASCII literals, read as
// Latin-1.
CaptionRow row(const char* control, K kind, const char* key)
{
    return {QString::fromLatin1(control), kind, {QString::fromLatin1(key)}};
}
} // namespace

// A linear search that returns the first row whose name matches exactly, case-sensitively. The
// pointer is into rows, so it lives as long as the table.
const CaptionRow* CaptionTable::find(QStringView control) const
{
    for (const CaptionRow& r : rows) {
        if (r.control == control)
            return &r;
    }
    return nullptr;
}

const CaptionTable& mainWindowCaptionTable()
{
    // A function-local static, so it is built once and its initialization is thread-safe under
    // C++11. The row order is the order the captions are set. A key may serve several controls:
    // strSolidFill and strBorderLine each appear twice, and strBarcode is used by both a button
    // and a tab page.
    static const CaptionTable table{
        QStringLiteral("TfrmMain"),
        QStringLiteral("TranslationChanged"),
        {
            row("btnCapture", K::Button, "btnCaptureCaption"),
            row("btnImg", K::Button, "btnImgCaption"),
            row("btnNew", K::Button, "btnNewCaption"),
            row("btnOpen", K::Button, "btnOpenCaption"),
            row("btnRemove", K::Button, "btnRemoveCaption"),
            row("btnSaveAs", K::Button, "btnSaveAsCaption"),
            row("btnSend", K::Button, "btnSendCaption"),
            row("btnText", K::Button, "btnTextCaption"),
            row("btnBarcode", K::Button, "strBarcode"),
            row("btnShape", K::Button, "strShape"),
            row("chkTextFill", K::CheckBox, "strSolidFill"),
            row("chkTextBorder", K::CheckBox, "strBorderLine"),
            row("lblTextBorderWidth", K::Label, "strBorderWidth"),
            row("chkShapeFill", K::CheckBox, "strSolidFill"),
            row("chkShapeBorder", K::CheckBox, "strBorderLine"),
            row("lblShapeBorderWidth", K::Label, "strBorderWidth"),
            row("lblBarcodeStyle", K::Label, "lblBarcodeStyleCaption"),
            row("lblBarcodeValue", K::Label, "strData"),
            row("chkShowText", K::CheckBox, "strShowText"),
            row("lblShape", K::Label, "lblShapeCaption"),
            row("grpShapeStyle", K::GroupBox, "strStyle"),
            row("grpAction", K::GroupBox, "grpActionCaption"),
            row("grplayers", K::GroupBox, "grplayersCaption"),
            row("grpTextFont", K::GroupBox, "grpTextFontCaption"),
            row("lblFontName", K::Label, "lblFontNameCaption"),
            row("lblFontSize", K::Label, "lblFontSizeCaption"),
            row("lblFontColor", K::Label, "lblFontColorCaption"),
            row("lblEffec", K::Label, "lblEffecCaption"),
            row("lblAlignment", K::Label, "lblAlignmentCaption"),
            row("grpTextStyle", K::GroupBox, "grpTextStyleCaption"),
            row("chkBold", K::CheckBox, "chkBoldCaption"),
            row("chkItalic", K::CheckBox, "chkItalicCaption"),
            row("btnColorAdjust", K::Button, "btnColorAdjustCaption"),
            row("grpOtherTextProp", K::GroupBox, "grpOtherTextPropCaption"),
            row("tsImage", K::TabPage, "tsImageCaption"),
            row("tsText", K::TabPage, "tsTextCaption"),
            row("tsBarcode", K::TabPage, "strBarcode"),
            row("tsShape", K::TabPage, "strShape"),
            row("chkAutoSize", K::CheckBox, "chkAutoSizeCaption"),
            row("chkWordWrap", K::CheckBox, "chkWordWrapCaption"),
            row("grpBackgroup", K::GroupBox, "grpBackgroupCaption"),
            row("tsGeneral", K::TabPage, "tsGeneralCaption"),
            row("lblTextLayout", K::Label, "lblTextLayoutCaption"),
            row("rgStyles", K::RadioGroup, "rgStylesCaption"),
            // The font list starts empty and is filled only here, so it ends with five items.
            {QStringLiteral("cbbFontName"), K::ComboItems,
             {QStringLiteral("yaheifont"), QStringLiteral("simsunfont"), QStringLiteral("kaitifont"),
              QStringLiteral("simheifont"), QStringLiteral("dengxianfont")}},
            row("grpComm", K::GroupBox, "grpRS232Caption"),
            row("lblPort", K::Label, "lblPortCaption"),
            row("btnDevOTA", K::Button, "btnDevOTACaption"),
            row("btnPedOTA", K::Button, "btnPedOTACaption"),
            row("lblBarcodeHeight", K::Label, "strHeight"),
        }};
    return table;
}

const CaptionTable& newTemplateCaptionTable()
{
    // Its title row uses the window class itself as the control name, as a Window row must.
    static const CaptionTable table{
        QStringLiteral("TfrmNewTpl"),
        QStringLiteral("ChangeLangue"),
        {
            row("lblName", K::Label, "lblNameCaption"),
            row("grpPixelSize", K::GroupBox, "grpPixelSizeCaption"),
            row("lblWidth", K::Label, "lblWidthCaption"),
            row("lblHeight", K::Label, "lblHeightCaption"),
            row("lblPixelW", K::Label, "lblPixelWCaption"),
            row("lblPixelH", K::Label, "lblPixelHCaption"),
            row("lblPalette", K::Label, "lblPaletteCaption"),
            row("btnOK", K::Button, "btnOKCaption"),
            row("btnCancel", K::Button, "btnCancelCaption"),
            row("TfrmNewTpl", K::Window, "frmNewTplCaption"),
        }};
    return table;
}

const CaptionTable& captureWindowCaptionTable()
{
    // Like the firmware table, it has an empty applier. Its btnCapture row takes a different key
    // than the main window's btnCapture, which is allowed because a control name must be unique
    // only within one window.
    static const CaptionTable table{
        QStringLiteral("TfrmCapture"),
        QString(),
        {
            row("TfrmCapture", K::Window, "frmCaptureCaption"),
            row("pnlHint", K::Panel, "pnlHintCaption"),
            row("btnCapture", K::Button, "btnCatchCaptureCaption"),
        }};
    return table;
}

const CaptionTable& firmwareDownloadCaptionTable()
{
    static const CaptionTable table{
        QStringLiteral("TfrmFirmwareUpdate"),
        QString(),
        {
            row("lblUpdateProgress", K::Label, "strUpdateProgress"),
            row("btnUpdateNow", K::Button, "btnUpdateNowCaption"),
            row("btnLater", K::Button, "btnLaterCaption"),
        }};
    return table;
}

QList<const CaptionTable*> captionTables()
{
    // captionTableFor() searches in this order and returns the first table whose window matches.
    return {&mainWindowCaptionTable(), &newTemplateCaptionTable(), &captureWindowCaptionTable(),
            &firmwareDownloadCaptionTable()};
}

const CaptionTable* captionTableFor(QStringView window)
{
    for (const CaptionTable* t : captionTables()) {
        // Matches the class name exactly. A different case finds nothing and gives null.
        if (t->window == window)
            return t;
    }
    return nullptr;
}

QStringList captionTexts(const CaptionRow& row, const StringTable& strings)
{
    QStringList texts;
    // Gives one text per key, in key order. The cbbFontName row therefore gives five texts, and a
    // one-key row gives one.
    for (const QString& key : row.keys)
        texts << strings.text(key);
    return texts;
}

void applyCaptionTable(const CaptionTable& table, const StringTable& strings,
                       const std::function<void(const CaptionRow& row, const QStringList& texts)>& setCaption)
{
    // The texts are looked up on every call. Applying the table again after the string table
    // changes language therefore sets the new captions.
    for (const CaptionRow& r : table.rows)
        setCaption(r, captionTexts(r, strings));
}
