/*
 * Builds the File menu and turns most of its actions into signals that the window answers; Export
 * is the exception, run here through a save dialog and the badge picture callback. The constructor
 * makes the actions and connects them, and it also hooks the document's documentChanged and saved
 * signals. Through those hooks each opened or saved template joins the recent list, and Save and
 * Export stay enabled only while there is a design. Open Recent is filled again from the settings
 * each time it is about to show. A file that has gone is dropped from the list with a warning
 * instead of being opened. Export failures come back as KvellisError and are shown in a message
 * box that does not block.
 */
#include "app/FileMenu.h"

#include "app/AppSettings.h"
#include "designer/DesignDocument.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"
#include "transfer/PalettePng.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>

FileMenu::FileMenu(DesignDocument& document, const StringTable& strings, std::function<QImage()> badgePicture,
                   QWidget* owner)
    : QObject(owner), m_doc(document), m_badgePicture(std::move(badgePicture)), m_owner(owner), m_strings(strings)
{
    m_menu = new QMenu(owner);
    m_menu->setObjectName(QStringLiteral("mnuFile"));

    // Each action starts with empty text; retranslate(), called at the end of the constructor,
    // gives every action its words, so all menu texts are set in one place whenever the language
    // changes.
    auto action = [this](const char* name, const QKeySequence& keys) {
        QAction* a = m_menu->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        return a;
    };
    m_new = action("actNew", QKeySequence::New);
    m_open = action("actOpen", QKeySequence::Open);
    // Open Recent is a submenu whose entries are only made by fillRecent().
    m_recent = m_menu->addMenu(QString());
    m_recent->setObjectName(QStringLiteral("mnuOpenRecent"));
    m_menu->addSeparator();
    m_save = action("actSave", QKeySequence::Save);
    m_saveAs = action("actSaveAs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    m_export = action("actExportPicture", QKeySequence());
    m_menu->addSeparator();
    m_quit = action("actQuit", QKeySequence(Qt::CTRL | Qt::Key_Q));

    // New, Open, Save, Save As and Quit only emit signals, so what they do, such as asking about
    // unsaved changes, is decided by whoever connects to them.
    connect(m_new, &QAction::triggered, this, &FileMenu::newRequested);
    connect(m_open, &QAction::triggered, this, &FileMenu::openRequested);
    connect(m_save, &QAction::triggered, this, &FileMenu::saveRequested);
    connect(m_saveAs, &QAction::triggered, this, &FileMenu::saveAsRequested);
    connect(m_export, &QAction::triggered, this, &FileMenu::askExportPath);
    connect(m_quit, &QAction::triggered, this, &FileMenu::quitRequested);
    // Refilling just before the submenu shows makes it list the settings as they are at that
    // moment.
    connect(m_recent, &QMenu::aboutToShow, this, &FileMenu::fillRecent);
    // The enabled state is checked again each time the menu opens, as well as on every
    // documentChanged.
    connect(m_menu, &QMenu::aboutToShow, this, &FileMenu::updateEnables);

    // A template opened or saved goes first in Open Recent.
    auto remember = [this] {
        // An untitled design, with an empty file name, is never added to the recent list.
        if (m_doc.hasDesign() && !m_doc.fileName().isEmpty())
            AppSettings::addRecentFile(m_doc.fileName());
    };
    connect(&m_doc, &DesignDocument::documentChanged, this, remember);
    connect(&m_doc, &DesignDocument::saved, this, remember);
    connect(&m_doc, &DesignDocument::documentChanged, this, &FileMenu::updateEnables);
    // These three calls give the menu its texts, its enabled state and its recent list before it
    // is first shown.
    retranslate();
    updateEnables();
    fillRecent();
}

void FileMenu::retranslate()
{
    m_menu->setTitle(m_strings.text(u"strFileMenu"));
    m_new->setText(m_strings.text(u"strMenuNew"));
    m_open->setText(m_strings.text(u"strMenuOpen"));
    m_recent->setTitle(m_strings.text(u"strMenuOpenRecent"));
    m_save->setText(m_strings.text(u"strMenuSave"));
    m_saveAs->setText(m_strings.text(u"strMenuSaveAs"));
    m_export->setText(m_strings.text(u"strMenuExportPicture"));
    m_quit->setText(m_strings.text(u"strMenuQuit"));
}

void FileMenu::updateEnables()
{
    // Export also needs typeKnown(); New, Open and Quit are never disabled here.
    const bool design = m_doc.hasDesign();
    m_save->setEnabled(design);
    m_saveAs->setEnabled(design);
    m_export->setEnabled(design && m_doc.typeKnown());
}

void FileMenu::fillRecent()
{
    // The old entries are cleared first, so each show builds the list from scratch.
    m_recent->clear();
    const QStringList files = AppSettings::recentFiles();
    if (files.isEmpty()) {
        // An empty list shows one disabled entry, so the submenu never opens blank.
        m_recent->addAction(m_strings.text(u"strNoRecentFiles"))->setEnabled(false);
        return;
    }
    int number = 1;
    for (const QString& path : files) {
        // Entries are numbered from 1 with an ampersand mnemonic, so the second file can be picked
        // with the key 2; the text shows native separators, but the stored path is what gets
        // opened.
        QAction* a = m_recent->addAction(QStringLiteral("&%1 %2").arg(number++).arg(QDir::toNativeSeparators(path)));
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
}

void FileMenu::openRecent(const QString& path)
{
    // A file that has gone since it was remembered is taken out of the settings at once, so the
    // next showing of the menu no longer lists it.
    if (!QFileInfo::exists(path)) {
        AppSettings::removeRecentFile(path);
        auto* box = new QMessageBox(QMessageBox::Warning, m_owner->window()->windowTitle(),
                                    m_strings.format(u"strRecentFileGone", {QDir::toNativeSeparators(path)}),
                                    QMessageBox::Ok, m_owner);
        box->setObjectName(QStringLiteral("messageBox"));
        // WA_DeleteOnClose together with open() makes the box window-modal and self-deleting, so
        // nothing here has to keep or free it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    // The window does the actual opening, including any save question first.
    emit openFileRequested(path);
}

void FileMenu::exportBadgePicture(const QString& path) const
{
    // The design is checked here as well as in askExportPath, because exportBadgePicture is public
    // and can be called directly.
    if (!m_doc.hasDesign())
        throw KvellisError(QStringLiteral("There is no design to save."), QStringLiteral("errNoDesignToSave"), {});
    // Drawn in the panel's inks, as render draws it.
    QImage picture = m_badgePicture();
    // 96 dots per inch, as the command line writes it.
    constexpr int kDotsPerMetre = 3780;
    picture.setDotsPerMeterX(kDotsPerMetre);
    picture.setDotsPerMeterY(kDotsPerMetre);
    // QSaveFile writes to a temporary file and replaces the file at path only on commit(), so a
    // failed export leaves any existing file untouched.
    QSaveFile file(path);
    // The && chain stops at the first step that fails: open, then encode, then commit. An Indexed8
    // picture goes through writePalettePng, and every other format uses Qt's PNG writer.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         (picture.format() == QImage::Format_Indexed8 ? writePalettePng(picture, file)
                                                                       : picture.save(&file, "PNG")) &&
                         file.commit();
    // The error carries an English text plus a string key whose arguments are the native path and
    // Qt's error text; userMessage turns it into the message the user sees.
    if (!written)
        throw KvellisError(QStringLiteral("The picture \"%1\" could not be written: %2").arg(path, file.errorString()),
                           QStringLiteral("strExportFailed"), {QDir::toNativeSeparators(path), file.errorString()});
}

void FileMenu::askExportPath()
{
    if (!m_doc.hasDesign())
        return;
    // The suggested name is the template's base name, or the type name for an untitled design;
    // completeBaseName drops only the last suffix, so "staff.tmpl.xml" suggests "staff.tmpl.png".
    const QString base = m_doc.fileName().isEmpty() ? m_doc.typeName() : QFileInfo(m_doc.fileName()).completeBaseName();
    auto* dialog = new QFileDialog(m_owner, m_strings.text(u"strExportPictureTitle"),
                                   QDir(QFileInfo(m_doc.fileName()).absolutePath()).filePath(base + QStringLiteral(".png")),
                                   m_strings.text(u"strPngFilter") + QStringLiteral(" (*.png)"));
    dialog->setObjectName(QStringLiteral("dlgExportPicture"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".png" added.
    dialog->setDefaultSuffix(QStringLiteral("png"));
    // The export runs only once a file is chosen; a cancelled dialog emits nothing and deletes
    // itself.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        try {
            exportBadgePicture(path);
        } catch (const KvellisError& e) {
            auto* box = new QMessageBox(QMessageBox::Critical, m_owner->window()->windowTitle(),
                                        userMessage(e, m_strings), QMessageBox::Ok, m_owner);
            box->setObjectName(QStringLiteral("messageBox"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    });
    dialog->open();
}
