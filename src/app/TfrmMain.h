#pragma once

#include "i18n/LanguageSelection.h"
#include "i18n/Localizer.h"

#include <QMainWindow>

class StringTable;

/// The main window: owns the design, the link to the base and all transfer
/// state, and turns user actions into calls on the core.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(StringTable& strings, QWidget* parent = nullptr);

    /// Chooses the language once at start: language.dat beside the program and
    /// config.xml's LanguageID.
    void InitializeLanguage();

    int FLanguageID = 0;

private:
    StringTable& m_strings;
    Localizer m_localizer;
};
