#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class StringTable;

/// What a caption row sets on its control.
enum class CaptionControlKind {
    Button,
    CheckBox,
    Label,
    Panel,
    GroupBox,    ///< the group's title
    TabPage,     ///< the page's tab title
    RadioGroup,  ///< the group's frame title
    ComboItems,  ///< the texts of all keys are appended to the list, in order
    Window,      ///< the window's own title; the control name is the window class
};

/// One translatable control of a window and the string-table key(s) it shows.
struct CaptionRow {
    QString control;  ///< object name of the control (the window class for its title)
    CaptionControlKind kind;
    QStringList keys;  ///< one key, or the item keys of a ComboItems row
};

/// The captions a window sets from the string table while it is created, in the
/// order it sets them.
struct CaptionTable {
    QString window;   ///< window class, e.g. "TfrmMain"
    QString applier;  ///< the operation that applies it, e.g. "TranslationChanged"
    QList<CaptionRow> rows;

    /// The row of a control, or null. A control appears at most once per window.
    const CaptionRow* find(QStringView control) const;
};

const CaptionTable& mainWindowCaptionTable();        ///< TfrmMain, TranslationChanged
const CaptionTable& newTemplateCaptionTable();       ///< TfrmNewTpl, retranslate
const CaptionTable& captureWindowCaptionTable();     ///< TfrmCapture
const CaptionTable& firmwareDownloadCaptionTable();  ///< TfrmFirmwareUpdate
/// All of the above.
QList<const CaptionTable*> captionTables();
/// The table of a window class, or null.
const CaptionTable* captionTableFor(QStringView window);

/// The current texts of a row's keys, in order.
QStringList captionTexts(const CaptionRow& row, const StringTable& strings);

/// Walks the rows in order and hands each, with its current texts, to setCaption,
/// which sets the control (by its name and kind). No text is checked: an empty
/// translation gives an empty caption.
void applyCaptionTable(const CaptionTable& table, const StringTable& strings,
                       const std::function<void(const CaptionRow& row, const QStringList& texts)>& setCaption);
