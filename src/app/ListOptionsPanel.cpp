/*
 * Edits the options for running a batch from a list. showList copies the given Shown and ListSetup
 * and rebuilds every control with its signals blocked. After that, each choice the person makes
 * changes m_setup in place and emits changed(), and the caller reads the result through setup().
 * Choosing the template column resets the rules so every distinct value maps to the first
 * template. Each value's box then sets that value's single rule or opens a chooser for another
 * template file. m_templates is the shared list of paths offered in every value box; it starts
 * with the first template and grows with each file chosen.
 */
#include "app/ListOptionsPanel.h"

#include "i18n/StringTable.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

// Height cap, in pixels, for both tables; rows beyond it scroll.
constexpr int kTableHeight = 110;

// Column count comes from the headers and the last column stretches. The table itself is neither
// editable nor selectable; the callers put combo boxes in cells to do the editing.
QTableWidget* smallTable(const QString& objectName, const QString& name, const QStringList& headers, QWidget* parent)
{
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(objectName);
    t->setAccessibleName(name);
    t->setHorizontalHeaderLabels(headers);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setMaximumHeight(kTableHeight);
    return t;
}

/// The distinct values of a column, in the order they first come, without
/// regard to case (as the choice matches them); empty values are left out.
QStringList valuesOf(const DataTable& table, const QString& column)
{
    QStringList values;
    // An unknown column gives an empty list. Values are trimmed before comparing: "Staff", "staff
    // ", "" and "Guest" give ["Staff", "Guest"]. A row too short to reach the column counts as
    // empty.
    const int c = table.columnIndex(column);
    if (c < 0)
        return values;
    for (const DataRow& row : table.rows) {
        const QString v = row.cells.value(c).trimmed();
        if (!v.isEmpty() && !values.contains(v, Qt::CaseInsensitive))
            values << v;
    }
    return values;
}

} // namespace

ListOptionsPanel::ListOptionsPanel(const StringTable& strings, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
{
    setObjectName(QStringLiteral("wgtListOptions"));
    setAccessibleName(strings.text(u"strListOptionsName"));

    m_sheetLabel = new QLabel(strings.text(u"strListSheet"), this);
    m_sheet = new QComboBox(this);
    m_sheet->setObjectName(QStringLiteral("cbbSheet"));
    m_sheet->setAccessibleName(m_sheetLabel->text());
    // The buddy lets the label's mnemonic move focus to the box.
    m_sheetLabel->setBuddy(m_sheet);

    auto* photoLabel = new QLabel(strings.text(u"strListPhotoFolder"), this);
    m_photoFolder = new QLineEdit(this);
    m_photoFolder->setObjectName(QStringLiteral("edtPhotoFolder"));
    m_photoFolder->setAccessibleName(photoLabel->text());
    m_photoFolder->setPlaceholderText(strings.text(u"strListNoPhotoFolder"));
    photoLabel->setBuddy(m_photoFolder);
    m_choosePhotos = new QPushButton(strings.text(u"strListChoose"), this);
    m_choosePhotos->setObjectName(QStringLiteral("btnPhotoFolder"));
    m_choosePhotos->setAccessibleName(strings.text(u"strListChoosePhotoFolder"));

    m_fieldsLabel = new QLabel(strings.text(u"strListFieldColumns"), this);
    m_fieldsLabel->setWordWrap(true);
    m_fieldColumns = smallTable(QStringLiteral("tblFieldColumns"), strings.text(u"strListFieldColumnsName"),
                                {strings.text(u"strListFieldHeader"), strings.text(u"strListColumnHeader")}, this);
    m_fieldsLabel->setBuddy(m_fieldColumns);

    auto* byLabel = new QLabel(strings.text(u"strListTemplateBy"), this);
    m_templateBy = new QComboBox(this);
    m_templateBy->setObjectName(QStringLiteral("cbbTemplateBy"));
    m_templateBy->setAccessibleName(byLabel->text());
    byLabel->setBuddy(m_templateBy);
    m_valueTemplates = smallTable(QStringLiteral("tblValueTemplates"), strings.text(u"strListValueTemplatesName"),
                                  {strings.text(u"strListValueHeader"), strings.text(u"strListTemplateHeader")}, this);

    // Row 0 holds the sheet and photo folder, row 1 the template column and the field label, and
    // row 2 the two tables. Column 3, the folder field, takes the spare width.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_sheetLabel, 0, 0);
    grid->addWidget(m_sheet, 0, 1);
    grid->addWidget(photoLabel, 0, 2);
    grid->addWidget(m_photoFolder, 0, 3);
    grid->addWidget(m_choosePhotos, 0, 4);
    grid->addWidget(byLabel, 1, 0);
    grid->addWidget(m_templateBy, 1, 1);
    grid->addWidget(m_fieldsLabel, 1, 2, 1, 3);
    grid->addWidget(m_valueTemplates, 2, 0, 1, 2);
    grid->addWidget(m_fieldColumns, 2, 2, 1, 3);
    grid->setColumnStretch(3, 1);

    // activated fires only when the person picks an item, not on the programmatic setCurrentIndex
    // in showList. Picking the sheet already set emits nothing.
    connect(m_sheet, &QComboBox::activated, this, [this] {
        const QString sheet = m_sheet->currentText();
        if (sheet == m_setup.sheet)
            return;
        m_setup.sheet = sheet;
        emit changed();
    });
    // Leaving the field and pressing Enter can both reach setPhotoFolder. Because it ignores an
    // unchanged path, the second call emits nothing.
    connect(m_photoFolder, &QLineEdit::editingFinished, this, [this] { setPhotoFolder(m_photoFolder->text().trimmed()); });
    // Enter in the box takes the folder; it must not reach the window's default button (Send list).
    m_photoFolder->installEventFilter(this);
    connect(m_choosePhotos, &QPushButton::clicked, this, &ListOptionsPanel::choosePhotoFolder);
    connect(m_templateBy, &QComboBox::activated, this, [this] {
        // The "one design" item carries an empty string, so an empty template column means every
        // row uses one design.
        const QString column = m_templateBy->currentData().toString();
        if (column == m_setup.templateColumn)
            return;
        m_setup.templateColumn = column;
        // Each value wears the design given first until the person says otherwise.
        m_setup.rules.clear();
        // Rebuilt from the values of the new column, so choosing a different column discards every
        // per-value choice made before.
        for (const QString& value : valuesOf(m_shown.table, column))
            m_setup.rules << DesignChoice::Rule{value, m_shown.firstTemplate};
        fillValueTemplates();
        emit changed();
    });
}

bool ListOptionsPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Enter and Return are consumed (true) after the folder is taken. Every other event goes to
    // the base filter.
    if (watched == m_photoFolder && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            setPhotoFolder(m_photoFolder->text().trimmed());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ListOptionsPanel::showList(const Shown& shown, const ListSetup& setup)
{
    m_shown = shown;
    m_setup = setup;
    // The offered templates are reset only when the first design changed. Files chosen earlier
    // therefore stay offered across repeated showList calls for the same design. Each rule's path
    // is then added once, without duplicates.
    if (m_templates.isEmpty() || m_templates.front() != shown.firstTemplate)
        m_templates = {shown.firstTemplate};
    for (const DesignChoice::Rule& r : std::as_const(m_setup.rules)) {
        if (!m_templates.contains(r.path))
            m_templates << r.path;
    }
    {
        const QSignalBlocker block(m_sheet);
        m_sheet->clear();
        m_sheet->addItems(shown.sheets);
        // indexOf gives −1 for a sheet not in the list, so the box falls back to the first sheet.
        // For example, sheets [A, B] with setup sheet "C" show A.
        m_sheet->setCurrentIndex(std::max(0, int(shown.sheets.indexOf(setup.sheet))));
    }
    // A sheet box only where there is a sheet to choose.
    m_sheetLabel->setVisible(shown.sheets.size() > 1);
    m_sheet->setVisible(shown.sheets.size() > 1);
    {
        const QSignalBlocker block(m_photoFolder);
        // The field shows native separators; setPhotoFolder turns them back before storing.
        m_photoFolder->setText(QDir::toNativeSeparators(setup.photoFolder));
    }
    {
        const QSignalBlocker block(m_templateBy);
        m_templateBy->clear();
        m_templateBy->addItem(m_strings.text(u"strListOneDesign"), QString());
        for (const QString& c : shown.table.columns)
            m_templateBy->addItem(c, c);
        // findData gives −1 for a column the sheet lacks, which falls back to the "one design"
        // item. An empty template column matches that item's empty data directly.
        m_templateBy->setCurrentIndex(std::max(0, m_templateBy->findData(setup.templateColumn)));
    }
    // Both fills read the m_shown and m_setup just stored, so they must come after the
    // assignments.
    fillFieldColumns();
    fillValueTemplates();
}

void ListOptionsPanel::fillFieldColumns()
{
    // The fields without a column of their name, and those the person mapped.
    QStringList fields;
    for (const QString& f : std::as_const(m_shown.fields)) {
        const bool mapped = std::any_of(m_setup.mappings.begin(), m_setup.mappings.end(), [&f](const ColumnMapping& m) { return m.field == f; });
        // A field whose name matches a column is filled by name and is left out unless the person
        // mapped it. This keeps the table to the fields that need a choice.
        if (mapped || m_shown.table.columnIndex(f) < 0)
            fields << f;
    }
    // setRowCount drops surplus rows, and setCellWidget replaces (and deletes) any box already in
    // a cell, so refilling does not stack boxes.
    m_fieldColumns->setRowCount(int(fields.size()));
    for (int r = 0; r < fields.size(); ++r) {
        const QString field = fields[r];
        auto* name = new QTableWidgetItem(QStringLiteral("${%1}").arg(field));
        m_fieldColumns->setItem(r, 0, name);
        auto* box = new QComboBox(m_fieldColumns);
        box->setObjectName(QStringLiteral("cbbColumnFor_") + field);
        box->setAccessibleName(m_strings.format(u"strListColumnFor", {field}));
        box->addItem(m_strings.text(u"strListNoColumn"), QString());
        for (const QString& c : m_shown.table.columns)
            box->addItem(c, c);
        // If several mappings name the field, the last one wins. A column the sheet lacks leaves
        // "no column" showing.
        for (const ColumnMapping& m : std::as_const(m_setup.mappings)) {
            if (m.field == field)
                box->setCurrentIndex(std::max(0, box->findData(m.column)));
        }
        connect(box, &QComboBox::activated, this, [this, box, field] {
            // Any mapping for the field is dropped before the new one is added, so after a choice
            // a field has at most one mapping, or none when "no column" is picked. The table is
            // not refilled here, so an unmapped field stays listed until the next showList.
            m_setup.mappings.removeIf([&field](const ColumnMapping& m) { return m.field == field; });
            if (const QString column = box->currentData().toString(); !column.isEmpty())
                m_setup.mappings << ColumnMapping{field, column};
            emit changed();
        });
        m_fieldColumns->setCellWidget(r, 1, box);
    }
    m_fieldsLabel->setVisible(!fields.isEmpty());
    m_fieldColumns->setVisible(!fields.isEmpty());
}

QString ListOptionsPanel::templateName(const QString& path) const
{
    // The first template shows under its design name through the format string. Any other template
    // shows only its file name, so two files of the same name in different folders read alike.
    if (path == m_shown.firstTemplate)
        return m_strings.format(u"strListThisDesign", {m_shown.firstTemplateName});
    return QFileInfo(path).fileName();
}

void ListOptionsPanel::fillValueTemplates()
{
    // Without a template column there are no rows and the table is hidden.
    const bool chooses = !m_setup.templateColumn.isEmpty();
    const QStringList values = chooses ? valuesOf(m_shown.table, m_setup.templateColumn) : QStringList();
    m_valueTemplates->setRowCount(int(values.size()));
    for (int r = 0; r < values.size(); ++r) {
        const QString value = values[r];
        m_valueTemplates->setItem(r, 0, new QTableWidgetItem(value));
        // The first template is the default. A later matching rule overrides an earlier one,
        // compared without regard to case.
        QString path = m_shown.firstTemplate;
        for (const DesignChoice::Rule& rule : std::as_const(m_setup.rules)) {
            if (rule.value.compare(value, Qt::CaseInsensitive) == 0)
                path = rule.path;
        }
        auto* box = new QComboBox(m_valueTemplates);
        box->setObjectName(QStringLiteral("cbbTemplateFor_") + value);
        box->setAccessibleName(m_strings.format(u"strListTemplateFor", {value}));
        for (const QString& t : std::as_const(m_templates))
            box->addItem(templateName(t), t);
        // The last item, carrying empty data, opens a file chooser. A path not in m_templates
        // makes findData give −1, which falls back to the first entry.
        box->addItem(m_strings.text(u"strListOtherTemplate"), QString());
        box->setCurrentIndex(std::max(0, box->findData(path)));
        connect(box, &QComboBox::activated, this, [this, box, value] {
            const QString chosen = box->currentData().toString();
            if (chosen.isEmpty())
                chooseOtherTemplate(value);
            else
                setRule(value, chosen);
        });
        m_valueTemplates->setCellWidget(r, 1, box);
    }
    m_valueTemplates->setVisible(chooses);
}

void ListOptionsPanel::setRule(const QString& value, const QString& path)
{
    // All rules for the value, in any case, are removed before the new one is added, so each value
    // keeps exactly one rule.
    m_setup.rules.removeIf([&value](const DesignChoice::Rule& r) { return r.value.compare(value, Qt::CaseInsensitive) == 0; });
    m_setup.rules << DesignChoice::Rule{value, path};
    emit changed();
}

void ListOptionsPanel::chooseOtherTemplate(const QString& value)
{
    // The chooser starts in the folder of the list file and filters for .wt files.
    auto* chooser = new QFileDialog(this, m_strings.text(u"strListChooseTemplateTitle"), QFileInfo(m_shown.table.path).absolutePath(),
                                    m_strings.text(u"strListTemplateFilter") + QStringLiteral(" (*.wt)"));
    chooser->setObjectName(QStringLiteral("dlgChooseTemplate"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setFileMode(QFileDialog::ExistingFile);
    connect(chooser, &QFileDialog::fileSelected, this, [this, value](const QString& path) {
        // The path is made absolute and cleaned so that the same file chosen twice is offered only
        // once in m_templates.
        const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (!m_templates.contains(file))
            m_templates << file;
        setRule(value, file);
    });
    // Without a choice the value keeps its template.
    connect(chooser, &QFileDialog::rejected, this, &ListOptionsPanel::fillValueTemplates);
    chooser->open();
}

void ListOptionsPanel::choosePhotoFolder()
{
    // The chooser starts in the current photo folder, or in the list's folder when no photo folder
    // is set.
    auto* chooser = new QFileDialog(this, m_strings.text(u"strListPhotoFolderTitle"),
                                    m_setup.photoFolder.isEmpty() ? QFileInfo(m_shown.table.path).absolutePath() : m_setup.photoFolder);
    chooser->setObjectName(QStringLiteral("dlgPhotoFolder"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        m_photoFolder->setText(QDir::toNativeSeparators(folder));
        setPhotoFolder(folder);
    });
    chooser->open();
}

void ListOptionsPanel::setPhotoFolder(const QString& folder)
{
    // Separators are made forward and the path is cleaned, so "photos\\.\\staff\\" is stored as
    // "photos/staff". An empty entry stays empty, meaning no photo folder.
    const QString path = folder.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (path == m_setup.photoFolder)
        return;
    m_setup.photoFolder = path;
    emit changed();
}
