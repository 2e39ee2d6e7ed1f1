#pragma once

#include "designer/LayerTypes.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

class ColorSwatchPicker;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class DesignLayer;

/// The up-down arrows beside a numeric field. The field's text is the value;
/// the arrows and the Up/Down keys step it inside the range. A field holding
/// no number reads as the last value it held.
class PanelUpDown : public QWidget {
    Q_OBJECT
public:
    PanelUpDown(QLineEdit* field, int minimum, int maximum, int start, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    /// The field's number kept inside the range; the last good value when the
    /// field holds none (empty while being typed).
    int position() const;
    /// Shows a value. A field that already reads as that value is left alone,
    /// so a refresh never disturbs what is being typed; an empty field being
    /// typed into is also left for its own exit rule.
    void setPosition(int value);
    void step(int delta);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remember();

    QLineEdit* m_field;
    int m_min;
    int m_max;
    int m_last;
    QToolButton* m_up;
    QToolButton* m_down;
};

/// Keeps a numeric field to digits: a typed printable character other than a
/// digit is dropped (control keys, arrows and Backspace keep working; the
/// field's validator keeps pasted text to digits).
class NumericKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit NumericKeyFilter(QLineEdit* field);
    /// Digits and Backspace (8) pass, any other character does not.
    static bool passes(QChar key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// The border and fill group of a text or a shape page.
struct StyleGroup {
    QGroupBox* group = nullptr;
    QCheckBox* border = nullptr;
    ColorSwatchPicker* borderColor = nullptr;
    QLabel* widthLabel = nullptr;
    QLineEdit* width = nullptr;
    PanelUpDown* widthArrows = nullptr;
    QCheckBox* fill = nullptr;
    ColorSwatchPicker* fillColor = nullptr;

    /// Builds the group on a page; `kind` ("Text", "Shape") is part of every
    /// control's object name.
    static StyleGroup build(QWidget* page, const QString& kind);
    /// Shows a layer's border and fill: a border shows only with a colour and
    /// a width above 0; when off, the controls offer black, width 1 and the
    /// given fill colour.
    void show(const DesignLayer& layer, LayerColor fillOff) const;
    /// Writes the border and fill controls into a layer.
    void write(DesignLayer& layer) const;
    /// Border colour and width follow the border check; fill colour the fill check.
    void updateEnables() const;
};

/// Small helpers shared by the pages.
namespace PanelControls {
inline constexpr int kBorderWidthMax = 100;
inline constexpr LayerColor kBlack = 0x000000;
inline constexpr LayerColor kWhite = 0xFFFFFF;
inline constexpr LayerColor kRed = 0x0000FF; // 0x00BBGGRR

/// Names a control for the window's texts and tests.
template <typename T>
T* named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
/// The digits of a numeric field as a number; empty gives none, digits
/// beyond the int range read as very large.
std::optional<long long> parseDigits(const QString& text);
/// Shows a colour; only a real change touches the picker.
void setPickerColor(ColorSwatchPicker* picker, LayerColor color);
LayerColor pickerColor(const ColorSwatchPicker* picker, LayerColor fallback);
void setChecked(QAbstractButton* b, bool on);
void setIndex(QComboBox* c, int index);
/// How long typing in a number field pauses before the value is taken.
inline constexpr int kNumberPauseMs = 700;
/// Takes a number field's value as one change: typed digits when Enter is
/// pressed, the field is left or typing pauses (kNumberPauseMs), so "20" does
/// not pass through 2; a value set by the program (the arrows) at once.
/// `commit` runs in `context`.
void commitNumberField(QLineEdit* field, QObject* context, const std::function<void()>& commit);
/// Drops a typed value still waiting for its pause (the caller takes it itself).
void cancelNumberPause(QLineEdit* field);
/// A numeric field with its arrows, in one row.
QHBoxLayout* fieldWithArrows(QLineEdit* field, PanelUpDown* updown);
/// A check box's own state (the pages are off until the first design exists).
bool checkedAndAllowed(const QCheckBox* b);
} // namespace PanelControls
