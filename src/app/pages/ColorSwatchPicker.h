#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QToolButton;

/// A colour picker that offers exactly the badge's palette: one swatch per
/// colour in index order, one of them selected. Each swatch tells its colour
/// in its hint and accessible name, filled from a pattern with %HTML%,
/// %RGB_R%, %RGB_G% and %RGB_B%.
class ColorSwatchPicker : public QWidget {
    Q_OBJECT
public:
    explicit ColorSwatchPicker(QWidget* parent = nullptr);

    /// The hint pattern, already in the user's language.
    void setHintPattern(const QString& pattern);
    /// The colours offered (`Palette`); the selection is kept when the colour is
    /// still offered, otherwise nothing is selected.
    void setColors(const std::vector<QRgb>& colors);
    const std::vector<QRgb>& colors() const { return m_colors; }

    /// The selected colour (`SelectedColor`); none before a choice.
    std::optional<QRgb> selectedColor() const;
    /// Selects a colour; one not in the palette is shown as a choice of its own
    /// after the palette's swatches, so a layer's colour is never misreported.
    void setSelectedColor(QRgb color);

    /// The pattern with its placeholders filled for a colour, e.g.
    /// "#FF0000 (R: 255, G: 0, B: 0)".
    static QString hintFor(const QString& pattern, QRgb color);

signals:
    /// The selection changed (`OnSelectedColorChange`), by the user or by code.
    void selectedColorChanged(QRgb color);

private:
    void rebuild();
    QToolButton* makeSwatch(QRgb color, int index);

    QString m_pattern = QStringLiteral("%HTML% (R: %RGB_R%, G: %RGB_G%, B: %RGB_B%)");
    std::vector<QRgb> m_colors;
    std::optional<QRgb> m_extra; // a selected colour the palette does not hold
    std::optional<QRgb> m_selected;
    QGridLayout* m_grid;
    QButtonGroup* m_group;
};
