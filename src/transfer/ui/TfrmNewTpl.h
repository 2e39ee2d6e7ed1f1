#pragma once

#include "transfer/ProductCatalog.h"

#include <QDialog>

#include <optional>

class PaletteSwatches;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StringTable;

/// The new-template dialog: the user picks a badge type of the catalog and
/// sees its width, height and palette. OK is enabled only for a type a design
/// can be made for; for any other the dialog says why instead. The caller
/// creates a fresh dialog for every New, shows it with open(), and in its
/// `accepted` handler reads chosenItem() (name, width, height, palette, type
/// code). The dialog deletes itself when it closes.
class TfrmNewTpl : public QDialog {
    Q_OBJECT
public:
    /// Sets the captions (retranslate), then lists the catalog's types. A
    /// catalog that cannot be read leaves the list empty and says why.
    TfrmNewTpl(ProductCatalog catalog, const StringTable& strings, QWidget* parent = nullptr);

    /// The captions of the labels, the group, the buttons and the title.
    void retranslate();

    /// The item chosen last, if any (usable or not; OK is enabled only when usable).
    const std::optional<ProductItem>& chosenItem() const { return m_chosen; }
    /// Why the current choice (or the catalog) cannot be used; empty when it can.
    QString problemText() const;

    /// Type code (`Value`) of the chosen item; 0 until a type is chosen.
    qint32 typeCode = 0;

    // The controls, named as in the window's design.
    QLabel* lblName = nullptr;
    QComboBox* cbbType = nullptr;
    QGroupBox* grpPixelSize = nullptr;
    QLabel* lblWidth = nullptr;
    QLineEdit* edtWidth = nullptr;
    QLabel* lblPixelW = nullptr;
    QLabel* lblHeight = nullptr;
    QLineEdit* edtHeight = nullptr;
    QLabel* lblPixelH = nullptr;
    QLabel* lblPalette = nullptr;
    PaletteSwatches* paletteSwatches = nullptr;
    QLabel* lblProblem = nullptr;  ///< why OK is disabled; hidden when nothing is wrong
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private slots:
    /// A type was chosen in the list, by mouse or keyboard.
    void cbbTypeClick();

private:
    void buildControls();
    void fillTypes();
    void clearChoice();
    void showProblem(const QString& text);
    QString reasonFor(const ProductItem& item) const;

    ProductCatalog m_catalog;
    const StringTable& m_strings;
    std::optional<ProductItem> m_chosen;
};
