/*
 * Edits a barcode layer: a symbology box, a data line with a red refusal line under it, a bar
 * height with arrows and a show-text box. Every change ends in edited(); typed data waits for a
 * pause timer or for editing to finish, while data set by the program is reported at once.
 * showLayer() loads the layer's BarcodeRecord and turns the height and text controls off for QR
 * Code, the first style. writeLayer() builds the record back, redraws the layer at the barcode's
 * natural size and returns a user message when drawing throws, text that showRefusal() can show.
 */
#include "app/pages/BarcodePage.h"

#include "designer/BarcodeGenerator.h"
#include "designer/BarcodeLayer.h"
#include "designer/DesignLayer.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

using namespace PanelControls;

BarcodePage::BarcodePage(BarcodeGenerator& barcode, const StringTable& strings, QWidget* parent)
    : LayerPage(strings, "tsBarcode", parent), m_barcode(barcode)
{
    auto* grid = new QGridLayout(this);
    lblBarcodeStyle = named(new QLabel(this), "lblBarcodeStyle");
    cbbBarcodeStyle = named(new QComboBox(this), "cbbBarcodeStyle");
    // Symbology names: the same in every language.
    cbbBarcodeStyle->addItems({QStringLiteral("QR Code"), QStringLiteral("EAN 13"), QStringLiteral("Code 128"),
                               QStringLiteral("Interleaved 2/5")});
    lblBarcodeStyle->setBuddy(cbbBarcodeStyle);
    lblBarcodeValue = named(new QLabel(this), "lblBarcodeValue");
    edtBarcodeValue = named(new QLineEdit(this), "edtBarcodeValue");
    lblBarcodeValue->setBuddy(edtBarcodeValue);
    lblBarcodeHeight = named(new QLabel(this), "lblBarcodeHeight");
    edtBarcodeHeight = named(new QLineEdit(this), "edtBarcodeHeight");
    lblBarcodeHeight->setBuddy(edtBarcodeHeight);
    updBarcodeHeight =
        named(new PanelUpDown(edtBarcodeHeight, kBarHeightMin, kBarHeightMax, 30, this), "updBarcodeHeight");
    chkShowText = named(new QCheckBox(this), "chkShowText");
    grid->addWidget(lblBarcodeStyle, 0, 0);
    grid->addWidget(cbbBarcodeStyle, 0, 1);
    grid->addWidget(lblBarcodeValue, 1, 0);
    grid->addWidget(edtBarcodeValue, 1, 1);
    // Hidden until showRefusal() gets a non-empty message.
    lblBarcodeRefusal = named(new QLabel(this), "lblBarcodeRefusal");
    lblBarcodeRefusal->setWordWrap(true);
    lblBarcodeRefusal->setStyleSheet(QStringLiteral("color: #c00000;"));
    lblBarcodeRefusal->hide();
    grid->addWidget(lblBarcodeRefusal, 2, 1);
    grid->addWidget(lblBarcodeHeight, 3, 0);
    grid->addLayout(fieldWithArrows(edtBarcodeHeight, updBarcodeHeight), 3, 1);
    grid->addWidget(chkShowText, 4, 1);
    grid->setRowStretch(5, 1);

    new NumericKeyFilter(edtBarcodeHeight);
    // Off until a linear barcode is shown.
    for (QWidget* w : std::initializer_list<QWidget*>{edtBarcodeHeight, updBarcodeHeight, chkShowText, lblBarcodeHeight})
        w->setEnabled(false);

    connect(cbbBarcodeStyle, &QComboBox::currentTextChanged, this, &LayerPage::edited);
    commitNumberField(edtBarcodeHeight, this, [this] { emit edited(); });
    // Single-shot and restarted on each keystroke, so edited() fires kDataPauseMs after the last
    // one.
    m_dataPause = new QTimer(this);
    m_dataPause->setSingleShot(true);
    m_dataPause->setInterval(kDataPauseMs);
    connect(m_dataPause, &QTimer::timeout, this, &LayerPage::edited);
    connect(edtBarcodeValue, &QLineEdit::textChanged, this, [this] {
        // Typing waits for a pause; a value set by the program is taken at once.
        if (edtBarcodeValue->isModified())
            m_dataPause->start();
        else
            emit edited();
    });
    connect(edtBarcodeValue, &QLineEdit::editingFinished, this, &BarcodePage::takeTypedData);
    connect(chkShowText, &QCheckBox::toggled, this, &LayerPage::edited);
}

void BarcodePage::takeTypedData()
{
    // Acts only while a pause is pending, so finishing without typing, or after the timer fired,
    // emits nothing extra.
    if (!m_dataPause->isActive())
        return;
    m_dataPause->stop();
    emit edited();
}

void BarcodePage::showRefusal(const QString& message)
{
    lblBarcodeRefusal->setText(message);
    lblBarcodeRefusal->setAccessibleName(message);
    // An empty message hides the line.
    lblBarcodeRefusal->setVisible(!message.isEmpty());
}

int BarcodePage::styleIndex() const
{
    return cbbBarcodeStyle->currentIndex();
}

void BarcodePage::showLayer(const DesignLayer& L, int index)
{
    if (layerRole(L, index) != LayerRole::Barcode)
        return;
    const BarcodeRecord R = L.barcodeRecord().value_or(BarcodeRecord());
    // A symbology beyond the list selects nothing: 255, as writeLayer() stores for no style, gives
    // -1 with four items.
    const int style = R.symbology() < cbbBarcodeStyle->count() ? R.symbology() : -1;
    // Set only when different, so an unchanged layer causes no currentTextChanged and no edit.
    if (styleIndex() != style)
        cbbBarcodeStyle->setCurrentIndex(style);
    // A changed value goes through setText, which clears the modified flag, so the textChanged
    // slot emits edited() at once.
    if (edtBarcodeValue->text() != R.data())
        edtBarcodeValue->setText(R.data());
    // With QR Code the show-text box is unchecked and the height and text controls are disabled.
    const bool qr = styleIndex() == 0;
    setChecked(chkShowText, qr ? false : R.showText());
    for (QWidget* w : std::initializer_list<QWidget*>{chkShowText, edtBarcodeHeight, updBarcodeHeight})
        w->setEnabled(!qr);
    // The height is loaded for every style, QR Code included.
    updBarcodeHeight->setPosition(R.height());
}

std::optional<QString> BarcodePage::writeLayer(DesignLayer& l, int index)
{
    if (index < 0)
        return std::nullopt; // a new barcode gets its settings from its own command
    const int style = styleIndex();
    BarcodeRecord record = l.barcodeRecord().value_or(BarcodeRecord());
    // 255 records that the box selects nothing.
    record.setSymbology(style >= 0 ? std::uint8_t(style) : std::uint8_t(255));
    record.setData(edtBarcodeValue->text());
    record.setShowText(chkShowText->isChecked());
    record.setHeight(updBarcodeHeight->position());
    l.setBarcodeRecord(record);
    // The layer always takes the barcode's natural size; rejected data
    // leaves it empty at the size it had until accepted data comes. A
    // typed style that names none keeps the symbology last drawn.
    try {
        drawBarcodeLayer(l, m_barcode, BarcodeFit::NaturalSize, m_barcode.symbology());
    } catch (const KvellisError& e) {
        // The generator's error becomes a message in the user's language, returned for the caller
        // to show.
        return userMessage(e, m_strings);
    }
    return std::nullopt;
}

QList<QObject*> BarcodePage::valueControls() const
{
    return {cbbBarcodeStyle, edtBarcodeValue, edtBarcodeHeight, chkShowText};
}

QList<QWidget*> BarcodePage::tabStops() const
{
    return {cbbBarcodeStyle, edtBarcodeValue, edtBarcodeHeight, chkShowText};
}

void BarcodePage::setAccessibleNames()
{
    // Pairs each control with the string key of its accessible name.
    const std::pair<QWidget*, const char16_t*> held[] = {
        {cbbBarcodeStyle, u"strAccBarcodeStyle"},
        {edtBarcodeValue, u"strAccBarcodeValue"},
        {edtBarcodeHeight, u"strAccBarcodeHeight"},
    };
    for (const auto& [w, key] : held)
        w->setAccessibleName(text(key));
    // The arrows share the field's name, and each step button gets its own.
    updBarcodeHeight->setAccessibleName(edtBarcodeHeight->accessibleName());
    updBarcodeHeight->upButton()->setAccessibleName(text(u"strAccStepUp"));
    updBarcodeHeight->downButton()->setAccessibleName(text(u"strAccStepDown"));
}
