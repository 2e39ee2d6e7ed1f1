#include "app/LayerPropertyPanel.h"

#include "app/CaptionSetter.h"

#include "app/ColorSwatchPicker.h"
#include "app/ShapeItemDelegate.h"
#include "designer/BarcodeGenerator.h"
#include "designer/DesignDocument.h"
#include "designer/DesignRecords.h"
#include "designer/LayeredImage.h"
#include "designer/ShapeCatalogue.h"
#include "i18n/CaptionTables.h"
#include "i18n/StringTable.h"
#include "log/KvellisError.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

constexpr int kFontSizeMin = 8;
constexpr int kFontSizeMax = 100;
constexpr int kBorderWidthMax = 100;
constexpr int kBarHeightMin = 8;
constexpr int kBarHeightMax = 100;

constexpr LayerColor kBlack = 0x000000;
constexpr LayerColor kWhite = 0xFFFFFF;
constexpr LayerColor kRed = 0x0000FF; // 0x00BBGGRR

enum Page { PageGeneral = 0, PageText = 1, PageShape = 2, PageBarcode = 3, PageImage = 4 };

template <typename T>
T* named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

/// The digits of a numeric field as a number; empty gives none, digits beyond
/// the int range read as very large.
std::optional<long long> parseDigits(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const long long v = text.toLongLong(&ok);
    return ok ? v : std::numeric_limits<long long>::max();
}

void setPickerColor(ColorSwatchPicker* picker, LayerColor color)
{
    // Only a real change touches the picker: its swatches are rebuilt when the
    // colour leaves or enters the palette, and the swatch just clicked must not
    // be deleted under its own click.
    const QRgb rgb = layerColorToRgb(color);
    if (picker->selectedColor() != rgb)
        picker->setSelectedColor(rgb);
}

LayerColor pickerColor(const ColorSwatchPicker* picker, LayerColor fallback)
{
    const std::optional<QRgb> c = picker->selectedColor();
    return c ? rgbToLayerColor(*c) : fallback;
}

void setChecked(QAbstractButton* b, bool on)
{
    if (b->isChecked() != on)
        b->setChecked(on);
}

void setIndex(QComboBox* c, int index)
{
    if (c->currentIndex() != index)
        c->setCurrentIndex(index);
}

} // namespace

// ---- PanelUpDown -------------------------------------------------------------------

PanelUpDown::PanelUpDown(QLineEdit* field, int minimum, int maximum, int start, QWidget* parent)
    : QWidget(parent), m_field(field), m_min(minimum), m_max(maximum), m_last(start)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_up = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(this);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        b->setFixedSize(16, 11);
        b->setFocusPolicy(Qt::NoFocus); // the field's Up/Down keys step it
        b->setAutoRepeat(true);
        column->addWidget(b);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_field, &QLineEdit::textChanged, this, [this] { remember(); });
    m_field->installEventFilter(this);
    m_field->setText(QString::number(start));
}

void PanelUpDown::remember()
{
    if (const auto v = parseDigits(m_field->text()))
        m_last = int(std::clamp<long long>(*v, m_min, m_max));
}

int PanelUpDown::position() const
{
    if (const auto v = parseDigits(m_field->text()))
        return int(std::clamp<long long>(*v, m_min, m_max));
    return m_last;
}

void PanelUpDown::setPosition(int value)
{
    value = std::clamp(value, m_min, m_max);
    const auto shown = parseDigits(m_field->text());
    if (shown && std::clamp<long long>(*shown, m_min, m_max) == value) {
        m_last = value;
        return;
    }
    if (!shown && m_field->hasFocus()) {
        m_last = value; // being typed: the field's exit rule fills it
        return;
    }
    m_field->setText(QString::number(value));
}

void PanelUpDown::step(int delta)
{
    const int v = std::clamp(position() + delta, m_min, m_max);
    if (parseDigits(m_field->text()) != v)
        m_field->setText(QString::number(v));
}

bool PanelUpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Building -----------------------------------------------------------------------

LayerPropertyPanel::LayerPropertyPanel(DesignDocument& doc, BarcodeGenerator& barcode, const StringTable& strings,
                                       QLabel* lblSelectedLayer, QLabel* lblRectangle, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_barcode(barcode), m_strings(strings), m_lblSelectedLayer(lblSelectedLayer),
      m_lblRectangle(lblRectangle)
{
    setObjectName(QStringLiteral("pnlLayerProperties"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    pgcLayerStyle = named(new QTabWidget(this), "pgcLayerStyle");
    // Five tabs in the narrow format panel: tight tabs so that all show at once.
    pgcLayerStyle->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 3px; border: 1px solid palette(mid); border-bottom: none;"
        " background: palette(button); }"
        "QTabBar::tab:selected { background: palette(window); }"));
    column->addWidget(pgcLayerStyle);
    auto page = [this](const char* name) {
        auto* p = named(new QWidget(pgcLayerStyle), name);
        pgcLayerStyle->addTab(p, QString());
        return p;
    };
    tsGeneral = page("tsGeneral");
    tsText = page("tsText");
    tsShape = page("tsShape");
    tsBarcode = page("tsBarcode");
    tsImage = page("tsImage");
    buildGeneralPage();
    buildTextPage();
    buildShapePage();
    buildBarcodePage();
    buildImagePage();

    for (ColorSwatchPicker* p : {iecpBGColor, iecpText, iecpTextBorder, iecpTextFill, iecpShapeBorder, iecpShapeFill})
        p->setHintPattern(text(u"strSwatchHint"));
    for (QLineEdit* e : {edtFontSize, edtTextBorderWidth, edtShapeBorderWidth, edtBarcodeHeight}) {
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        e->installEventFilter(this);
    }

    // Disabled until a layer that uses them is shown.
    for (QWidget* w : std::initializer_list<QWidget*>{iecpTextBorder, iecpTextFill, iecpShapeBorder, iecpShapeFill,
                                                      lblTextBorderWidth, edtTextBorderWidth, updTextBorderWidth,
                                                      lblShapeBorderWidth, edtShapeBorderWidth, updShapeBorderWidth,
                                                      edtBarcodeHeight, updBarcodeHeight, chkShowText, lblBarcodeHeight})
        w->setEnabled(false);
    pgcLayerStyle->setEnabled(false); // until the first design exists

    connectChanges();
    connect(&m_doc.image(), &LayeredImage::OnNewLayer, this, &LayerPropertyPanel::noteNewLayer);
    FillPanelLists();
    orderTabs();
    setAccessibleNames();
}

LayerPropertyPanel::~LayerPropertyPanel() = default;

QString LayerPropertyPanel::text(const char16_t* key) const
{
    return m_strings.text(QStringView(key));
}

void LayerPropertyPanel::buildGeneralPage()
{
    auto* column = new QVBoxLayout(tsGeneral);
    grpBackgroup = named(new QGroupBox(tsGeneral), "grpBackgroup");
    auto* inner = new QVBoxLayout(grpBackgroup);
    iecpBGColor = named(new ColorSwatchPicker(grpBackgroup), "iecpBGColor");
    inner->addWidget(iecpBGColor);
    column->addWidget(grpBackgroup);
    column->addStretch(1);
}

namespace {
QHBoxLayout* fieldWithArrows(QLineEdit* field, PanelUpDown* updown)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    field->setMaximumWidth(60);
    row->addWidget(field);
    row->addWidget(updown);
    row->addStretch(1);
    return row;
}

/// The border and fill group of a text or a shape: border on/off and colour,
/// border width, fill on/off and colour. `kind` ("Text", "Shape") is part of
/// every control's name.
std::tuple<QGroupBox*, QCheckBox*, ColorSwatchPicker*, QLabel*, QLineEdit*, PanelUpDown*, QCheckBox*, ColorSwatchPicker*>
styleGroup(QWidget* page, const QString& kind)
{
    auto name = [&kind](auto* w, const char* before, const char* after) {
        w->setObjectName(QLatin1String(before) + kind + QLatin1String(after));
        return w;
    };
    auto* group = name(new QGroupBox(page), "grp", "Style");
    auto* border = name(new QCheckBox(group), "chk", "Border");
    auto* borderColour = name(new ColorSwatchPicker(group), "iecp", "Border");
    auto* widthLabel = name(new QLabel(group), "lbl", "BorderWidth");
    auto* width = name(new QLineEdit(group), "edt", "BorderWidth");
    auto* widthArrows = name(new PanelUpDown(width, 0, kBorderWidthMax, 0, group), "upd", "BorderWidth");
    widthLabel->setBuddy(width);
    auto* fill = name(new QCheckBox(group), "chk", "Fill");
    auto* fillColour = name(new ColorSwatchPicker(group), "iecp", "Fill");
    auto* grid = new QGridLayout(group);
    grid->addWidget(border, 0, 0);
    grid->addWidget(borderColour, 0, 1);
    grid->addWidget(widthLabel, 1, 0);
    grid->addLayout(fieldWithArrows(width, widthArrows), 1, 1);
    grid->addWidget(fill, 2, 0);
    grid->addWidget(fillColour, 2, 1);
    return {group, border, borderColour, widthLabel, width, widthArrows, fill, fillColour};
}
} // namespace

void LayerPropertyPanel::buildTextPage()
{
    auto* column = new QVBoxLayout(tsText);

    grpTextFont = named(new QGroupBox(tsText), "grpTextFont");
    auto* font = new QGridLayout(grpTextFont);
    lblFontName = named(new QLabel(grpTextFont), "lblFontName");
    cbbFontName = named(new QComboBox(grpTextFont), "cbbFontName");
    cbbFontName->setEditable(true);
    cbbFontName->setInsertPolicy(QComboBox::NoInsert);
    lblFontName->setBuddy(cbbFontName);
    lblFontSize = named(new QLabel(grpTextFont), "lblFontSize");
    edtFontSize = named(new QLineEdit(grpTextFont), "edtFontSize");
    updFontSize = named(new PanelUpDown(edtFontSize, kFontSizeMin, kFontSizeMax, 12, grpTextFont), "updFontSize");
    lblFontSize->setBuddy(edtFontSize);
    lblFontColor = named(new QLabel(grpTextFont), "lblFontColor");
    iecpText = named(new ColorSwatchPicker(grpTextFont), "iecpText");
    lblEffec = named(new QLabel(grpTextFont), "lblEffec");
    chkBold = named(new QCheckBox(grpTextFont), "chkBold");
    chkItalic = named(new QCheckBox(grpTextFont), "chkItalic");
    font->addWidget(lblFontName, 0, 0);
    font->addWidget(cbbFontName, 0, 1);
    font->addWidget(lblFontSize, 1, 0);
    font->addLayout(fieldWithArrows(edtFontSize, updFontSize), 1, 1);
    font->addWidget(lblFontColor, 2, 0);
    font->addWidget(iecpText, 2, 1);
    font->addWidget(lblEffec, 3, 0);
    auto* effects = new QHBoxLayout;
    effects->addWidget(chkBold);
    effects->addWidget(chkItalic);
    effects->addStretch(1);
    font->addLayout(effects, 3, 1);
    column->addWidget(grpTextFont);

    std::tie(grpTextStyle, chkTextBorder, iecpTextBorder, lblTextBorderWidth, edtTextBorderWidth, updTextBorderWidth,
             chkTextFill, iecpTextFill) = styleGroup(tsText, QStringLiteral("Text"));
    column->addWidget(grpTextStyle);

    grpOtherTextProp = named(new QGroupBox(tsText), "grpOtherTextProp");
    auto* other = new QGridLayout(grpOtherTextProp);
    lblAlignment = named(new QLabel(grpOtherTextProp), "lblAlignment");
    cbbAlignment = named(new QComboBox(grpOtherTextProp), "cbbAlignment");
    lblAlignment->setBuddy(cbbAlignment);
    lblTextLayout = named(new QLabel(grpOtherTextProp), "lblTextLayout");
    cbbTextLayout = named(new QComboBox(grpOtherTextProp), "cbbTextLayout");
    lblTextLayout->setBuddy(cbbTextLayout);
    chkAutoSize = named(new QCheckBox(grpOtherTextProp), "chkAutoSize");
    chkWordWrap = named(new QCheckBox(grpOtherTextProp), "chkWordWrap");
    other->addWidget(lblAlignment, 0, 0);
    other->addWidget(cbbAlignment, 0, 1);
    other->addWidget(lblTextLayout, 1, 0);
    other->addWidget(cbbTextLayout, 1, 1);
    other->addWidget(chkAutoSize, 2, 0);
    other->addWidget(chkWordWrap, 2, 1);
    column->addWidget(grpOtherTextProp);
    column->addStretch(1);
}

void LayerPropertyPanel::buildShapePage()
{
    auto* column = new QVBoxLayout(tsShape);
    auto* top = new QHBoxLayout;
    lblShape = named(new QLabel(tsShape), "lblShape");
    cbbShape = named(new ShapeComboBox(
                         [this](QPainter& p, int index, const QRect& rect, QStyle::State state) {
                             cbbShapeDrawItem(p, index, rect, state);
                         },
                         tsShape),
                     "cbbShape");
    lblShape->setBuddy(cbbShape);
    for (int i = 0; i < ShapeCatalogue::kShapeCount; ++i) {
        cbbShape->addItem(QString::number(i));
        cbbShape->setItemData(i, ShapeCatalogue::shapeName(i), Qt::AccessibleTextRole); // read out by name
    }
    cbbShape->setCurrentIndex(0);
    top->addWidget(lblShape);
    top->addWidget(cbbShape, 1);
    column->addLayout(top);

    std::tie(grpShapeStyle, chkShapeBorder, iecpShapeBorder, lblShapeBorderWidth, edtShapeBorderWidth, updShapeBorderWidth,
             chkShapeFill, iecpShapeFill) = styleGroup(tsShape, QStringLiteral("Shape"));
    column->addWidget(grpShapeStyle);
    column->addStretch(1);
}

void LayerPropertyPanel::buildBarcodePage()
{
    auto* grid = new QGridLayout(tsBarcode);
    lblBarcodeStyle = named(new QLabel(tsBarcode), "lblBarcodeStyle");
    cbbBarcodeStyle = named(new QComboBox(tsBarcode), "cbbBarcodeStyle");
    cbbBarcodeStyle->setEditable(true);
    cbbBarcodeStyle->setInsertPolicy(QComboBox::NoInsert);
    // Symbology names: the same in every language.
    cbbBarcodeStyle->addItems({QStringLiteral("QR Code"), QStringLiteral("EAN 13"), QStringLiteral("Code 128"),
                               QStringLiteral("Interleaved 2/5")});
    lblBarcodeStyle->setBuddy(cbbBarcodeStyle);
    lblBarcodeValue = named(new QLabel(tsBarcode), "lblBarcodeValue");
    edtBarcodeValue = named(new QLineEdit(tsBarcode), "edtBarcodeValue");
    lblBarcodeValue->setBuddy(edtBarcodeValue);
    lblBarcodeHeight = named(new QLabel(tsBarcode), "lblBarcodeHeight");
    edtBarcodeHeight = named(new QLineEdit(tsBarcode), "edtBarcodeHeight");
    updBarcodeHeight =
        named(new PanelUpDown(edtBarcodeHeight, kBarHeightMin, kBarHeightMax, 30, tsBarcode), "updBarcodeHeight");
    chkShowText = named(new QCheckBox(tsBarcode), "chkShowText");
    grid->addWidget(lblBarcodeStyle, 0, 0);
    grid->addWidget(cbbBarcodeStyle, 0, 1);
    grid->addWidget(lblBarcodeValue, 1, 0);
    grid->addWidget(edtBarcodeValue, 1, 1);
    grid->addWidget(lblBarcodeHeight, 2, 0);
    grid->addLayout(fieldWithArrows(edtBarcodeHeight, updBarcodeHeight), 2, 1);
    grid->addWidget(chkShowText, 3, 1);
    grid->setRowStretch(4, 1);
}

void LayerPropertyPanel::buildImagePage()
{
    auto* column = new QVBoxLayout(tsImage);
    rgStyles = named(new QGroupBox(tsImage), "rgStyles");
    auto* radios = new QVBoxLayout(rgStyles);
    rgStylesItem1 = named(new QRadioButton(rgStyles), "rgStylesItem1");
    rgStylesItem2 = named(new QRadioButton(rgStyles), "rgStylesItem2");
    rgStylesButtons = new QButtonGroup(rgStyles);
    rgStylesButtons->addButton(rgStylesItem1, 0);
    rgStylesButtons->addButton(rgStylesItem2, 1);
    radios->addWidget(rgStylesItem1);
    radios->addWidget(rgStylesItem2);
    column->addWidget(rgStyles);
    btnColorAdjust = named(new QPushButton(tsImage), "btnColorAdjust");
    column->addWidget(btnColorAdjust);
    column->addStretch(1);
}

void LayerPropertyPanel::connectChanges()
{
    auto change = [this](QObject* sender) { return [this, sender] { LayerControlChange(sender); }; };
    for (ColorSwatchPicker* p : {iecpBGColor, iecpText, iecpTextBorder, iecpTextFill, iecpShapeBorder, iecpShapeFill})
        connect(p, &ColorSwatchPicker::selectedColorChanged, this, change(p));
    for (QComboBox* c : {cbbFontName, cbbBarcodeStyle})
        connect(c, &QComboBox::currentTextChanged, this, change(c));
    for (QComboBox* c : std::initializer_list<QComboBox*>{cbbAlignment, cbbTextLayout, cbbShape})
        connect(c, &QComboBox::currentIndexChanged, this, change(c));
    for (QLineEdit* e : {edtFontSize, edtTextBorderWidth, edtShapeBorderWidth, edtBarcodeValue, edtBarcodeHeight})
        connect(e, &QLineEdit::textChanged, this, change(e));
    for (QCheckBox* b : {chkBold, chkItalic, chkAutoSize, chkWordWrap, chkShowText})
        connect(b, &QCheckBox::toggled, this, change(b));
    connect(rgStylesButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            LayerControlChange(rgStyles);
    });
    // A check set from code runs this too: with fUpdating set it only updates
    // which controls are enabled.
    for (QCheckBox* b : {chkTextBorder, chkTextFill, chkShapeBorder, chkShapeFill})
        connect(b, &QCheckBox::toggled, this, [this, b] { StyleControlChange(b); });
    connect(btnColorAdjust, &QPushButton::clicked, this, &LayerPropertyPanel::colorAdjustRequested);
}

// ---- Lists, palette, captions ---------------------------------------------------------

void LayerPropertyPanel::FillPanelLists()
{
    const bool was = fUpdating;
    fUpdating = true;
    cbbAlignment->clear();
    cbbAlignment->addItems({text(u"toLeftText"), text(u"toRightText"), text(u"toCenterText")});
    cbbAlignment->setCurrentIndex(-1);
    cbbTextLayout->clear();
    cbbTextLayout->addItems({text(u"toTopText"), text(u"toBottomText"), text(u"toMiddleText")});
    cbbTextLayout->setCurrentIndex(-1);
    rgStylesItem1->setText(text(u"rgStylesItem1"));
    rgStylesItem2->setText(text(u"rgStylesItem2"));
    rgStylesButtons->setExclusive(false);
    rgStylesItem1->setChecked(false);
    rgStylesItem2->setChecked(false);
    rgStylesButtons->setExclusive(true);
    pgcLayerStyle->setCurrentIndex(PageGeneral);
    fUpdating = was;
}

void LayerPropertyPanel::setPalette(const std::vector<QRgb>& palette)
{
    for (ColorSwatchPicker* p : {iecpText, iecpTextBorder, iecpTextFill, iecpShapeBorder, iecpShapeFill, iecpBGColor})
        p->setColors(palette);
    orderTabs();
}

void LayerPropertyPanel::orderTabs()
{
    QList<QWidget*> stops;
    auto add = [&stops](QWidget* w) {
        if (auto* picker = qobject_cast<ColorSwatchPicker*>(w)) {
            QList<QToolButton*> swatches = picker->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
            std::sort(swatches.begin(), swatches.end(), [](QToolButton* a, QToolButton* b) {
                return a->objectName().mid(6).toInt() < b->objectName().mid(6).toInt(); // "swatch<n>"
            });
            for (QToolButton* b : swatches)
                stops << b;
        } else {
            stops << w;
        }
    };
    for (QWidget* w : std::initializer_list<QWidget*>{
             iecpBGColor, cbbFontName, edtFontSize, iecpText, chkBold, chkItalic, chkTextBorder, iecpTextBorder,
             edtTextBorderWidth, chkTextFill, iecpTextFill, cbbAlignment, cbbTextLayout, chkAutoSize, chkWordWrap,
             cbbShape, chkShapeBorder, iecpShapeBorder, edtShapeBorderWidth, chkShapeFill, iecpShapeFill,
             cbbBarcodeStyle, edtBarcodeValue, edtBarcodeHeight, chkShowText, rgStylesItem1, rgStylesItem2,
             btnColorAdjust})
        add(w);
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void LayerPropertyPanel::applyCaptions()
{
    const bool was = fUpdating;
    fUpdating = true;
    applyCaptionTable(mainWindowCaptionTable(), m_strings,
                      [this](const CaptionRow& row, const QStringList& texts) { setCaptionOn(this, row, texts); });
    fUpdating = was;
    setAccessibleNames();
}

void LayerPropertyPanel::setAccessibleNames()
{
    nameControlsByCaption(this);
    for (int i = 0; i < pgcLayerStyle->count(); ++i)
        pgcLayerStyle->widget(i)->setAccessibleName(pgcLayerStyle->tabText(i));
    pgcLayerStyle->setAccessibleName(text(u"strAccLayerProperties"));
    const std::pair<QWidget*, const char16_t*> held[] = {
        {iecpBGColor, u"strAccBackgroundColor"},
        {cbbFontName, u"strAccFontName"},
        {edtFontSize, u"strAccFontSize"},
        {iecpText, u"strAccFontColor"},
        {iecpTextBorder, u"strAccTextBorderColor"},
        {edtTextBorderWidth, u"strAccTextBorderWidth"},
        {iecpTextFill, u"strAccTextFillColor"},
        {cbbAlignment, u"strAccAlignment"},
        {cbbTextLayout, u"strAccTextLayout"},
        {cbbShape, u"strAccShapeList"},
        {iecpShapeBorder, u"strAccShapeBorderColor"},
        {edtShapeBorderWidth, u"strAccShapeBorderWidth"},
        {iecpShapeFill, u"strAccShapeFillColor"},
        {cbbBarcodeStyle, u"strAccBarcodeStyle"},
        {edtBarcodeValue, u"strAccBarcodeValue"},
        {edtBarcodeHeight, u"strAccBarcodeHeight"},
    };
    for (const auto& [w, key] : held)
        w->setAccessibleName(text(key));
    for (PanelUpDown* u : {updFontSize, updTextBorderWidth, updShapeBorderWidth, updBarcodeHeight}) {
        u->setAccessibleName(u->field()->accessibleName());
        u->upButton()->setAccessibleName(text(u"strAccStepUp"));
        u->downButton()->setAccessibleName(text(u"strAccStepDown"));
    }
}

// ---- Showing the current layer -------------------------------------------------------

void LayerPropertyPanel::RefreshLayerPanel()
{
    fUpdating = true;
    const int index = m_doc.currentIndex();
    const DesignLayer L = m_doc.image().layer(index);
    fLastLayerKind = L.Kind();

    QString kind;
    switch (L.Kind()) {
    case ielkImage: kind = QStringLiteral("Image"); break;
    case ielkShape: kind = QStringLiteral("Shape"); break;
    case ielkLine: kind = QStringLiteral("Line"); break;
    case ielkPolyline: kind = QStringLiteral("Polyline"); break;
    case ielkText: kind = QStringLiteral("Text"); break;
    }
    if (m_lblSelectedLayer)
        m_lblSelectedLayer->setText(kind.isEmpty() ? QStringLiteral("ERROR!")
                                                   : QStringLiteral("Layer %1 (%2)").arg(index).arg(kind));
    if (m_lblRectangle)
        m_lblRectangle->setText(
            QStringLiteral("X: %1, Y: %2, W: %3, H: %4").arg(L.PosX).arg(L.PosY).arg(L.Width).arg(L.Height));

    // Border and fill: a border shows only with a colour and a width above 0;
    // when off, the controls offer black, width 1 and the given fill colour.
    auto showStyle = [&L](QCheckBox* border, ColorSwatchPicker* borderColor, PanelUpDown* width, QCheckBox* fill,
                          ColorSwatchPicker* fillColor, LayerColor fillOff) {
        border->setEnabled(L.SupportsFeature(ielfBorder));
        const bool hasBorder = L.BorderColor != kLayerColorNone && L.BorderWidth > 0;
        setChecked(border, hasBorder);
        setPickerColor(borderColor, hasBorder ? L.BorderColor : kBlack);
        width->setPosition(hasBorder ? L.BorderWidth : 1);
        fill->setEnabled(L.SupportsFeature(ielfFill));
        const bool hasFill = L.FillColor != kLayerColorNone;
        setChecked(fill, hasFill);
        setPickerColor(fillColor, hasFill ? L.FillColor : fillOff);
    };

    if (L.Kind() == ielkText) {
        const QString typed = cbbFontName->currentText();
        if (typed != L.Font.Name && !(typed.isEmpty() && cbbFontName->hasFocus()))
            cbbFontName->setCurrentText(L.Font.Name);
        setPickerColor(iecpText, L.Font.Color);
        updFontSize->setPosition(qRound(L.Font.Size));
        setChecked(chkBold, L.Font.Bold);
        setChecked(chkItalic, L.Font.Italic);
        showStyle(chkTextBorder, iecpTextBorder, updTextBorderWidth, chkTextFill, iecpTextFill, kWhite);
        setIndex(cbbAlignment, L.Alignment);
        setIndex(cbbTextLayout, L.Layout);
        setChecked(chkAutoSize, L.AutoSize);
        setChecked(chkWordWrap, L.WordWrap);
    }
    if (L.Kind() == ielkShape) {
        showStyle(chkShapeBorder, iecpShapeBorder, updShapeBorderWidth, chkShapeFill, iecpShapeFill, kRed);
        setIndex(cbbShape, std::clamp(L.Shape, 0, ShapeCatalogue::kShapeCount - 1));
    }
    cbbShape->setEnabled(L.Kind() == ielkShape);
    lblShape->setEnabled(L.Kind() == ielkShape);
    cbbShape->update(); // the previews use the current layer's fill

    const bool isBarcode = L.Kind() == ielkImage && index > 0 && L.Guid == BarcodeLayerGuid();
    if (isBarcode) {
        const BarcodeRecord R = BarcodeRecord::fromBytes(L.UserData).value_or(BarcodeRecord());
        const int style = R.symbology() < cbbBarcodeStyle->count() ? R.symbology() : -1;
        if (barcodeStyleIndex() != style)
            cbbBarcodeStyle->setCurrentIndex(style);
        if (edtBarcodeValue->text() != R.data())
            edtBarcodeValue->setText(R.data());
        const bool qr = barcodeStyleIndex() == 0;
        if (qr)
            setChecked(chkShowText, false);
        else
            setChecked(chkShowText, R.showText());
        for (QWidget* w : std::initializer_list<QWidget*>{chkShowText, edtBarcodeHeight, updBarcodeHeight})
            w->setEnabled(!qr);
        updBarcodeHeight->setPosition(R.height());
    } else if (L.Kind() == ielkImage && index > 0) {
        if (radioIndex() != L.Tag) {
            if (QAbstractButton* b = rgStylesButtons->button(L.Tag)) {
                b->setChecked(true);
            } else { // a style the list does not offer: none shown
                rgStylesButtons->setExclusive(false);
                for (QAbstractButton* r : rgStylesButtons->buttons())
                    r->setChecked(false);
                rgStylesButtons->setExclusive(true);
            }
        }
    }
    if (index == 0 && m_doc.image().Background != kLayerColorNone)
        setPickerColor(iecpBGColor, m_doc.image().Background);

    if (L.Kind() == ielkImage)
        pgcLayerStyle->setCurrentIndex(index == 0 ? PageGeneral : isBarcode ? PageBarcode : PageImage);
    else if (L.Kind() == ielkShape)
        pgcLayerStyle->setCurrentIndex(PageShape);
    else if (L.Kind() == ielkText)
        pgcLayerStyle->setCurrentIndex(PageText);

    updateStyleEnables();
    orderTabs(); // a colour outside the palette rebuilds a picker's swatches
    fUpdating = false; // a flag, not a counter: cleared whoever set it
}

void LayerPropertyPanel::updateStyleEnables()
{
    // A check box's own state counts, not its pages': the pages are off until
    // the first design exists.
    auto on = [](QCheckBox* b) { return !b->testAttribute(Qt::WA_ForceDisabled) && b->isChecked(); };
    const bool textBorder = on(chkTextBorder);
    for (QWidget* w : std::initializer_list<QWidget*>{lblTextBorderWidth, iecpTextBorder, edtTextBorderWidth,
                                                      updTextBorderWidth})
        w->setEnabled(textBorder);
    iecpTextFill->setEnabled(on(chkTextFill));
    const bool shapeBorder = on(chkShapeBorder);
    for (QWidget* w : std::initializer_list<QWidget*>{lblShapeBorderWidth, iecpShapeBorder, edtShapeBorderWidth,
                                                      updShapeBorderWidth})
        w->setEnabled(shapeBorder);
    iecpShapeFill->setEnabled(on(chkShapeFill));
}

int LayerPropertyPanel::barcodeStyleIndex() const
{
    // An editable list: a typed text that is none of the items selects none.
    return cbbBarcodeStyle->findText(cbbBarcodeStyle->currentText(), Qt::MatchExactly);
}

int LayerPropertyPanel::radioIndex() const
{
    return rgStylesButtons->checkedId();
}

// ---- Writing the controls into the layer --------------------------------------------

bool LayerPropertyPanel::canWrite() const
{
    return m_doc.hasDesign() && !(m_isSending && m_isSending());
}

std::optional<QString> LayerPropertyPanel::writeControls(DesignLayer& l, int index)
{
    l.Visible = true;
    l.Selectable = true;
    auto writeStyle = [&l](QCheckBox* border, ColorSwatchPicker* borderColor, PanelUpDown* width, QCheckBox* fill,
                           ColorSwatchPicker* fillColor) {
        if (border->isChecked()) {
            l.BorderColor = pickerColor(borderColor, l.BorderColor == kLayerColorNone ? kBlack : l.BorderColor);
            l.BorderWidth = width->position();
        } else {
            l.BorderColor = kLayerColorNone;
        }
        if (fill->isChecked())
            l.FillColor = pickerColor(fillColor, l.FillColor == kLayerColorNone ? kBlack : l.FillColor);
        else
            l.FillColor = kLayerColorNone;
    };

    switch (l.Kind()) {
    case ielkText:
        // An emptied name is a name still being typed: the font stays until one is given.
        if (!cbbFontName->currentText().isEmpty())
            l.Font.Name = cbbFontName->currentText();
        l.Font.Size = updFontSize->position();
        l.Font.Color = pickerColor(iecpText, l.Font.Color);
        l.Font.Bold = chkBold->isChecked();
        l.Font.Italic = chkItalic->isChecked();
        writeStyle(chkTextBorder, iecpTextBorder, updTextBorderWidth, chkTextFill, iecpTextFill);
        if (cbbAlignment->currentIndex() >= 0)
            l.Alignment = static_cast<TIEAlignment>(cbbAlignment->currentIndex());
        if (cbbTextLayout->currentIndex() >= 0)
            l.Layout = static_cast<TIELayout>(cbbTextLayout->currentIndex());
        l.AutoSize = chkAutoSize->isChecked();
        l.WordWrap = chkWordWrap->isChecked();
        break;
    case ielkShape:
        writeStyle(chkShapeBorder, iecpShapeBorder, updShapeBorderWidth, chkShapeFill, iecpShapeFill);
        if (cbbShape->currentIndex() >= 0)
            l.Shape = cbbShape->currentIndex();
        break;
    case ielkImage:
        if (l.Guid == BarcodeLayerGuid()) {
            if (index < 0)
                break; // a new barcode gets its settings from its own command
            const int style = barcodeStyleIndex();
            if (style >= 0)
                m_barcode.setSymbology(static_cast<BarcodeSymbology>(style));
            m_barcode.setInputText(edtBarcodeValue->text());
            m_barcode.setShowText(chkShowText->isChecked());
            BarcodeRecord record = BarcodeRecord::fromBytes(l.UserData).value_or(BarcodeRecord());
            record.setSymbology(style >= 0 ? std::uint8_t(style) : std::uint8_t(255));
            record.setData(edtBarcodeValue->text());
            record.setShowText(chkShowText->isChecked());
            record.setHeight(updBarcodeHeight->position());
            l.UserData = record.toBytes();
            m_barcode.setBarHeight(updBarcodeHeight->position());
            m_barcode.setScale(1);
            // The layer always takes the barcode's natural size; rejected data
            // leaves it empty at the size it had until accepted data comes.
            l.setPicture(QImage());
            try {
                const QImage picture = m_barcode.picture();
                l.Width = picture.width();
                l.Height = picture.height();
                l.setPicture(picture);
            } catch (const KvellisError& e) {
                return e.message();
            }
        } else if (index != 0 && radioIndex() >= 0) {
            // The background layer keeps its tag: it is never dithered, and a
            // colour change stays one step.
            l.Tag = radioIndex();
        }
        break;
    case ielkLine:
    case ielkPolyline:
        break;
    }
    return std::nullopt;
}

bool LayerPropertyPanel::ApplyLayerPanel()
{
    if (fUpdating || !canWrite())
        return true;
    const int index = m_doc.currentIndex();
    const QString undoText = text(u"strUndoLayerProperties");
    if (index == 0) {
        // The background layer itself is locked: its page sets the view's colour.
        if (const std::optional<QRgb> c = iecpBGColor->selectedColor())
            m_doc.setBackgroundColor(rgbToLayerColor(*c), undoText);
        return true;
    }
    DesignLayer l = m_doc.image().layer(index);
    const bool isBarcode = l.Kind() == ielkImage && l.Guid == BarcodeLayerGuid();
    const std::optional<QString> rejected = writeControls(l, index);
    const LayerId id = m_doc.layerId(index);
    m_doc.setLayer(index, l, undoText);
    if (isBarcode) {
        // A QR code may be resized, a linear barcode keeps the library's size.
        const int at = m_doc.indexOf(id);
        const int style = barcodeStyleIndex();
        if (at > 0 && style <= 0 && !m_doc.image().layer(at).Selected)
            m_doc.selectLayer(at);
        else if (at > 0 && style > 0 && m_doc.image().layer(at).Selected)
            emit layerDeselectRequested(at);
    }
    if (rejected) {
        emit errorMessage(*rejected);
        return false;
    }
    return true;
}

void LayerPropertyPanel::noteNewLayer(int index, TIELayerKind kind)
{
    // Runs inside the adding, before the selection change that shows the new
    // layer: the controls still show the layer before it.
    m_pendingNew = PendingNewLayer{m_doc.layerId(index), std::nullopt};
    if (fUpdating || kind != fLastLayerKind)
        return;
    DesignLayer value = m_doc.image().layer(index);
    writeControls(value, -1);
    m_pendingNew->value = std::move(value);
}

bool LayerPropertyPanel::applyPanelTo(DesignLayer& layer)
{
    if (m_pendingNew) {
        const int index = m_doc.indexOf(m_pendingNew->id);
        if (index > 0 && &m_doc.image().layer(index) == &layer) {
            const std::optional<DesignLayer> value = std::move(m_pendingNew->value);
            m_pendingNew.reset();
            if (!value || value->Kind() != layer.Kind())
                return false;
            layer = *value;
            return true;
        }
    }
    if (fUpdating || layer.Kind() != fLastLayerKind)
        return false;
    writeControls(layer, -1);
    return true;
}

// ---- Change events ----------------------------------------------------------------------

void LayerPropertyPanel::LayerControlChange(QObject*)
{
    if (fUpdating)
        return;
    if (ApplyLayerPanel())
        RefreshLayerPanel();
}

void LayerPropertyPanel::StyleControlChange(QObject*)
{
    if (!canWrite())
        return;
    updateStyleEnables();
    if (!fUpdating)
        ApplyLayerPanel();
}

void LayerPropertyPanel::edtFontSizeExit(QObject* Sender)
{
    const std::optional<long long> v = parseDigits(edtFontSize->text());
    if (!v || *v < kFontSizeMin)
        edtFontSize->setText(QString::number(kFontSizeMin));
    else if (*v > kFontSizeMax)
        edtFontSize->setText(QString::number(kFontSizeMax));
    LayerControlChange(Sender);
}

bool LayerPropertyPanel::numericKeyPasses(QChar key)
{
    return key == QChar(8) || (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
}

namespace {
void dropUnlessNumeric(QChar& Key)
{
    if (!LayerPropertyPanel::numericKeyPasses(Key))
        Key = QChar(0);
}
} // namespace

void LayerPropertyPanel::edtFontSizeKeyPress(QObject*, QChar& Key) { dropUnlessNumeric(Key); }
void LayerPropertyPanel::edtTextBorderWidthKeyPress(QObject*, QChar& Key) { dropUnlessNumeric(Key); }
void LayerPropertyPanel::edtShapeBorderWidthKeyPress(QObject*, QChar& Key) { dropUnlessNumeric(Key); }
void LayerPropertyPanel::edtBarcodeHeightKeyPress(QObject*, QChar& Key) { dropUnlessNumeric(Key); }

bool LayerPropertyPanel::eventFilter(QObject* watched, QEvent* event)
{
    using Filter = void (LayerPropertyPanel::*)(QObject*, QChar&);
    Filter filter = nullptr;
    if (watched == edtFontSize)
        filter = &LayerPropertyPanel::edtFontSizeKeyPress;
    else if (watched == edtTextBorderWidth)
        filter = &LayerPropertyPanel::edtTextBorderWidthKeyPress;
    else if (watched == edtShapeBorderWidth)
        filter = &LayerPropertyPanel::edtShapeBorderWidthKeyPress;
    else if (watched == edtBarcodeHeight)
        filter = &LayerPropertyPanel::edtBarcodeHeightKeyPress;
    if (filter && event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // Only typed characters are filtered: keys without one (arrows, Delete)
        // and control characters such as Tab or a paste shortcut keep working;
        // the field's validator keeps pasted text to digits.
        if (!typed.isEmpty() && typed.at(0).isPrint()) {
            QChar key = typed.at(0);
            (this->*filter)(watched, key);
            if (key.isNull())
                return true;
        }
    }
    // Leaving the font size field corrects it; a context menu opening does not count.
    if (watched == edtFontSize && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        edtFontSizeExit(edtFontSize);
    return QWidget::eventFilter(watched, event);
}

// ---- Shape previews ---------------------------------------------------------------------

void LayerPropertyPanel::cbbShapeDrawItem(QPainter& painter, int Index, const QRect& Rect, QStyle::State State) const
{
    QColor fill(Qt::black);
    const DesignLayer& current = m_doc.image().layer(m_doc.currentIndex());
    if (current.Kind() == ielkShape && current.FillColor != kLayerColorNone)
        fill = QColor::fromRgb(layerColorToRgb(current.FillColor));

    const bool selected = State & QStyle::State_Selected;
    const QPalette& pal = cbbShape->palette();
    painter.fillRect(Rect, selected ? pal.highlight() : pal.base());
    const int side = std::min(Rect.width() - 6, Rect.height() - 6);
    if (side <= 0)
        return;
    const QRectF box(Rect.left() + 3, Rect.top() + (Rect.height() - side) / 2, side, side);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = ShapeCatalogue::shapePath(Index, box);
    painter.fillPath(path, fill);
    // A thin outline keeps a white shape visible on the white list.
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    painter.drawPath(path);

    const QRect textRect(int(box.right()) + 8, Rect.top(), Rect.right() - int(box.right()) - 8, Rect.height());
    QColor ink = selected ? pal.highlightedText().color() : pal.text().color();
    if (!(State & QStyle::State_Enabled))
        ink = Qt::gray;
    painter.setPen(ink);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, ShapeCatalogue::shapeName(Index));
}
