#pragma once

class QObject;

/// Installs Qt's own translations (the texts of file dialogs, message box
/// buttons, context menus) for a language id of the string table (2052:
/// Simplified Chinese), and makes that language the default locale, so the
/// dates and file types in Qt's file dialog follow it too. The translators belong to `owner` and leave the
/// application with it. English needs none. Returns whether Qt's base
/// translation was found (Debian ships it in qt6-translations-l10n).
bool installQtTranslations(int languageId, QObject* owner);
