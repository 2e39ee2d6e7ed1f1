/*
 * Builds a read-only dialog for a ListCheckReport: a summary label, a three-column table of
 * findings and two buttons. The table lists every problem first, in the report's order, then one
 * line for each row that has none, so every row of the list appears at least once. Save CSV opens
 * a non-blocking file chooser whose chosen path goes to saveCsv, which writes the report's own CSV
 * form and shows a warning box when writing fails. The dialog keeps its own copy of the report but
 * only a reference to the string table, which must outlive it.
 */
#include "app/ListCheckDialog.h"

#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

ListCheckDialog::ListCheckDialog(ListCheckReport report, const StringTable& strings, QWidget* parent)
    : QDialog(parent)
    , m_report(std::move(report))
    , m_strings(strings)
{
    setObjectName(QStringLiteral("TfrmListCheck"));
    setWindowTitle(strings.text(u"strCheckTitle"));
    resize(720, 440);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblCheckSummary"));
    lblSummary->setWordWrap(true);
    const QString rows = QString::number(m_report.rowCount);
    // Three cases pick the summary. A clean report and a report of warnings only both take just
    // the total row count. Otherwise the text takes the number of problems, the rows they touch
    // and the total: for example, 5 problems on 3 badges of a 40-row list give the arguments 5, 3
    // and 40.
    lblSummary->setText(m_report.clean()          ? strings.format(u"strCheckClean", {rows})
                            : m_report.onlyWarnings() ? strings.format(u"strCheckWarnings", {rows})
                                                      : strings.format(u"strCheckFound", {QString::number(m_report.problems.size()),
                                                                                          QString::number(m_report.rowsWithProblems()), rows}));
    // Set after the text so that a screen reader reads the summary itself.
    lblSummary->setAccessibleName(lblSummary->text());

    tblFindings = new QTableWidget(this);
    tblFindings->setObjectName(QStringLiteral("tblFindings"));
    tblFindings->setAccessibleName(strings.text(u"strAccCheckReport"));
    tblFindings->setColumnCount(3);
    tblFindings->setHorizontalHeaderLabels({strings.text(u"strCheckRowColumn"), strings.text(u"strCheckNameColumn"),
                                            strings.text(u"strCheckProblemColumn")});
    tblFindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblFindings->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblFindings->horizontalHeader()->setStretchLastSection(true);
    tblFindings->verticalHeader()->hide();
    // Each call appends at the current row count, so lines keep the order of the calls. The table
    // takes ownership of the three items.
    auto addLine = [this](const QString& row, const QString& name, const QString& problem) {
        const int at = tblFindings->rowCount();
        tblFindings->insertRow(at);
        tblFindings->setItem(at, 0, new QTableWidgetItem(row));
        tblFindings->setItem(at, 1, new QTableWidgetItem(name));
        tblFindings->setItem(at, 2, new QTableWidgetItem(problem));
    };
    // A long problem wraps onto more lines of its row rather than ending in "…".
    tblFindings->setWordWrap(true);
    tblFindings->setTextElideMode(Qt::ElideNone);
    // With word wrap on and eliding off, each row grows to the height of its wrapped text instead
    // of cutting it short.
    tblFindings->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The findings are in badge order, whole-list findings first.
    QSet<int> withProblems;
    // A negative row marks a finding about the whole list: it shows the whole-list label and no
    // name. Other rows show one-based, so row 0 reads "1". A row with no entry in rowNames gets an
    // empty name.
    for (const ListProblem& p : m_report.problems) {
        withProblems.insert(p.row);
        addLine(p.row < 0 ? strings.text(u"strCheckWholeList") : QString::number(p.row + 1),
                p.row < 0 ? QString() : m_report.rowNames.value(p.row),
                p.isWarning() ? strings.format(u"strCheckWarning", {userMessage(p.error, strings)}) : userMessage(p.error, strings));
    }
    // The set filled above keeps a row that has any finding out of this pass, so such a row is
    // never also listed as good. Rows run from 0 to rowCount − 1.
    for (int row = 0; row < m_report.rowCount; ++row) {
        if (!withProblems.contains(row))
            addLine(QString::number(row + 1), m_report.rowNames.value(row), strings.text(u"strCheckNoProblem"));
    }
    // The problem column takes what the others leave, so its texts wrap to the window.
    tblFindings->resizeColumnToContents(0);
    tblFindings->resizeColumnToContents(1);
    tblFindings->horizontalHeader()->setStretchLastSection(true);

    btnSaveCsv = new QPushButton(strings.text(u"strCheckSaveCsv"), this);
    btnSaveCsv->setObjectName(QStringLiteral("btnSaveCsv"));
    btnSaveCsv->setAccessibleName(btnSaveCsv->text());
    btnClose = new QPushButton(strings.text(u"strCheckClose"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAccessibleName(btnClose->text());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSaveCsv);
    buttons->addWidget(btnClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(lblSummary);
    column->addWidget(tblFindings, 1);
    column->addLayout(buttons);

    connect(btnSaveCsv, &QPushButton::clicked, this, &ListCheckDialog::chooseCsvFile);
    // Close only accepts the dialog. Saving is never required to close it.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

void ListCheckDialog::chooseCsvFile()
{
    // The chooser is opened with open(), so it is window-modal but does not block, and it deletes
    // itself on closing. If the typed name lacks a suffix, the default suffix adds ".csv".
    auto* chooser = new QFileDialog(this, m_strings.text(u"strCheckSaveCsv"), QString(), QStringLiteral("CSV (*.csv)"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setDefaultSuffix(QStringLiteral("csv"));
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) { saveCsv(path); });
    chooser->open();
}

bool ListCheckDialog::saveCsv(const QString& path)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves any existing file as it was.
    QSaveFile file(path);
    const QByteArray bytes = m_report.toCsv(m_strings);
    // The steps short-circuit: a failed open skips the write, and a short write counts as a
    // failure and skips the commit. errorString then describes the step that failed.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    // The box is opened without waiting, so false returns at once while the message is still
    // showing. The box deletes itself on closing.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                m_strings.format(u"strCheckSaveFailed", {QDir::toNativeSeparators(path), file.errorString()}),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}
