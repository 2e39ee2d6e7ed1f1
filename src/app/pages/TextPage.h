#pragma once

#include "app/pages/LayerPage.h"
#include "app/pages/PanelControls.h"

class ColorSwatchPicker;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolButton;

/// The Text page: the words, font, border and fill, alignment, layout, auto
/// size and word wrap of a text layer. The words have a field of their own
/// (textEdited): typing there changes the design at once, and the panel makes
/// a burst of typing one undo step.
class TextPage : public LayerPage {
    Q_OBJECT
public:
    static constexpr int kFontSizeMin = 8;
    static constexpr int kFontSizeMax = 100;
    /// The named fonts the list starts with.
    static constexpr int kNamedFontCount = 5;
    /// Range and default of the smallest size Shrink to fit goes down to.
    static constexpr int kMinFontSizeLow = 1;
    static constexpr int kMinFontSizeDefault = 8;

    TextPage(const StringTable& strings, QWidget* parent);

    void showLayer(const DesignLayer& layer, int index) override;
    std::optional<QString> writeLayer(DesignLayer& layer, int index) override;
    QList<QObject*> valueControls() const override;
    QList<QWidget*> tabStops() const override;
    void setAccessibleNames() override;
    void fillLists() override;
    void setPalette(const std::vector<QRgb>& palette) override;
    void updateEnables() override { m_style.updateEnables(); }

    /// The words as the field holds them.
    QString typedText() const;
    /// Counts the bursts of typing in the field: a new one starts when the
    /// field gains focus or shows words changed elsewhere.
    int typingBurst() const { return m_burst; }
    /// The "Insert field" menu: the columns of the list last used for badges.
    QMenu* insertFieldMenu() const { return m_fieldMenu; }

signals:
    /// The person changed the words in the field.
    void textEdited();
    /// Ctrl+Z (or Ctrl+Y, Ctrl+Shift+Z) in the words: the design's undo or redo.
    void undoRequested();
    void redoRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Leaving the font size field puts a size out of range (or none) back in it.
    void fontSizeExit();
    void fillFieldMenu();
    void completeFontList();
    void insertField(const QString& column);

    QLabel* lblText;
    QPlainTextEdit* memText;
    QToolButton* btnInsertField;
    QMenu* m_fieldMenu;
    int m_burst = 1;
    QGroupBox* grpTextFont;
    QLabel* lblFontName;
    QComboBox* cbbFontName;
    QLabel* lblFontSize;
    QLineEdit* edtFontSize;
    PanelUpDown* updFontSize;
    QLabel* lblFontColor;
    ColorSwatchPicker* iecpText;
    QLabel* lblEffec;
    QCheckBox* chkBold;
    QCheckBox* chkItalic;
    StyleGroup m_style;
    QGroupBox* grpOtherTextProp;
    QLabel* lblAlignment;
    QComboBox* cbbAlignment;
    QLabel* lblTextLayout;
    QComboBox* cbbTextLayout;
    QCheckBox* chkAutoSize;
    QCheckBox* chkWordWrap;
    QCheckBox* chkShrinkToFit;
    QLabel* lblMinFontSize;
    QLineEdit* edtMinFontSize;
    PanelUpDown* updMinFontSize;
};
