/*
 * Builds the text page: the words with a menu that inserts field placeholders, the font settings,
 * the shared border and fill group, and alignment, layout and shrink settings. showLayer copies a
 * text layer into the controls without disturbing what is being typed, and writeLayer copies every
 * control back while keeping values the controls cannot yet state. m_burst is raised whenever the
 * next typing must start a new step: when the words are replaced, when they gain focus, and on
 * undo or redo. The event filter sends undo and redo keys pressed in the words to the design, and
 * corrects the font size when its field is left.
 */
#include "app/pages/TextPage.h"

#include "app/AppSettings.h"
#include "app/pages/ColorSwatchPicker.h"
#include "designer/DesignLayer.h"
#include "designer/FontChoice.h"
#include "i18n/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace PanelControls;

TextPage::TextPage(const StringTable& strings, QWidget* parent) : LayerPage(strings, "tsText", parent)
{
    auto* column = new QVBoxLayout(this);

    lblText = named(new QLabel(this), "lblText");
    memText = named(new QPlainTextEdit(this), "memText");
    // Several lines of a name badge, no more: the panel is narrow and short.
    memText->setFixedHeight(memText->fontMetrics().lineSpacing() * 3 + 10);
    // Tab moves to the next control instead of typing a tab character.
    memText->setTabChangesFocus(true);
    // Ctrl+Z belongs to the design's history, where the typing is one step.
    memText->setUndoRedoEnabled(false);
    lblText->setBuddy(memText);
    btnInsertField = named(new QToolButton(this), "btnInsertField");
    // The menu is a child of the button, so it is destroyed with it.
    m_fieldMenu = new QMenu(btnInsertField);
    m_fieldMenu->setObjectName(QStringLiteral("mnuInsertField"));
    btnInsertField->setMenu(m_fieldMenu);
    // A click opens the menu at once; the button has no action of its own.
    btnInsertField->setPopupMode(QToolButton::InstantPopup);
    // The menu is rebuilt each time it opens, so it lists the columns saved at that moment.
    connect(m_fieldMenu, &QMenu::aboutToShow, this, &TextPage::fillFieldMenu);
    auto* words = new QGridLayout;
    words->addWidget(lblText, 0, 0);
    words->addWidget(btnInsertField, 0, 1, Qt::AlignRight);
    words->addWidget(memText, 1, 0, 1, 2);
    column->addLayout(words);

    grpTextFont = named(new QGroupBox(this), "grpTextFont");
    auto* font = new QGridLayout(grpTextFont);
    lblFontName = named(new QLabel(grpTextFont), "lblFontName");
    cbbFontName = named(new QComboBox(grpTextFont), "cbbFontName");
    // Any name can be typed, and NoInsert keeps typed names out of the list.
    cbbFontName->setEditable(true);
    cbbFontName->setInsertPolicy(QComboBox::NoInsert);
    lblFontName->setBuddy(cbbFontName);
    lblFontSize = named(new QLabel(grpTextFont), "lblFontSize");
    edtFontSize = named(new QLineEdit(grpTextFont), "edtFontSize");
    // The size starts at 12 and steps within kFontSizeMin..kFontSizeMax.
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

    m_style = StyleGroup::build(this, QStringLiteral("Text"));
    column->addWidget(m_style.group);

    grpOtherTextProp = named(new QGroupBox(this), "grpOtherTextProp");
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
    chkShrinkToFit = named(new QCheckBox(grpOtherTextProp), "chkShrinkToFit");
    lblMinFontSize = named(new QLabel(grpOtherTextProp), "lblMinFontSize");
    edtMinFontSize = named(new QLineEdit(grpOtherTextProp), "edtMinFontSize");
    // The smallest size has its own lower bound but shares the font size's upper bound.
    updMinFontSize = named(new PanelUpDown(edtMinFontSize, kMinFontSizeLow, kFontSizeMax, kMinFontSizeDefault, grpOtherTextProp),
                           "updMinFontSize");
    lblMinFontSize->setBuddy(edtMinFontSize);
    other->addWidget(chkShrinkToFit, 3, 0, 1, 2);
    other->addWidget(lblMinFontSize, 4, 0);
    other->addLayout(fieldWithArrows(edtMinFontSize, updMinFontSize), 4, 1);
    column->addWidget(grpOtherTextProp);
    column->addStretch(1);

    for (QLineEdit* e : {edtFontSize, m_style.width, edtMinFontSize})
        new NumericKeyFilter(e);
    // The page watches the size field for focus loss, and the words for focus and the undo and
    // redo keys (see eventFilter).
    edtFontSize->installEventFilter(this);
    memText->installEventFilter(this);
    // Typing goes to textEdited, not to edited.
    connect(memText, &QPlainTextEdit::textChanged, this, &TextPage::textEdited);
    // Off until a layer with a border or fill is shown.
    for (QWidget* w : std::initializer_list<QWidget*>{m_style.borderColor, m_style.fillColor, m_style.widthLabel,
                                                      m_style.width, m_style.widthArrows})
        w->setEnabled(false);

    connect(iecpText, &ColorSwatchPicker::selectedColorChanged, this, &LayerPage::edited);
    connect(m_style.borderColor, &ColorSwatchPicker::selectedColorChanged, this, &LayerPage::edited);
    connect(m_style.fillColor, &ColorSwatchPicker::selectedColorChanged, this, &LayerPage::edited);
    // For an editable box this fires on each typed character as well as on a pick.
    connect(cbbFontName, &QComboBox::currentTextChanged, this, &LayerPage::edited);
    for (QComboBox* c : {cbbAlignment, cbbTextLayout})
        connect(c, &QComboBox::currentIndexChanged, this, &LayerPage::edited);
    for (QLineEdit* e : {edtFontSize, m_style.width, edtMinFontSize})
        commitNumberField(e, this, [this] { emit edited(); });
    for (QCheckBox* b : {chkBold, chkItalic, chkAutoSize, chkWordWrap, chkShrinkToFit})
        connect(b, &QCheckBox::toggled, this, &LayerPage::edited);
    // Border and fill checks go to styleEdited, as on the shape page.
    for (QCheckBox* b : {m_style.border, m_style.fill})
        connect(b, &QCheckBox::toggled, this, &LayerPage::styleEdited);
}

void TextPage::showLayer(const DesignLayer& L, int)
{
    // A layer of another kind leaves every control as it was.
    if (L.kind() != LayerKind::Text)
        return;
    // The words are replaced only on a real difference, so while typing (the text already equals
    // the layer's) the cursor and selection stay where they are.
    if (typedText() != L.text) {
        // Words changed elsewhere (in place, undo): the next typing is a new step.
        memText->setPlainText(L.text);
        ++m_burst;
    }
    const QString typed = cbbFontName->currentText();
    // A differing name being typed is replaced, but an empty field with focus counts as a name
    // being typed, so clearing it to type another is not undone by a refresh.
    if (typed != L.font.name && !(typed.isEmpty() && cbbFontName->hasFocus()))
        cbbFontName->setCurrentText(L.font.name);
    setPickerColor(iecpText, L.font.color);
    // Sizes may be stored fractional and show rounded: 10.6 shows 11.
    updFontSize->setPosition(qRound(L.font.size));
    setChecked(chkBold, L.font.bold);
    setChecked(chkItalic, L.font.italic);
    // When fill is off, the fill picker offers white.
    m_style.show(L, kWhite);
    // Enum values index the lists directly, so the list order in fillLists must match the enums.
    setIndex(cbbAlignment, static_cast<int>(L.alignment));
    setIndex(cbbTextLayout, static_cast<int>(L.layout));
    setChecked(chkAutoSize, L.autoSize);
    setChecked(chkWordWrap, L.wordWrap);
    setChecked(chkShrinkToFit, L.shrinkToFit);
    updMinFontSize->setPosition(qRound(L.minFontSize));
    // The smallest size matters only while the text may shrink.
    for (QWidget* w : std::initializer_list<QWidget*>{lblMinFontSize, edtMinFontSize, updMinFontSize})
        w->setEnabled(L.shrinkToFit);
}

std::optional<QString> TextPage::writeLayer(DesignLayer& l, int)
{
    // An emptied name is a name still being typed: the font stays until one is given.
    if (!cbbFontName->currentText().isEmpty())
        l.font.name = cbbFontName->currentText();
    // position() gives the last good value while the field is empty, so an unfinished size still
    // writes a number in range.
    l.font.size = updFontSize->position();
    // If the picker has no colour, the layer keeps its own.
    l.font.color = pickerColor(iecpText, l.font.color);
    l.font.bold = chkBold->isChecked();
    l.font.italic = chkItalic->isChecked();
    m_style.write(l);
    // After fillLists no item is current (-1); until one is picked the stored values stay.
    if (cbbAlignment->currentIndex() >= 0)
        l.alignment = static_cast<TextAlignment>(cbbAlignment->currentIndex());
    if (cbbTextLayout->currentIndex() >= 0)
        l.layout = static_cast<TextLayout>(cbbTextLayout->currentIndex());
    l.autoSize = chkAutoSize->isChecked();
    l.wordWrap = chkWordWrap->isChecked();
    l.shrinkToFit = chkShrinkToFit->isChecked();
    // A stored fractional minimum stays until the field says another size.
    if (updMinFontSize->position() != qRound(l.minFontSize))
        l.minFontSize = updMinFontSize->position();
    return std::nullopt;
}

void TextPage::completeFontList()
{
    // The captions put the five named fonts in; every installed family follows
    // them, and a named font that is not installed says what draws it.
    const QSignalBlocker blocked(cbbFontName);
    const QString typed = cbbFontName->currentText();
    // The first kNamedFontCount items, or all of them if there are fewer, are the named fonts;
    // everything after them is rebuilt.
    const int named = std::min(cbbFontName->count(), kNamedFontCount);
    // Removing at the same index drops the tail one item at a time.
    while (cbbFontName->count() > named)
        cbbFontName->removeItem(named);
    QStringList shown;
    for (int i = 0; i < named; ++i) {
        const QString name = cbbFontName->itemText(i);
        shown << name;
        // An empty substitute means the named font is installed.
        const QString substitute = FontChoice::substituteFor(name);
        cbbFontName->setItemData(i,
                                 substitute.isEmpty() ? text(u"strFontInstalled")
                                                      : m_strings.format(u"strFontSubstituted", {name, substitute}),
                                 Qt::ToolTipRole);
    }
    for (const QString& family : QFontDatabase::families()) {
        // Private families are skipped, and so are names already listed in any letter case, so no
        // named font appears twice.
        if (!QFontDatabase::isPrivateFamily(family) && !shown.contains(family, Qt::CaseInsensitive))
            cbbFontName->addItem(family);
    }
    // Removing the current item could change the text, so what the user had is put back.
    cbbFontName->setCurrentText(typed);
}

QString TextPage::typedText() const
{
    return memText->toPlainText();
}

void TextPage::fillFieldMenu()
{
    // Old actions are dropped so that columns no longer saved disappear.
    m_fieldMenu->clear();
    const QStringList columns = AppSettings::lastListColumns();
    if (columns.isEmpty()) {
        // With no saved columns the menu shows one disabled line saying so, not an empty menu.
        m_fieldMenu->addAction(text(u"strNoListColumns"))->setEnabled(false);
        return;
    }
    for (const QString& c : columns)
        connect(m_fieldMenu->addAction(c), &QAction::triggered, this, [this, c] { insertField(c); });
}

void TextPage::insertField(const QString& column)
{
    // Focus returns to the words and the placeholder goes in at their cursor, e.g. column Name
    // inserts ${Name}.
    memText->setFocus(Qt::OtherFocusReason);
    memText->insertPlainText(QStringLiteral("${%1}").arg(column));
}

QList<QObject*> TextPage::valueControls() const
{
    // The same controls as tabStops, without the insert button.
    return {memText, cbbFontName, edtFontSize, iecpText, chkBold, chkItalic, m_style.border, m_style.borderColor,
            m_style.width, m_style.fill, m_style.fillColor, cbbAlignment, cbbTextLayout, chkAutoSize, chkWordWrap,
            chkShrinkToFit, edtMinFontSize};
}

QList<QWidget*> TextPage::tabStops() const
{
    // In tab order the insert button comes before the words.
    return {btnInsertField, memText, cbbFontName, edtFontSize, iecpText, chkBold, chkItalic, m_style.border,
            m_style.borderColor, m_style.width, m_style.fill, m_style.fillColor, cbbAlignment, cbbTextLayout,
            chkAutoSize, chkWordWrap, chkShrinkToFit, edtMinFontSize};
}

void TextPage::setAccessibleNames()
{
    const std::pair<QWidget*, const char16_t*> held[] = {
        {cbbFontName, u"strAccFontName"},
        {edtFontSize, u"strAccFontSize"},
        {iecpText, u"strAccFontColor"},
        {m_style.borderColor, u"strAccTextBorderColor"},
        {m_style.width, u"strAccTextBorderWidth"},
        {m_style.fillColor, u"strAccTextFillColor"},
        {cbbAlignment, u"strAccAlignment"},
        {cbbTextLayout, u"strAccTextLayout"},
        {edtMinFontSize, u"strAccMinFontSize"},
    };
    for (const auto& [w, key] : held)
        w->setAccessibleName(text(key));
    // The words take whatever caption the label shows when this runs, as set by fillLists.
    memText->setAccessibleName(lblText->text());
    // The font list is rebuilt here too, so its tooltips follow the language.
    completeFontList();
    btnInsertField->setAccessibleName(btnInsertField->text());
    chkShrinkToFit->setAccessibleName(chkShrinkToFit->text());
    // Each arrow pair takes its field's name, so this must follow the naming loop above.
    for (PanelUpDown* u : {updFontSize, m_style.widthArrows, updMinFontSize}) {
        u->setAccessibleName(u->field()->accessibleName());
        u->upButton()->setAccessibleName(text(u"strAccStepUp"));
        u->downButton()->setAccessibleName(text(u"strAccStepDown"));
    }
}

void TextPage::fillLists()
{
    lblText->setText(text(u"lblTextCaption"));
    btnInsertField->setText(text(u"btnInsertFieldCaption"));
    btnInsertField->setToolTip(text(u"strInsertFieldHint"));
    chkShrinkToFit->setText(text(u"chkShrinkToFitCaption"));
    lblMinFontSize->setText(text(u"lblMinFontSizeCaption"));
    cbbAlignment->clear();
    // This order is the enum order that showLayer and writeLayer index by.
    cbbAlignment->addItems({text(u"toLeftText"), text(u"toRightText"), text(u"toCenterText")});
    // Adding items makes the first one current; -1 leaves the choice to the next showLayer.
    cbbAlignment->setCurrentIndex(-1);
    cbbTextLayout->clear();
    cbbTextLayout->addItems({text(u"toTopText"), text(u"toBottomText"), text(u"toMiddleText")});
    cbbTextLayout->setCurrentIndex(-1);
}

void TextPage::setPalette(const std::vector<QRgb>& palette)
{
    for (ColorSwatchPicker* p : {iecpText, m_style.borderColor, m_style.fillColor})
        p->setColors(palette);
}

void TextPage::fontSizeExit()
{
    cancelNumberPause(edtFontSize); // taken here, once
    const std::optional<long long> v = parseDigits(edtFontSize->text());
    // Empty or too small text becomes kFontSizeMin, and too large text becomes kFontSizeMax;
    // digits far past the int range parse as very large and so take the maximum.
    if (!v || *v < kFontSizeMin)
        edtFontSize->setText(QString::number(kFontSizeMin));
    else if (*v > kFontSizeMax)
        edtFontSize->setText(QString::number(kFontSizeMax));
    // Emitted even when the text was already in range, so leaving the field always takes its
    // value.
    emit edited();
}

bool TextPage::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the font size field corrects it; a context menu opening does not count.
    if (watched == memText && event->type() == QEvent::FocusIn)
        ++m_burst;
    // Ctrl+Z and its friends in the words undo the design's steps, typing included.
    if (watched == memText && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool undo = key->matches(QKeySequence::Undo);
        const bool redo = key->matches(QKeySequence::Redo);
        if (undo || redo) {
            // Accepting ShortcutOverride makes the key reach the words as a key press instead of
            // firing a window shortcut.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                ++m_burst; // typing after an undo is a new step
                // Only the key press asks for the step, so each press asks once.
                emit undo ? undoRequested() : redoRequested();
            }
            // Returning true keeps the key from reaching the words' own editor.
            return true;
        }
    }
    // A focus loss caused by a popup, such as a context menu, does not correct the size.
    if (watched == edtFontSize && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        fontSizeExit();
    return LayerPage::eventFilter(watched, event);
}
