/*
 * Builds the shape page: a combo box of catalogue shapes drawn as previews, above the shared
 * border and fill group. showLayer copies a shape layer into the controls and writeLayer copies
 * them back. Colour and shape changes signal edited, the width does so through commitNumberField,
 * and the border and fill checks signal styleEdited. Previews come from drawShapeItem, which fills
 * each shape with the current layer's fill colour, so the box is repainted whenever a layer is
 * shown.
 */
#include "app/pages/ShapePage.h"

#include "i18n/StringTable.h"

#include "app/pages/ColorSwatchPicker.h"
#include "app/pages/ShapeItemDelegate.h"
#include "designer/DesignDocument.h"
#include "designer/ShapeCatalogue.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QToolButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

using namespace PanelControls;

QString ShapePage::shapeName(const StringTable& strings, int shape)
{
    // Any number outside 0..kShapeCount-1 gives an empty string instead of a key with no text.
    if (shape < 0 || shape >= ShapeCatalogue::kShapeCount)
        return {};
    // The key is the prefix plus the number, e.g. strShapeName3 for shape 3.
    return strings.text(QStringLiteral("strShapeName%1").arg(shape));
}

void ShapePage::fillLists()
{
    // Items are renamed in place instead of rebuilt, so a language change keeps the current index.
    for (int i = 0; i < cbbShape->count(); ++i) {
        cbbShape->setItemText(i, shapeName(m_strings, i));
        // The accessible text is set again so it reads in the new language too.
        cbbShape->setItemData(i, cbbShape->itemText(i), Qt::AccessibleTextRole);
    }
}

ShapePage::ShapePage(const DesignDocument& doc, const StringTable& strings, QWidget* parent)
    : LayerPage(strings, "tsShape", parent), m_doc(doc)
{
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    lblShape = named(new QLabel(this), "lblShape");
    cbbShape = named(new ShapeComboBox(
                         [this](QPainter& p, int index, const QRect& rect, QStyle::State state) {
                             drawShapeItem(p, index, rect, state);
                         },
                         this),
                     "cbbShape");
    lblShape->setBuddy(cbbShape);
    // The items' texts are the names: the box and its list are read out by them.
    for (int i = 0; i < ShapeCatalogue::kShapeCount; ++i) {
        cbbShape->addItem(shapeName(m_strings, i));
        cbbShape->setItemData(i, cbbShape->itemText(i), Qt::AccessibleTextRole);
    }
    cbbShape->setCurrentIndex(0);
    top->addWidget(lblShape);
    top->addWidget(cbbShape, 1);
    column->addLayout(top);

    m_style = StyleGroup::build(this, QStringLiteral("Shape"));
    column->addWidget(m_style.group);
    column->addStretch(1);

    new NumericKeyFilter(m_style.width);
    // Off until a layer with a border or fill is shown.
    for (QWidget* w : std::initializer_list<QWidget*>{m_style.borderColor, m_style.fillColor, m_style.widthLabel,
                                                      m_style.width, m_style.widthArrows})
        w->setEnabled(false);

    // Picking either colour or another shape counts as an edit at once.
    connect(m_style.borderColor, &ColorSwatchPicker::selectedColorChanged, this, &LayerPage::edited);
    connect(m_style.fillColor, &ColorSwatchPicker::selectedColorChanged, this, &LayerPage::edited);
    connect(cbbShape, &QComboBox::currentIndexChanged, this, &LayerPage::edited);
    // The width counts as one edit only when typing ends, so typing 20 does not pass through 2.
    commitNumberField(m_style.width, this, [this] { emit edited(); });
    // The checks go to styleEdited instead of edited.
    for (QCheckBox* b : {m_style.border, m_style.fill})
        connect(b, &QCheckBox::toggled, this, &LayerPage::styleEdited);
}

void ShapePage::showLayer(const DesignLayer& L, int)
{
    const bool shape = L.kind() == LayerKind::Shape;
    if (shape) {
        // When fill is off, the fill picker offers red.
        m_style.show(L, kRed);
        // A stored number outside the catalogue shows as the nearest shape: 99 shows the last one
        // and -2 the first.
        setIndex(cbbShape, std::clamp(L.shape, 0, ShapeCatalogue::kShapeCount - 1));
    }
    // For a layer of another kind the style group is left as it was and only the shape list and
    // its label are disabled.
    cbbShape->setEnabled(shape);
    lblShape->setEnabled(shape);
    cbbShape->update(); // the previews use the current layer's fill
}

std::optional<QString> ShapePage::writeLayer(DesignLayer& l, int)
{
    m_style.write(l);
    // With no current item (-1) the layer keeps its stored shape.
    if (cbbShape->currentIndex() >= 0)
        l.shape = cbbShape->currentIndex();
    // Always returns no text; nothing on this page produces one.
    return std::nullopt;
}

QList<QObject*> ShapePage::valueControls() const
{
    // The same six controls, in the same order, as tabStops; the label and the width arrows are in
    // neither.
    return {cbbShape, m_style.border, m_style.borderColor, m_style.width, m_style.fill, m_style.fillColor};
}

QList<QWidget*> ShapePage::tabStops() const
{
    return {cbbShape, m_style.border, m_style.borderColor, m_style.width, m_style.fill, m_style.fillColor};
}

void ShapePage::setAccessibleNames()
{
    // Each control paired with the string key of its accessible name.
    const std::pair<QWidget*, const char16_t*> held[] = {
        {cbbShape, u"strAccShapeList"},
        {m_style.borderColor, u"strAccShapeBorderColor"},
        {m_style.width, u"strAccShapeBorderWidth"},
        {m_style.fillColor, u"strAccShapeFillColor"},
    };
    for (const auto& [w, key] : held)
        w->setAccessibleName(text(key));
    PanelUpDown* u = m_style.widthArrows;
    // The arrows take the width field's name, so this must follow the loop that names the field.
    u->setAccessibleName(u->field()->accessibleName());
    u->upButton()->setAccessibleName(text(u"strAccStepUp"));
    u->downButton()->setAccessibleName(text(u"strAccStepDown"));
}

void ShapePage::setPalette(const std::vector<QRgb>& palette)
{
    // The border and fill pickers share one palette.
    for (ColorSwatchPicker* p : {m_style.borderColor, m_style.fillColor})
        p->setColors(palette);
}

void ShapePage::drawShapeItem(QPainter& painter, int index, const QRect& rect, QStyle::State state) const
{
    // Previews are black unless the current layer is a shape with a fill colour.
    QColor fill(Qt::black);
    const DesignLayer& current = m_doc.image().layer(m_doc.currentIndex());
    if (current.kind() == LayerKind::Shape && current.fillColor != kLayerColorNone)
        fill = QColor::fromRgb(layerColorToRgb(current.fillColor));

    const bool selected = state & QStyle::State_Selected;
    const QPalette& pal = cbbShape->palette();
    painter.fillRect(rect, selected ? pal.highlight() : pal.base());
    // Leaves 3 pixels on each side: a row 200 wide and 40 high gives min(194, 34) = 34.
    const int side = std::min(rect.width() - 6, rect.height() - 6);
    // A rectangle too small for any square shows only the background.
    if (side <= 0)
        return;
    // The square sits 3 pixels from the left and is centred vertically: top 0, height 40 and side
    // 34 give a top of 3.
    const QRectF box(rect.left() + 3, rect.top() + (rect.height() - side) / 2, side, side);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = ShapeCatalogue::shapePath(index, box);
    painter.fillPath(path, fill);
    // A thin outline keeps a white shape visible on the white list.
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    painter.drawPath(path);

    // The name starts 8 pixels right of the square and runs to the row's right edge.
    const QRect textRect(int(box.right()) + 8, rect.top(), rect.right() - int(box.right()) - 8, rect.height());
    QColor ink = selected ? pal.highlightedText().color() : pal.text().color();
    // A disabled row draws grey text whatever the palette says.
    if (!(state & QStyle::State_Enabled))
        ink = Qt::gray;
    painter.setPen(ink);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shapeName(m_strings, index));
}
