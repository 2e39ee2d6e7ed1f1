#include "app/LayerPropertyPanel.h"

#include "app/CaptionSetter.h"
#include "app/pages/ColorSwatchPicker.h"
#include "app/pages/BackgroundPage.h"
#include "app/pages/BarcodePage.h"
#include "app/pages/ImagePage.h"
#include "app/pages/PanelControls.h"
#include "app/pages/ShapePage.h"
#include "app/pages/TextPage.h"
#include "designer/DesignDocument.h"
#include "designer/FontChoice.h"
#include "designer/LayerRenderer.h"
#include "designer/LayerArrange.h"
#include "designer/LayeredImage.h"
#include "i18n/CaptionTables.h"
#include "i18n/StringTable.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
enum Page { PageGeneral = 0, PageText = 1, PageShape = 2, PageBarcode = 3, PageImage = 4 };
} // namespace

LayerPropertyPanel::LayerPropertyPanel(DesignDocument& doc, BarcodeGenerator& barcode, const StringTable& strings,
                                       QWidget* parent)
    : QWidget(parent), m_doc(doc), m_strings(strings)
{
    setObjectName(QStringLiteral("pnlLayerProperties"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The current layer and its box, above the pages.
    auto* info = new QWidget(this);
    info->setObjectName(QStringLiteral("pnlLayerInfo"));
    info->setFixedHeight(64);
    m_lblSelectedLayer = new QLabel(info);
    m_lblSelectedLayer->setObjectName(QStringLiteral("lblSelectedLayer"));
    QFont bold = m_lblSelectedLayer->font();
    bold.setBold(true);
    bold.setPointSize(10);
    m_lblSelectedLayer->setFont(bold);
    m_lblSelectedLayer->setGeometry(4, 8, 241, 16);
    m_lblRectangle = new QLabel(info);
    m_lblRectangle->setObjectName(QStringLiteral("lblRectangle"));
    m_lblRectangle->setGeometry(10, 30, 230, 34);
    m_lblRectangle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblRectangle->setWordWrap(true);
    column->addWidget(info);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pgcLayerStyle"));
    // Five tabs in the narrow format panel: tight tabs so that all show at once.
    m_tabs->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 3px; border: 1px solid palette(mid); border-bottom: none;"
        " background: palette(button); }"
        "QTabBar::tab:selected { background: palette(window); font-weight: bold;"
        " border-top: 3px solid palette(highlight); }"
        "QTabBar::tab:disabled { color: palette(mid); }"));
    // The current layer's box as number fields, for exact placement.
    m_geometry = new QWidget(this);
    m_geometry->setObjectName(QStringLiteral("pnlLayerGeometry"));
    auto* boxRow = new QHBoxLayout(m_geometry);
    boxRow->setContentsMargins(4, 2, 4, 2);
    boxRow->setSpacing(3);
    auto addField = [this, boxRow](const char* name, int minimum) {
        auto* label = new QLabel(m_geometry);
        label->setObjectName(QStringLiteral("lbl") + QLatin1String(name + 3));
        auto* field = new QSpinBox(m_geometry);
        field->setObjectName(QLatin1String(name));
        field->setRange(minimum, 9999);
        field->setKeyboardTracking(false); // Enter, leaving or the arrows take the value
        field->setButtonSymbols(QAbstractSpinBox::NoButtons);
        field->setAlignment(Qt::AlignRight);
        field->setMinimumWidth(38);
        label->setBuddy(field);
        boxRow->addWidget(label);
        boxRow->addWidget(field, 1);
        connect(field, &QSpinBox::valueChanged, this, &LayerPropertyPanel::geometryFieldChanged);
        return field;
    };
    m_x = addField("spnLayerX", -9999);
    m_y = addField("spnLayerY", -9999);
    m_w = addField("spnLayerW", 1);
    m_h = addField("spnLayerH", 1);
    if (QWidget* header = m_lblRectangle ? m_lblRectangle->parentWidget() : nullptr) {
        // Where the window's header showed the box as text.
        m_geometry->setParent(header);
        m_geometry->setGeometry(m_lblRectangle->geometry().adjusted(-6, 0, 4, 0));
        m_lblRectangle->hide();
    } else {
        column->addWidget(m_geometry);
    }
    column->addWidget(m_tabs);
    m_general = new BackgroundPage(m_doc, m_strings, m_tabs);
    m_text = new TextPage(m_strings, m_tabs);
    m_shape = new ShapePage(m_doc, m_strings, m_tabs);
    m_barcode = new BarcodePage(barcode, m_strings, m_tabs);
    m_image = new ImagePage(m_strings, m_tabs);
    m_pages = {m_general, m_text, m_shape, m_barcode, m_image};
    for (LayerPage* page : m_pages) {
        m_tabs->addTab(page, QString());
        connect(page, &LayerPage::edited, this, &LayerPropertyPanel::LayerControlChange);
        connect(page, &LayerPage::styleEdited, this, &LayerPropertyPanel::StyleControlChange);
    }
    connect(m_text, &TextPage::textEdited, this, &LayerPropertyPanel::textControlChange);
    // Ctrl+Z in the Text field undoes the typing; the panel follows the undo.
    connect(m_text, &TextPage::undoRequested, this, [this] { m_doc.undoStack().undo(); });
    connect(m_text, &TextPage::redoRequested, this, [this] { m_doc.undoStack().redo(); });
    connect(m_image, &ImagePage::colorAdjustRequested, this, &LayerPropertyPanel::colorAdjustRequested);
    for (ColorSwatchPicker* p : findChildren<ColorSwatchPicker*>())
        p->setHintPattern(text(u"strSwatchHint"));
    m_tabs->setEnabled(false); // until the first design exists

    // The panel follows the document itself; follow() shows the layer again
    // only when what it shows changed, however many signals one edit sends.
    connect(&m_doc, &DesignDocument::selectionChanged, this, &LayerPropertyPanel::follow);
    connect(&m_doc, &DesignDocument::backgroundChanged, this, &LayerPropertyPanel::follow);
    connect(&m_doc, &DesignDocument::orderChanged, this, &LayerPropertyPanel::follow);
    connect(&m_doc, &DesignDocument::layerChanged, this, &LayerPropertyPanel::follow);
    connect(&m_doc.undoStack(), &QUndoStack::indexChanged, this, &LayerPropertyPanel::follow);
    connect(&m_doc, &DesignDocument::documentChanged, this, [this] {
        m_tabs->setEnabled(m_doc.hasDesign());
        if (!m_doc.hasDesign())
            return;
        setPalette(m_doc.badgeType().palette);
        showCurrentLayer();
    });
    // While a layer is dragged only its box is shown; the drag's end is an edit.
    connect(&m_doc, &DesignDocument::layerEvent, this, [this](int index, LayerEvent event) {
        if (event == LayerEvent::Moving || event == LayerEvent::Resizing || event == LayerEvent::Creating)
            showRectangle(index);
    });
    fillLists();
    orderTabs();
    setAccessibleNames();
}

LayerPropertyPanel::~LayerPropertyPanel() = default;

QString LayerPropertyPanel::roleName(const StringTable& strings, LayerRole role)
{
    switch (role) {
    case LayerRole::Background: return strings.text(u"strLayerBackground");
    case LayerRole::Picture: return strings.text(u"strLayerPicture");
    case LayerRole::Photo: return strings.text(u"strLayerPhoto");
    case LayerRole::Barcode: return strings.text(u"strBarcode");
    case LayerRole::Text: return strings.text(u"strKindText");
    case LayerRole::Shape: return strings.text(u"strKindShape");
    case LayerRole::Line: return strings.text(u"strLayerLine");
    case LayerRole::Polyline: return strings.text(u"strLayerPolyline");
    }
    return {};
}

QString LayerPropertyPanel::headerText(const DesignDocument& doc, const StringTable& strings)
{
    if (!doc.hasDesign())
        return {};
    const std::size_t selected = doc.selectedIndexes().size();
    if (selected > 1)
        return strings.format(u"strSelectedLayersHeader", {QString::number(selected)});
    const int index = doc.currentIndex();
    return strings.format(u"strSelectedLayerHeader",
                          {QString::number(index), roleName(strings, layerRole(doc.image().layer(index), index))});
}

QString LayerPropertyPanel::rectangleText(const DesignDocument& doc, const StringTable& strings, int index)
{
    // The box the design shows: an auto-sized text is as large as its text.
    const QRect box = doc.layerBounds(index);
    return strings.format(u"strLayerRectangle", {QString::number(box.x()), QString::number(box.y()),
                                                 QString::number(box.width()), QString::number(box.height())});
}

QString LayerPropertyPanel::text(const char16_t* key) const
{
    return m_strings.text(QStringView(key));
}

std::vector<QSignalBlocker> LayerPropertyPanel::blockValueSignals() const
{
    std::vector<QSignalBlocker> blockers;
    for (const LayerPage* page : m_pages) {
        for (QObject* control : page->valueControls())
            blockers.emplace_back(control);
    }
    return blockers;
}

// ---- Lists, palette, captions ---------------------------------------------------------

void LayerPropertyPanel::fillLists()
{
    const auto blocked = blockValueSignals();
    for (LayerPage* page : m_pages)
        page->fillLists();
    m_tabs->setCurrentIndex(PageGeneral);
}

void LayerPropertyPanel::setPalette(const std::vector<QRgb>& palette)
{
    for (LayerPage* page : m_pages)
        page->setPalette(palette);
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
    for (const LayerPage* page : m_pages) {
        for (QWidget* w : page->tabStops())
            add(w);
    }
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void LayerPropertyPanel::applyCaptions()
{
    {
        const auto blocked = blockValueSignals();
        applyCaptionTable(mainWindowCaptionTable(), m_strings,
                          [this](const CaptionRow& row, const QStringList& texts) { setCaptionOn(this, row, texts); });
    }
    setAccessibleNames();
}

void LayerPropertyPanel::setAccessibleNames()
{
    nameControlsByCaption(this);
    exposeCurrentText(m_lblSelectedLayer, text(u"strAccSelectedLayer"));
    exposeCurrentText(m_lblRectangle, text(u"strAccLayerRect"));
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->widget(i)->setAccessibleName(m_tabs->tabText(i));
    m_tabs->setAccessibleName(text(u"strAccLayerProperties"));
    const std::pair<QSpinBox*, const char16_t*> fields[] = {
        {m_x, u"strAccLayerX"}, {m_y, u"strAccLayerY"}, {m_w, u"strAccLayerW"}, {m_h, u"strAccLayerH"}};
    const char16_t* captions[] = {u"strLayerXCaption", u"strLayerYCaption", u"strLayerWCaption", u"strLayerHCaption"};
    int i = 0;
    for (const auto& [field, key] : fields) {
        field->setAccessibleName(text(key));
        if (auto* inner = field->findChild<QLineEdit*>())
            inner->setAccessibleName(field->accessibleName());
        if (auto* label = m_geometry->findChild<QLabel*>(QStringLiteral("lbl") + field->objectName().mid(3))) {
            label->setText(text(captions[i]));
            label->setAccessibleName(label->text());
        }
        ++i;
    }
    for (LayerPage* page : m_pages)
        page->setAccessibleNames();
}

// ---- Showing the current layer -------------------------------------------------------

void LayerPropertyPanel::follow()
{
    if (!m_doc.hasDesign())
        return;
    const int index = m_doc.currentIndex();
    if (m_doc.geometryEditActive()) {
        showRectangle(index);
        return;
    }
    if (m_shown && *m_shown == shownNow())
        return;
    showCurrentLayer();
}

LayerPropertyPanel::Shown LayerPropertyPanel::shownNow() const
{
    const int index = m_doc.currentIndex();
    // The header counts the chosen layers only where there are several.
    const std::size_t selected = m_doc.selectedIndexes().size();
    Shown now{m_doc.layerId(index), index, m_doc.image().layer(index), m_doc.image().background,
              selected > 1 ? selected : 0};
    now.value.selected = false; // shown on the design, not on the pages
    return now;
}

void LayerPropertyPanel::showRectangle(int index)
{
    if (index < 0 || index >= m_doc.image().layerCount())
        return;
    // Labels whose text changes are read out by that text.
    m_lblRectangle->setText(rectangleText(m_doc, m_strings, index));
    m_lblRectangle->setAccessibleName(m_lblRectangle->text());
    // The number fields over the label follow a drag too.
    showGeometry();
}

void LayerPropertyPanel::showCurrentLayer()
{
    const auto blocked = blockValueSignals();
    const int index = m_doc.currentIndex();
    // Labels whose text changes are read out by that text.
    if (m_lblSelectedLayer) {
        m_lblSelectedLayer->setText(headerText(m_doc, m_strings));
        m_lblSelectedLayer->setAccessibleName(m_lblSelectedLayer->text());
    }
    // The number fields show the box; the label keeps its text for the log and
    // the window's own use, hidden under them.
    if (m_lblRectangle) {
        m_lblRectangle->setText(m_doc.hasDesign() ? rectangleText(m_doc, m_strings, index) : QString());
        m_lblRectangle->setAccessibleName(m_lblRectangle->text());
    }
    showGeometry();
    if (!m_doc.hasDesign())
        return; // nothing to show before the first design

    const DesignLayer L = m_doc.image().layer(index);
    m_lastShownKind = L.kind();
    m_shown = shownNow();
    ++m_refreshes;

    if (m_doc.layerId(index) != m_refusalLayer) {
        m_barcode->showRefusal({});
        // A typed number still waiting for its pause belonged to the layer shown before.
        for (QLineEdit* field : findChildren<QLineEdit*>())
            PanelControls::cancelNumberPause(field);
    }
    m_refusalLayer = m_doc.layerId(index);
    for (LayerPage* page : m_pages)
        page->showLayer(L, index);
    warnOfMissingCharacters(L, index);

    // Only the page of the layer's role takes input: a page of another kind
    // would write its values into a layer it does not describe.
    int page = -1;
    switch (layerRole(L, index)) {
    case LayerRole::Background: page = PageGeneral; break;
    case LayerRole::Barcode: page = PageBarcode; break;
    case LayerRole::Picture:
    case LayerRole::Photo: page = PageImage; break;
    case LayerRole::Shape: page = PageShape; break;
    case LayerRole::Text: page = PageText; break;
    case LayerRole::Line:
    case LayerRole::Polyline: break;
    }
    if (page >= 0) {
        m_tabs->setTabEnabled(page, true);
        m_tabs->setCurrentIndex(page);
    }
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (i != page)
            m_tabs->setTabEnabled(i, false);
    }

    updateStyleEnables();
    orderTabs(); // a colour outside the palette rebuilds a picker's swatches
    emit layerShown(index);
}

void LayerPropertyPanel::showGeometry()
{
    const int index = m_doc.currentIndex();
    const bool shown = m_doc.hasDesign() && index > 0 && index < m_doc.image().layerCount();
    const QRect box = shown ? m_doc.layerBounds(index) : QRect();
    const bool resizable = shown && m_doc.canResize(index);
    const std::pair<QSpinBox*, int> fields[] = {{m_x, box.x()}, {m_y, box.y()}, {m_w, box.width()}, {m_h, box.height()}};
    for (const auto& [field, value] : fields) {
        const QSignalBlocker block(field);
        // Empty (not 0) where there is no layer to place: the background is the badge.
        field->setSpecialValueText(shown ? QString() : QStringLiteral(" "));
        field->setValue(shown ? value : field->minimum());
        field->setEnabled(shown && (field == m_x || field == m_y || resizable));
    }
    m_geometry->setEnabled(shown);
}

void LayerPropertyPanel::geometryFieldChanged()
{
    if (!canWrite())
        return;
    const int index = m_doc.currentIndex();
    if (index <= 0)
        return;
    QRect box = m_doc.image().layer(index).rect();
    box.moveTo(m_x->value(), m_y->value());
    if (m_doc.canResize(index))
        box.setSize(QSize(m_w->value(), m_h->value()));
    m_doc.setBoxes({{index, box}}, text(u"strUndoLayerBox"));
    showGeometry();
}

void LayerPropertyPanel::warnOfMissingCharacters(const DesignLayer& L, int index)
{
    auto* main = qobject_cast<QMainWindow*>(window());
    if (!main)
        return;
    QString warning;
    if (L.kind() == LayerKind::Text && !L.text.isEmpty()) {
        const QString missing = FontChoice::missingCharacters(LayerRenderer::layerQFont(L), L.text);
        if (!missing.isEmpty())
            warning = m_strings.format(u"strFontMissingGlyphs", {L.font.name, missing, QString::number(index)});
    }
    if (!warning.isEmpty())
        main->statusBar()->showMessage(warning);
    else if (!m_glyphWarning.isEmpty() && main->statusBar()->currentMessage() == m_glyphWarning)
        main->statusBar()->clearMessage();
    m_glyphWarning = warning;
}

void LayerPropertyPanel::updateStyleEnables()
{
    for (LayerPage* page : m_pages)
        page->updateEnables();
}

// ---- Writing the controls into the layer --------------------------------------------

bool LayerPropertyPanel::canWrite() const
{
    return m_doc.hasDesign() && !m_doc.isFrozen();
}

LayerPage* LayerPropertyPanel::pageFor(const DesignLayer& l) const
{
    switch (l.kind()) {
    case LayerKind::Text: return m_text;
    case LayerKind::Shape: return m_shape;
    case LayerKind::Image: return l.isBarcode() ? static_cast<LayerPage*>(m_barcode) : m_image;
    case LayerKind::Line:
    case LayerKind::Polyline: break;
    }
    return nullptr;
}

std::optional<QString> LayerPropertyPanel::writeControls(DesignLayer& l, int index)
{
    l.visible = true;
    l.selectable = true;
    if (LayerPage* page = pageFor(l))
        return page->writeLayer(l, index);
    return std::nullopt;
}

bool LayerPropertyPanel::ApplyLayerPanel()
{
    if (!canWrite())
        return true;
    const int index = m_doc.currentIndex();
    const QString undoText = text(u"strUndoLayerProperties");
    if (index == 0) {
        // The background layer itself is locked: its page sets the view's colour.
        if (const std::optional<QRgb> c = m_general->chosenColor())
            m_doc.setBackgroundColor(rgbToLayerColor(*c), undoText);
        return true;
    }
    DesignLayer l = m_doc.image().layer(index);
    const DesignLayer before = l;
    const bool isBarcode = l.isBarcode();
    const std::optional<QString> rejected = writeControls(l, index);
    const LayerId id = m_doc.layerId(index);
    // A page may name the step after the control that changed and join a
    // slider's burst of moves into one step.
    const LayerPage* page = pageFor(l);
    const QString pageText = page ? page->undoText() : QString();
    const QString stepText = pageText.isEmpty() ? undoText : pageText;
    // A change of a shared setting reaches every selected layer of the same role, as one step.
    std::vector<std::pair<int, DesignLayer>> changes{{index, l}};
    for (int other : isBarcode ? std::vector<int>{} : m_doc.selectedIndexes()) {
        DesignLayer o = m_doc.image().layer(other);
        if (other != index && layerRole(o, other) == layerRole(before, index)) {
            LayerArrange::copyChangedSettings(before, l, o);
            changes.emplace_back(other, std::move(o));
        }
    }
    if (changes.size() > 1)
        m_doc.setLayers(changes, stepText);
    else
        m_doc.setLayer(index, l, stepText, page ? page->editStep() : LayerEditStep::Single);
    if (isBarcode) {
        // A QR code may be resized, a linear barcode keeps the library's size.
        const int at = m_doc.indexOf(id);
        const int style = m_barcode->styleIndex();
        if (at > 0 && style <= 0 && !m_doc.image().layer(at).selected)
            m_doc.selectLayer(at);
        else if (at > 0 && style > 0 && m_doc.image().layer(at).selected)
            emit layerDeselectRequested(at);
    }
    if (isBarcode) {
        // Shown beside the field: a message box would take the keyboard mid-typing.
        m_barcode->showRefusal(rejected.value_or(QString()));
        return !rejected;
    }
    if (rejected) {
        emit errorMessage(*rejected);
        return false;
    }
    return true;
}

NewLayer::Style LayerPropertyPanel::newLayerStyle()
{
    return [this](DesignLayer& layer) { applyPanelTo(layer); };
}

bool LayerPropertyPanel::applyPanelTo(DesignLayer& layer)
{
    if (layer.kind() != m_lastShownKind)
        return false;
    writeControls(layer, -1);
    return true;
}

// ---- Change events ----------------------------------------------------------------------

void LayerPropertyPanel::LayerControlChange()
{
    // A change the layer took was shown by follow(); one it did not take (the
    // same value, a refused one) is taken back by showing the layer again.
    const int shownBefore = m_refreshes;
    if (ApplyLayerPanel() && m_refreshes == shownBefore)
        showCurrentLayer();
}

void LayerPropertyPanel::StyleControlChange()
{
    if (!canWrite())
        return;
    updateStyleEnables();
    ApplyLayerPanel();
}

void LayerPropertyPanel::textControlChange()
{
    if (!canWrite())
        return;
    const int index = m_doc.currentIndex();
    if (index <= 0 || m_doc.image().layer(index).kind() != LayerKind::Text)
        return;
    const int shownBefore = m_refreshes;
    m_doc.setLayerText(index, m_text->typedText(), text(u"strUndoEditText"), m_text->typingBurst());
    if (m_refreshes == shownBefore)
        showCurrentLayer(); // nothing changed: the controls show the layer as it is
}
