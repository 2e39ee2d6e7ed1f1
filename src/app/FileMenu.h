#pragma once

#include <QObject>
#include <QString>

class DesignDocument;
class QAction;
class QMenu;
class StringTable;
class TfrmMain;

/// The window's File menu: New, Open, Open Recent (the last eight templates
/// opened or saved, kept in the user's settings), Save, Save As, Export badge
/// picture and Quit, with their usual keys. The side panel's buttons run the
/// same commands.
class FileMenu : public QObject {
    Q_OBJECT
public:
    /// Puts the menu first in the window's menu bar.
    FileMenu(TfrmMain& window, DesignDocument& document, const StringTable& strings);

    /// Sets the texts from the string table (after the language is chosen).
    void retranslate();
    /// Writes the PNG of what the badge will show (the same picture as the
    /// command line's render). Throws KvellisError.
    void exportBadgePicture(const QString& path) const;

    QMenu* menu() const { return m_menu; }
    QMenu* recentMenu() const { return m_recent; }

private:
    void fillRecent();
    void openRecent(const QString& path);
    void askExportPath();
    void updateEnables();

    TfrmMain& m_window;
    DesignDocument& m_doc;
    const StringTable& m_strings;
    QMenu* m_menu;
    QMenu* m_recent;
    QAction* m_new;
    QAction* m_open;
    QAction* m_save;
    QAction* m_saveAs;
    QAction* m_export;
    QAction* m_quit;
};
