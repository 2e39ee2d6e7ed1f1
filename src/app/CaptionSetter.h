#pragma once

#include "i18n/CaptionTables.h"

class QLabel;
class QString;
class QWidget;

/// Sets one caption row on the control of that name below root (or root
/// itself for its title): a button's or label's text, a group's title, a tab's
/// text, a combo box's items (replacing them, keeping a typed text). A control
/// not found is left alone: it belongs to another part of the window.
void setCaptionOn(QWidget* root, const CaptionRow& row, const QStringList& texts);

/// Names every captioned control below root by its caption, for screen
/// readers: buttons and labels by their text, groups by their title. Called
/// again after a change of language; controls named by what they hold are
/// named after it.
void nameControlsByCaption(QWidget* root);

/// A label whose text changes (the selected layer, its rectangle): screen
/// readers read its current text as its name and `role` as its description.
/// nameControlsByCaption leaves it alone.
void exposeCurrentText(QLabel* label, const QString& role);
