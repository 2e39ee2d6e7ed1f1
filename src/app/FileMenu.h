#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

class DesignDocument;
class QAction;
class QMenu;
class QWidget;
class StringTable;

/// The window's File menu: New, Open, Open Recent (the last eight templates
/// opened or saved, kept in the user's settings), Save, Save As, Export badge
/// picture and Quit, with their usual keys. The side panel's buttons run the
/// same commands. The menu asks for what the window does (New, Open, Save...)
/// by its signals; the owner puts menu() first in its menu bar.
class FileMenu : public QObject {
    Q_OBJECT
public:
    /// badgePicture: what the badge will show, in its inks (Export).
    FileMenu(DesignDocument& document, const StringTable& strings, std::function<QImage()> badgePicture,
             QWidget* owner);

    /// Sets the texts from the string table (after the language is chosen).
    void retranslate();
    /// Writes the PNG of what the badge will show (the same picture as the
    /// command line's render). Throws KvellisError.
    void exportBadgePicture(const QString& path) const;

    QMenu* menu() const { return m_menu; }
    QMenu* recentMenu() const { return m_recent; }

signals:
    void newRequested();
    void openRequested();
    /// A template to open after the save question (Open Recent).
    void openFileRequested(const QString& path);
    void saveRequested();
    void saveAsRequested();
    void quitRequested();

private:
    void fillRecent();
    void openRecent(const QString& path);
    void askExportPath();
    void updateEnables();

    DesignDocument& m_doc;
    std::function<QImage()> m_badgePicture;
    QWidget* m_owner;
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
