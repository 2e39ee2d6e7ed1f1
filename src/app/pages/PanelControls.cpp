/*
 * Provides the shared helpers and small controls of the property pages. These are setters that
 * touch a control only when its value differs, a delayed commit for typed numbers, a number field
 * with arrow buttons, a key filter for digits, and the border and fill group several pages use.
 * PanelUpDown keeps the field's last valid value, so the arrows and position() still work while
 * the field is empty or holds an out-of-range number. StyleGroup::build creates the group, show
 * fills it from a layer, write stores it back, and updateEnables follows the check boxes.
 */
#include "app/pages/PanelControls.h"

#include "app/pages/ColorSwatchPicker.h"
#include "designer/DesignLayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using namespace PanelControls;

namespace PanelControls {

std::optional<long long> parseDigits(const QString& text)
{
    // Empty text gives no number; any text toLongLong cannot read, such as a digit run past the
    // long long range, counts as the largest value, so a clamp makes it the maximum. Example:
    // "99999999999999999999" gives the long long maximum, clamped to 100 in a 0 to 100 field.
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
    // The fallback is used when the picker has no selection, for example after setColors dropped a
    // colour that is no longer offered.
    return c ? rgbToLayerColor(*c) : fallback;
}

void setChecked(QAbstractButton* b, bool on)
{
    // Setting only on a difference sends no toggled signal for a value already shown; setIndex
    // below follows the same rule.
    if (b->isChecked() != on)
        b->setChecked(on);
}

void setIndex(QComboBox* c, int index)
{
    if (c->currentIndex() != index)
        c->setCurrentIndex(index);
}

void commitNumberField(QLineEdit* field, QObject* context, const std::function<void()>& commit)
{
    // The timer is a child of the field, named so cancelNumberPause can find it, and it lives as
    // long as the field.
    auto* pause = new QTimer(field);
    pause->setObjectName(QStringLiteral("numberPause"));
    pause->setSingleShot(true);
    pause->setInterval(kNumberPauseMs);
    // The connections use context, so the commit no longer runs once context is destroyed.
    QObject::connect(pause, &QTimer::timeout, context, commit);
    QObject::connect(field, &QLineEdit::textChanged, context, [field, pause, commit] {
        // Typing sets the modified flag; setText (the arrows, a refresh) clears it.
        if (field->isModified()) {
            // Each key restarts the single-shot timer, so the commit runs kNumberPauseMs after the
            // last key.
            pause->start();
            return;
        }
        // Text set by code is committed at once, and any pending typed commit is dropped because
        // the new text replaces it.
        pause->stop();
        commit();
    });
    QObject::connect(field, &QLineEdit::editingFinished, context, [pause, commit] {
        // Enter or leaving the field commits only when a typed value is still waiting, so a value
        // that the timer or setText already took is not committed twice.
        if (!pause->isActive())
            return;
        pause->stop();
        commit();
    });
}

void cancelNumberPause(QLineEdit* field)
{
    // Only direct children are searched, where commitNumberField puts the timer; a field without a
    // timer is left alone.
    if (auto* pause = field->findChild<QTimer*>(QStringLiteral("numberPause"), Qt::FindDirectChildrenOnly))
        pause->stop();
}

QHBoxLayout* fieldWithArrows(QLineEdit* field, PanelUpDown* updown)
{
    auto* row = new QHBoxLayout;
    // With no spacing, the arrows sit against the field, and the stretch keeps both at the left of
    // the cell.
    row->setSpacing(0);
    field->setMaximumWidth(60);
    row->addWidget(field);
    row->addWidget(updown);
    row->addStretch(1);
    return row;
}

bool checkedAndAllowed(const QCheckBox* b)
{
    // WA_ForceDisabled is set only when the box itself was disabled, so a box greyed out because
    // its group is off still counts when checked.
    return !b->testAttribute(Qt::WA_ForceDisabled) && b->isChecked();
}

} // namespace PanelControls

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
    // Each button is 16 by 11 pixels, so the two stacked fit beside one field; auto-repeat steps
    // again while a button is held.
    for (QToolButton* b : {m_up, m_down}) {
        b->setFixedSize(16, 11);
        b->setFocusPolicy(Qt::NoFocus); // the field's Up/Down keys step it
        b->setAutoRepeat(true);
        column->addWidget(b);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    // This is connected before the setText below, so the start value is remembered, clamped to the
    // range.
    connect(m_field, &QLineEdit::textChanged, this, [this] { remember(); });
    m_field->installEventFilter(this);
    m_field->setText(QString::number(start));
}

void PanelUpDown::remember()
{
    // An empty field keeps the last value; unreadable text gives the maximum through parseDigits.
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
    // A field that already means this value is left as typed, for example "007" for 7, or "500"
    // for 100 when 100 is the maximum.
    if (shown && std::clamp<long long>(*shown, m_min, m_max) == value) {
        m_last = value;
        return;
    }
    if (!shown && m_field->hasFocus()) {
        m_last = value; // being typed: the field's exit rule fills it
        return;
    }
    m_field->setText(QString::number(value));
    m_last = value; // also when the panel blocks the field's signals while showing
}

void PanelUpDown::step(int delta)
{
    // Steps from the clamped shown value, or from the last value when the field is empty; at an
    // end the value stays, so 100 + 1 with maximum 100 is still 100.
    const int v = std::clamp(position() + delta, m_min, m_max);
    // The text is rewritten only when it differs, so a step that changes nothing sends no
    // textChanged, while "500" stepped up at maximum 100 becomes "100".
    if (parseDigits(m_field->text()) != v)
        m_field->setText(QString::number(v));
}

bool PanelUpDown::eventFilter(QObject* watched, QEvent* event)
{
    // A disabled control lets the keys through to the field.
    if (watched == m_field && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? 1 : -1);
            // Consuming the key keeps the field from handling Up or Down itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- NumericKeyFilter --------------------------------------------------------------

NumericKeyFilter::NumericKeyFilter(QLineEdit* field) : QObject(field)
{
    // The validator also holds back non-digit text that does not come from a key press, such as a
    // paste.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    field->installEventFilter(this);
}

bool NumericKeyFilter::passes(QChar key)
{
    // Backspace, character 8, passes along with the ten digits.
    return key == QChar(8) || (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
}

bool NumericKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // Only typed characters are filtered: keys without one (arrows, Delete)
        // and control characters such as Tab or a paste shortcut keep working.
        if (!typed.isEmpty() && typed.at(0).isPrint() && !passes(typed.at(0)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- StyleGroup --------------------------------------------------------------------

StyleGroup StyleGroup::build(QWidget* page, const QString& kind)
{
    // Object names join a prefix, the kind and a suffix: kind "Text" gives "grpTextStyle",
    // "chkTextBorder" and "edtTextBorderWidth".
    auto name = [&kind](auto* w, const char* before, const char* after) {
        w->setObjectName(QLatin1String(before) + kind + QLatin1String(after));
        return w;
    };
    StyleGroup g;
    g.group = name(new QGroupBox(page), "grp", "Style");
    g.border = name(new QCheckBox(g.group), "chk", "Border");
    g.borderColor = name(new ColorSwatchPicker(g.group), "iecp", "Border");
    g.widthLabel = name(new QLabel(g.group), "lbl", "BorderWidth");
    g.width = name(new QLineEdit(g.group), "edt", "BorderWidth");
    // Border width runs from 0 to kBorderWidthMax and starts at 0.
    g.widthArrows = name(new PanelUpDown(g.width, 0, kBorderWidthMax, 0, g.group), "upd", "BorderWidth");
    g.widthLabel->setBuddy(g.width);
    g.fill = name(new QCheckBox(g.group), "chk", "Fill");
    g.fillColor = name(new ColorSwatchPicker(g.group), "iecp", "Fill");
    auto* grid = new QGridLayout(g.group);
    grid->addWidget(g.border, 0, 0);
    grid->addWidget(g.borderColor, 0, 1);
    grid->addWidget(g.widthLabel, 1, 0);
    grid->addLayout(fieldWithArrows(g.width, g.widthArrows), 1, 1);
    grid->addWidget(g.fill, 2, 0);
    grid->addWidget(g.fillColor, 2, 1);
    return g;
}

void StyleGroup::show(const DesignLayer& l, LayerColor fillOff) const
{
    border->setEnabled(l.supports(LayerFeature::Border));
    // A border counts as on only with a colour and a width above 0; a width of 0 shows as off.
    const bool hasBorder = l.borderColor != kLayerColorNone && l.borderWidth > 0;
    setChecked(border, hasBorder);
    // When the border is off, the controls show black and width 1, the values it takes if switched
    // on.
    setPickerColor(borderColor, hasBorder ? l.borderColor : kBlack);
    widthArrows->setPosition(hasBorder ? l.borderWidth : 1);
    fill->setEnabled(l.supports(LayerFeature::Fill));
    const bool hasFill = l.fillColor != kLayerColorNone;
    setChecked(fill, hasFill);
    // fillOff is the colour offered while the fill is off.
    setPickerColor(fillColor, hasFill ? l.fillColor : fillOff);
}

void StyleGroup::write(DesignLayer& l) const
{
    if (border->isChecked()) {
        // With no colour selected, the layer's own border colour is kept, or black when it had
        // none.
        l.borderColor = pickerColor(borderColor, l.borderColor == kLayerColorNone ? kBlack : l.borderColor);
        l.borderWidth = widthArrows->position();
    } else {
        // Switching the border off clears only its colour; the width stays in the layer.
        l.borderColor = kLayerColorNone;
    }
    if (fill->isChecked())
        l.fillColor = pickerColor(fillColor, l.fillColor == kLayerColorNone ? kBlack : l.fillColor);
    else
        l.fillColor = kLayerColorNone;
}

void StyleGroup::updateEnables() const
{
    // The width controls and the border colour follow the border box, and the fill colour follows
    // the fill box.
    const bool on = checkedAndAllowed(border);
    for (QWidget* w : std::initializer_list<QWidget*>{widthLabel, borderColor, width, widthArrows})
        w->setEnabled(on);
    fillColor->setEnabled(checkedAndAllowed(fill));
}
