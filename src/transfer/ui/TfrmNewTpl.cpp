/*
 * Builds the new-template dialog's controls in code at fixed positions, then captions them from
 * the string table and fills the type list from the catalog. Choosing a type reads that item from
 * the catalog again, shows its size and palette, and enables OK only when reasonFor finds nothing
 * wrong; a failed read or a vanished name clears the choice. showProblem alone lays out the lower
 * part: it sizes the palette to its rows, places the message and buttons and fixes the window
 * height, so it runs after every change of palette or message.
 */
#include "transfer/ui/TfrmNewTpl.h"

#include "i18n/CaptionTables.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"
#include "transfer/ui/PaletteSwatches.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int kClientWidth = 370;
// Window height when the buttons sit at kButtonTop; showProblem keeps these 33 pixels from the
// buttons' top to the window's bottom.
constexpr int kClientHeight = 218;
constexpr int kButtonTop = 185;
// Top of the message with a one-row palette, 11 pixels above where the buttons would otherwise
// start.
constexpr int kProblemTop = 174;
constexpr int kRowIndent = 14;
} // namespace

TfrmNewTpl::TfrmNewTpl(ProductCatalog catalog, const StringTable& strings, QWidget* parent)
    : QDialog(parent), m_catalog(std::move(catalog)), m_strings(strings)
{
    setObjectName(QStringLiteral("TfrmNewTpl"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    lblName = new QLabel(this);
    // Object names matter: retranslate finds each captioned control by the name given in the
    // caption table.
    lblName->setObjectName(QStringLiteral("lblName"));
    lblName->move(24, 15);
    cbbType = new QComboBox(this);
    cbbType->setObjectName(QStringLiteral("cbbType"));
    cbbType->setEditable(false);
    cbbType->setGeometry(90, 12, 255, 21);
    lblName->setBuddy(cbbType);

    grpPixelSize = new QGroupBox(this);
    grpPixelSize->setObjectName(QStringLiteral("grpPixelSize"));
    grpPixelSize->setFlat(true); // a top line only
    grpPixelSize->setGeometry(24, 45, 321, 89);
    // Builds one size row of label, read-only field and unit label, handing the new widgets back
    // through the reference parameters.
    auto sizeRow = [this](const char* label, const char* edit, const char* pixels, int top, QLabel*& l,
                          QLineEdit*& e, QLabel*& p) {
        // Indented under the group's title, so the rows read as inside the group.
        l = new QLabel(grpPixelSize);
        l->setObjectName(QLatin1String(label));
        l->move(kRowIndent, top + 3);
        e = new QLineEdit(grpPixelSize);
        e->setObjectName(QLatin1String(edit));
        e->setReadOnly(true);
        e->setGeometry(kRowIndent + 46, top, 121, 21);
        l->setBuddy(e);
        p = new QLabel(grpPixelSize);
        p->setObjectName(QLatin1String(pixels));
        p->move(kRowIndent + 181, top + 3);
    };
    sizeRow("lblWidth", "edtWidth", "lblPixelW", 29, lblWidth, edtWidth, lblPixelW);
    sizeRow("lblHeight", "edtHeight", "lblPixelH", 58, lblHeight, edtHeight, lblPixelH);

    lblPalette = new QLabel(this);
    lblPalette->setObjectName(QStringLiteral("lblPalette"));
    lblPalette->move(24, 148);
    paletteSwatches = new PaletteSwatches(this);
    paletteSwatches->setObjectName(QStringLiteral("IEColorPalette"));
    paletteSwatches->setGeometry(90, 144, 215, PaletteSwatches::kSide);
    paletteSwatches->setHintPattern(m_strings.text(u"strSwatchHint"));

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    lblProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblProblem->hide();

    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    // OK stays disabled until a usable type is chosen.
    btnOK->setEnabled(false);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // activated fires only on a user's choice, so filling the list or setting the index in code
    // does not run cbbTypeClick.
    connect(cbbType, &QComboBox::activated, this, &TfrmNewTpl::cbbTypeClick);

    // Lays out the buttons and fixes the window size before any message, since fillTypes only
    // calls showProblem when something is wrong.
    showProblem({});
    buildControls();
}

void TfrmNewTpl::buildControls()
{
    retranslate();
    fillTypes();
}

void TfrmNewTpl::retranslate()
{
    applyCaptionTable(newTemplateCaptionTable(), m_strings, [this](const CaptionRow& row, const QStringList& texts) {
        const QString text = texts.value(0);
        if (row.kind == CaptionControlKind::Window) {
            setWindowTitle(text);
            return;
        }
        // A row naming no existing control yields null, which every cast below and the check at
        // the end skip.
        QWidget* control = findChild<QWidget*>(row.control);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setText(text);
            // The labels were only moved, not sized, so each is resized to fit its new text.
            label->adjustSize();
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            button->setText(text);
        } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
            group->setTitle(text);
        }
        if (control)
            control->setAccessibleName(text);
    });
    // Fields are named after their captions.
    cbbType->setAccessibleName(lblName->text());
    edtWidth->setAccessibleName(lblWidth->text());
    edtHeight->setAccessibleName(lblHeight->text());
    paletteSwatches->setAccessibleName(lblPalette->text());
}

void TfrmNewTpl::fillTypes()
{
    cbbType->clear();
    try {
        cbbType->addItems(m_catalog.names());
    } catch (const KvellisError& e) {
        // The list was cleared before the read, so on failure it stays empty and only the error is
        // shown.
        showProblem(m_strings.format(u"strTplCatalogError", {userMessage(e, m_strings)}));
        return;
    }
    // With no current item nothing is chosen, OK stays disabled, and the first activation is a
    // real choice.
    cbbType->setCurrentIndex(-1); // nothing chosen at first
    if (cbbType->count() == 0)
        showProblem(m_strings.text(u"strTplEmptyCatalog"));
}

void TfrmNewTpl::cbbTypeClick()
{
    const QString name = cbbType->currentText();
    std::optional<ProductItem> item;
    try {
        // Read again: the file may have changed since the list was filled.
        item = m_catalog.find(name);
    } catch (const KvellisError& e) {
        clearChoice();
        showProblem(m_strings.format(u"strTplCatalogError", {userMessage(e, m_strings)}));
        return;
    }
    if (!item) {
        // Keeping the previous type would let OK build a template of a type the
        // list no longer shows.
        clearChoice();
        showProblem(m_strings.format(u"strTplGone", {name}));
        return;
    }
    edtWidth->setText(item->widthText);
    edtHeight->setText(item->heightText);
    paletteSwatches->setColors(item->palette);
    typeCode = item->typeVal;
    showProblem({}); // the palette's rows may have changed
    const QString reason = reasonFor(*item);
    // The item is kept even when unusable, so chosenItem reflects the last choice while OK follows
    // the reason.
    m_chosen = std::move(item);
    btnOK->setEnabled(reason.isEmpty());
    showProblem(reason);
}

void TfrmNewTpl::clearChoice()
{
    m_chosen.reset();
    // Back to the header's rule that typeCode is 0 while no type is chosen.
    typeCode = 0;
    edtWidth->clear();
    edtHeight->clear();
    paletteSwatches->clear();
    btnOK->setEnabled(false);
}

QString TfrmNewTpl::reasonFor(const ProductItem& item) const
{
    // Checks run in this order and the first failure is reported: an item with zero width and no
    // palette names only the width.
    if (item.width() <= 0)
        return m_strings.format(u"strTplNoWidth", {item.name, item.widthText});
    if (item.height() <= 0)
        return m_strings.format(u"strTplNoHeight", {item.name, item.heightText});
    if (item.palette.empty())
        return m_strings.format(u"strTplNoColours", {item.name, item.paletteText});
    return item.unusableReason(); // any further rule of the catalog, in its own words
}

QString TfrmNewTpl::problemText() const
{
    // The label's visibility is what marks a problem, so hidden text counts as none.
    return lblProblem->isHidden() ? QString() : lblProblem->text();
}

void TfrmNewTpl::showProblem(const QString& text)
{
    lblProblem->setText(text);
    lblProblem->setAccessibleName(text);
    lblProblem->setVisible(!text.isEmpty());
    // A palette of more than one row pushes what follows down.
    const int paletteHeight = paletteSwatches->heightForWidth(paletteSwatches->width());
    paletteSwatches->resize(paletteSwatches->width(), paletteHeight);
    const int below = paletteHeight - PaletteSwatches::kSide;
    int buttonTop = kButtonTop + below;
    if (!text.isEmpty()) {
        // The message goes between the palette and the buttons; the window grows to hold it.
        const int height = lblProblem->heightForWidth(321);
        lblProblem->setGeometry(24, kProblemTop + below, 321, height);
        // The buttons start 10 pixels below the message instead of at their usual place.
        buttonTop = kProblemTop + below + height + 10;
    }
    btnOK->setGeometry(114, buttonTop, 75, 25);
    btnCancel->setGeometry(195, buttonTop, 75, 25);
    // Window height is buttonTop plus 33, e.g. 242 for a two-row palette with no message.
    setFixedSize(kClientWidth, buttonTop + kClientHeight - kButtonTop);
}
