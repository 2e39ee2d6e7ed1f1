#pragma once

#include "designer/MailMerge.h"
#include "lists/ListSetup.h"

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class StringTable;

/// The Batch window's options for the list: its sheet (the box shows only for
/// a spreadsheet of several sheets), a column for each design field the list
/// has no column of that name for, the column whose value picks each row's
/// template with a template per value (the design given first for each at
/// first), and the folder of photos by key. It shows what it is given and
/// tells the person's changes by changed(); the window makes the list's job.
class ListOptionsPanel : public QWidget {
    Q_OBJECT
public:
    ListOptionsPanel(const StringTable& strings, QWidget* parent = nullptr);

    /// What the panel shows of a list.
    struct Shown {
        QStringList sheets;
        /// The sheet as read: its columns, and the values of the template column.
        DataTable table;
        /// The fields the designs take.
        QStringList fields;
        /// The design given first (its path, or a name for a design not saved).
        QString firstTemplate;
        QString firstTemplateName;
    };
    void showList(const Shown& shown, const ListSetup& setup);
    const ListSetup& setup() const { return m_setup; }

signals:
    /// The person changed the setup.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillFieldColumns();
    void fillValueTemplates();
    void setRule(const QString& value, const QString& path);
    void chooseOtherTemplate(const QString& value);
    void choosePhotoFolder();
    void setPhotoFolder(const QString& folder);
    QString templateName(const QString& path) const;

    const StringTable& m_strings;
    Shown m_shown;
    ListSetup m_setup;
    /// Templates offered for a value: the first, then those the person chose.
    QStringList m_templates;

    QLabel* m_sheetLabel = nullptr;
    QComboBox* m_sheet = nullptr;
    QLineEdit* m_photoFolder = nullptr;
    QPushButton* m_choosePhotos = nullptr;
    QLabel* m_fieldsLabel = nullptr;
    QTableWidget* m_fieldColumns = nullptr;
    QComboBox* m_templateBy = nullptr;
    QTableWidget* m_valueTemplates = nullptr;
};
