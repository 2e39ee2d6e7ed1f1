/*
 * Draws a palette as a grid of kSide-square swatches whose column count follows the current width,
 * and answers tool-tip events with the hovered swatch's colour filled into the hint pattern.
 * columns() is shared by swatchRect, which paintEvent and the tool-tip lookup use, and by
 * heightForWidth, so the drawn grid and the reported height agree.
 */
#include "transfer/ui/PaletteSwatches.h"

#include <QColor>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

PaletteSwatches::PaletteSwatches(QWidget* parent) : QWidget(parent) {}

void PaletteSwatches::setColors(const BadgePalette& colors)
{
    m_colors = colors;
    setAccessibleDescription(paletteToHexText(m_colors));
    update();
}

QRect PaletteSwatches::swatchRect(int index) const
{
    const int n = int(m_colors.size());
    if (index < 0 || index >= n)
        return {};
    const int perRow = columns(width());
    // Example: at width 215 there are 8 columns; index 9 lands in column 1, row 1, at (24, 24),
    // shrunk by one pixel on each side to 22 by 22 at (25, 25).
    return QRect((index % perRow) * kSide, (index / perRow) * kSide, kSide, kSide).adjusted(1, 1, -1, -1);
}

int PaletteSwatches::columns(int width) const
{
    // At least one column, so a widget narrower than one swatch still lays out and nothing divides
    // by zero.
    return std::max(1, width / kSide);
}

int PaletteSwatches::heightForWidth(int width) const
{
    const int n = std::max(1, int(m_colors.size()));
    // Rounds the row count up, and an empty palette still takes one row; 16 colours at width 215
    // give 8 per row, 2 rows, 48 pixels.
    return (n + columns(width) - 1) / columns(width) * kSide;
}

QString PaletteSwatches::hintFor(QRgb colour, const QString& pattern)
{
    QString hint = pattern;
    hint.replace(QStringLiteral("%HTML%"), QColor(colour).name(QColor::HexRgb).toUpper());
    hint.replace(QStringLiteral("%RGB_R%"), QString::number(qRed(colour)));
    hint.replace(QStringLiteral("%RGB_G%"), QString::number(qGreen(colour)));
    hint.replace(QStringLiteral("%RGB_B%"), QString::number(qBlue(colour)));
    return hint;
}

void PaletteSwatches::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().dark().color());
    for (int i = 0; i < int(m_colors.size()); ++i) {
        const QRect r = swatchRect(i);
        painter.fillRect(r, QColor(m_colors[size_t(i)]));
        // The outline is drawn one pixel short on the right and bottom so the pen stays inside the
        // filled square.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

bool PaletteSwatches::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (int i = 0; i < int(m_colors.size()); ++i) {
            if (swatchRect(i).contains(help->pos())) {
                // Passing the swatch's rect lets the tip disappear once the pointer leaves that
                // swatch.
                QToolTip::showText(help->globalPos(), hintFor(m_colors[size_t(i)], m_pattern), this, swatchRect(i));
                return true;
            }
        }
        // Over a gap or past the last swatch any shown tip is hidden, and the event is taken as
        // handled.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}
