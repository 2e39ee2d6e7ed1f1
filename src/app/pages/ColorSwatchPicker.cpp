/*
 * Keeps a palette, an optional extra colour and the selection, and turns them into a grid of
 * checkable swatch buttons in one exclusive button group. Each button's id is its place: ids below
 * the palette's size are palette colours, and the one after them is the extra colour. A selection
 * made by code goes through setSelectedColor, and one made by a click goes through the group's
 * idClicked; both emit selectedColorChanged only on a real change. Colours are stored fully
 * opaque, so two colours with the same RGB compare equal whatever alpha the caller passed.
 */
#include "app/pages/ColorSwatchPicker.h"

#include <QButtonGroup>
#include <algorithm>
#include <QColor>
#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {
// The swatch face is 18 pixels square; the button is 6 pixels larger, leaving room for the 3-pixel
// frame on each side.
constexpr int kSwatch = 18;
// Eight swatches per grid row.
constexpr int kColumns = 8;
} // namespace

ColorSwatchPicker::ColorSwatchPicker(QWidget* parent)
    : QWidget(parent), m_grid(new QGridLayout(this)), m_group(new QButtonGroup(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(2);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // An id past the palette can only be the extra swatch.
        const QRgb color = id < int(m_colors.size()) ? m_colors[std::size_t(id)] : m_extra.value_or(0);
        if (m_selected == color)
            return;
        m_selected = color;
        emit selectedColorChanged(color);
    });
}

QString ColorSwatchPicker::hintFor(const QString& pattern, QRgb color)
{
    QString text = pattern;
    text.replace(QStringLiteral("%HTML%"), QColor(color).name(QColor::HexRgb).toUpper());
    text.replace(QStringLiteral("%RGB_R%"), QString::number(qRed(color)));
    text.replace(QStringLiteral("%RGB_G%"), QString::number(qGreen(color)));
    text.replace(QStringLiteral("%RGB_B%"), QString::number(qBlue(color)));
    return text;
}

void ColorSwatchPicker::setHintPattern(const QString& pattern)
{
    m_pattern = pattern;
    rebuild();
}

void ColorSwatchPicker::setColors(const std::vector<QRgb>& colors)
{
    m_colors.clear();
    for (QRgb c : colors)
        m_colors.push_back(qRgb(qRed(c), qGreen(c), qBlue(c)));
    // The extra colour belonged to the old palette; a selection that survives is always one of the
    // new palette's colours.
    m_extra.reset();
    // Dropping the selection here emits no signal.
    if (m_selected && std::find(m_colors.begin(), m_colors.end(), *m_selected) == m_colors.end())
        m_selected.reset();
    rebuild();
}

std::optional<QRgb> ColorSwatchPicker::selectedColor() const
{
    return m_selected;
}

void ColorSwatchPicker::setSelectedColor(QRgb color)
{
    color = qRgb(qRed(color), qGreen(color), qBlue(color));
    const bool inPalette = std::find(m_colors.begin(), m_colors.end(), color) != m_colors.end();
    const std::optional<QRgb> extra = inPalette ? std::nullopt : std::optional<QRgb>(color);
    const bool changed = m_selected != color;
    m_selected = color;
    // The extra swatch appears, disappears or changes colour only through a rebuild; otherwise the
    // existing buttons are just checked or unchecked in place.
    if (extra != m_extra) {
        m_extra = extra;
        rebuild();
    } else {
        for (QAbstractButton* b : m_group->buttons()) {
            const int id = m_group->id(b);
            const QRgb c = id < int(m_colors.size()) ? m_colors[std::size_t(id)] : m_extra.value_or(0);
            b->setChecked(c == color);
        }
    }
    if (changed)
        emit selectedColorChanged(color);
}

QToolButton* ColorSwatchPicker::makeSwatch(QRgb color, int index)
{
    auto* b = new QToolButton(this);
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setFixedSize(kSwatch + 6, kSwatch + 6);
    // The chosen colour stands out by a thick frame in the highlight colour.
    b->setStyleSheet(QStringLiteral("QToolButton { border: 3px solid transparent; padding: 0; background: transparent; }"
                                    "QToolButton:checked { border: 3px solid palette(highlight); }"
                                    "QToolButton:focus { border: 3px dotted palette(dark); }"
                                    "QToolButton:checked:focus { border: 3px solid palette(highlight); }"));
    QPixmap face(kSwatch, kSwatch);
    face.fill(QColor(color));
    {
        QPainter p(&face);
        p.setPen(QColor(128, 128, 128));
        p.drawRect(0, 0, kSwatch - 1, kSwatch - 1);
    }
    b->setIcon(QIcon(face));
    b->setIconSize(face.size());
    const QString hint = hintFor(m_pattern, color);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setObjectName(QStringLiteral("swatch%1").arg(index));
    b->setChecked(m_selected == color);
    m_group->addButton(b, index);
    return b;
}

void ColorSwatchPicker::rebuild()
{
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    int i = 0;
    for (; i < int(m_colors.size()); ++i)
        m_grid->addWidget(makeSwatch(m_colors[std::size_t(i)], i), i / kColumns, i % kColumns);
    // The extra swatch takes the next place: after 16 palette colours it starts row 2 at column 0.
    if (m_extra)
        m_grid->addWidget(makeSwatch(*m_extra, i), i / kColumns, i % kColumns);
}
