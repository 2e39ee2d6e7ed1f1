/*
 * Builds the batch dialog and keeps its table of list rows in step with the current BatchJob. The
 * constructor lays out the table, preview, prompt, buttons and base grid, wires the controls, then
 * hands the job to setJob. setJob fills the rows through fillRows, marks the rows the record
 * already holds as sent, and shows the first row still to go. setListSource adds an options panel
 * whose changes rebuild the job through applyListSetup. The proof sheet, the list check and the
 * row previews all make badges through the job's prepare; when a row fails, its reason is written
 * in the status column, which is the table's last.
 */
#include "app/TfrmBatch.h"

#include "app/AppSettings.h"
#include "app/ListCheckDialog.h"
#include "app/ListOptionsPanel.h"
#include "app/TfrmSharedEvent.h"
#include "designer/MailMerge.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"
#include "lists/BatchJob.h"
#include "lists/ListCheckByDesign.h"
#include "lists/ListSetup.h"
#include "transfer/BarcodeCheck.h"
#include "lists/BatchRecord.h"
#include "lists/BatchRun.h"
#include "lists/RecordRowStore.h"
#include "lists/ProofSheet.h"
#include "link/BaseConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QSignalBlocker>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

TfrmBatch::TfrmBatch(std::unique_ptr<BatchJob> job, BaseLink& link, const StringTable& strings,
                     std::function<bool()> portChosen, QWidget* parent)
    : QDialog(parent)
    , m_job(std::move(job))
    , m_link(link)
    , m_strings(strings)
    , m_portChosen(std::move(portChosen))
{
    setObjectName(QStringLiteral("TfrmBatch"));
    setWindowTitle(strings.text(u"strBatchTitle"));
    // Only a starting size; setListSource may grow the height later to make room for its options
    // panel.
    resize(760, 520);

    tblRows = new QTableWidget(this);
    tblRows->setObjectName(QStringLiteral("tblRows"));
    tblRows->setAccessibleName(strings.text(u"strBatchRowsName"));
    tblRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRows->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Looking at a row chooses nothing: rows are chosen by their tick.
    tblRows->setSelectionMode(QAbstractItemView::SingleSelection);
    tblRows->horizontalHeader()->setStretchLastSection(true);

    lblPreview = new QLabel(this);
    lblPreview->setObjectName(QStringLiteral("lblBatchPreview"));
    lblPreview->setAccessibleName(strings.text(u"strBadgePreview"));
    lblPreview->setAlignment(Qt::AlignCenter);
    lblPreview->setMinimumSize(300, 140);
    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setWordWrap(true);
    QFont big = lblPrompt->font();
    big.setBold(true);
    lblPrompt->setFont(big);

    // Makes a button labelled from the string table, with that label also as its accessible name;
    // the object name is taken as Latin-1.
    auto button = [this](const char* name, const char16_t* key) {
        auto* b = new QPushButton(m_strings.text(key), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(b->text());
        return b;
    };
    btnSendList = button("btnSendList", u"strBatchSendList");
    // Left without text here because updateChosenCount writes its label with the number of ticked
    // rows, and setJob calls it.
    btnSendChosen = new QPushButton(this);
    btnSendChosen->setObjectName(QStringLiteral("btnSendChosen"));
    btnNext = button("btnNext", u"strBatchNext");
    btnSkip = button("btnSkip", u"strBatchSkip");
    btnRetry = button("btnRetry", u"strBatchRetry");
    btnStop = button("btnStop", u"strBatchStop");
    btnCheck = button("btnCheck", u"strBatchCheck");
    btnProof = button("btnProof", u"strBatchProof");
    btnSharedEvent = button("btnSharedEvent", u"strEventWinButton");

    auto* buttons = new QHBoxLayout;
    // The run's buttons come first, in the order a person uses them; the stretch pushes the key
    // column and the list tools to the right.
    for (QPushButton* b : {btnSendList, btnSendChosen, btnNext, btnSkip, btnRetry, btnStop})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* keyLabel = new QLabel(m_strings.text(u"strBatchKeyColumn"), this);
    cbbKeyColumn = new QComboBox(this);
    cbbKeyColumn->setObjectName(QStringLiteral("cbbKeyColumn"));
    cbbKeyColumn->setAccessibleName(keyLabel->text());
    keyLabel->setBuddy(cbbKeyColumn);
    buttons->addWidget(keyLabel);
    buttons->addWidget(cbbKeyColumn);
    buttons->addWidget(btnCheck);
    buttons->addWidget(btnProof);
    buttons->addWidget(btnSharedEvent);
    chkHandsFree = new QCheckBox(m_strings.text(u"strBatchHandsFree"), this);
    chkHandsFree->setObjectName(QStringLiteral("chkHandsFree"));
    chkHandsFree->setAccessibleName(chkHandsFree->text());
    auto* moreBasesLabel = new QLabel(m_strings.text(u"strBatchMoreBases"), this);
    edtMoreBases = new QLineEdit(this);
    edtMoreBases->setObjectName(QStringLiteral("edtMoreBases"));
    edtMoreBases->setAccessibleName(moreBasesLabel->text());
    moreBasesLabel->setBuddy(edtMoreBases);
    auto* bases = new QHBoxLayout;
    bases->addWidget(chkHandsFree);
    bases->addWidget(moreBasesLabel);
    bases->addWidget(edtMoreBases, 1);
    auto* baseGrid = new QGridLayout;
    // Each base's own prompt and buttons go into baseGrid, which sits between the options row and
    // the buttons.
    m_prompts = new BasePromptGrid(m_strings, baseGrid, this);

    auto* column = new QVBoxLayout(this);
    // Kept so that setListSource can later insert the options panel above the table.
    m_column = column;
    // Stretch factor 1: the table takes any height the other rows leave over.
    column->addWidget(tblRows, 1);
    column->addWidget(lblPreview);
    column->addWidget(lblPrompt);
    column->addLayout(bases);
    column->addLayout(baseGrid);
    column->addLayout(buttons);

    // Only column 0 holds the tick, so status texts written in the last column do not recount.
    // fillRows blocks signals, so filling the table recounts nothing.
    connect(tblRows, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0)
            updateChosenCount();
    });
    // The first argument is the new current row. During a run the run's own signals decide which
    // row is shown, so moving around the table then previews nothing.
    connect(tblRows, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!m_running && row >= 0 && m_job)
            showRow(row);
    });
    connect(btnSendList, &QPushButton::clicked, this, &TfrmBatch::sendList);
    connect(btnSendChosen, &QPushButton::clicked, this, &TfrmBatch::sendChosen);
    // The one base's Next, Skip and Retry (several bases have their own).
    connect(btnNext, &QPushButton::clicked, this, [this] {
        if (m_run)
            m_run->next(1);
    });
    connect(btnRetry, &QPushButton::clicked, this, [this] {
        if (m_run)
            m_run->retry(1);
    });
    connect(btnSkip, &QPushButton::clicked, this, [this] {
        if (m_run)
            m_run->skip(1, m_strings.text(u"strBatchStatusSkipped"));
    });
    connect(btnStop, &QPushButton::clicked, this, &TfrmBatch::stopQueue);
    connect(btnCheck, &QPushButton::clicked, this, &TfrmBatch::checkList);
    connect(btnSharedEvent, &QPushButton::clicked, this, &TfrmBatch::openSharedEvent);
    // The save dialog is opened without blocking and deletes itself on close; the chosen path is
    // written with the default perPage of 0, which means true size.
    connect(btnProof, &QPushButton::clicked, this, [this] {
        auto* chooser = new QFileDialog(this, m_strings.text(u"strProofSaveTitle"), QString(), QStringLiteral("PDF (*.pdf)"));
        chooser->setObjectName(QStringLiteral("dlgSaveProof"));
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->setAcceptMode(QFileDialog::AcceptSave);
        chooser->setDefaultSuffix(QStringLiteral("pdf"));
        // Proposed: "<list> proof.pdf" beside the list.
        const QFileInfo list(m_source ? m_source->listPath() : m_job->merge().table().path);
        chooser->setDirectory(list.absolutePath());
        // completeBaseName drops only the last suffix, so "guests.xlsx" gives "guests" and
        // "a.b.csv" gives "a.b".
        chooser->selectFile(m_strings.format(u"strProofFileName", {list.completeBaseName()}) + QStringLiteral(".pdf"));
        connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) { writeProofSheet(path); });
        chooser->open();
    });
    // m_job was already set by the initializer. Passing it through setJob runs the same filling,
    // marking and prompting as any later change of job.
    setJob(std::move(m_job));
}

// Defined here, where BatchRun, RecordRowStore and BaseConnection are complete types, so that
// their unique_ptr members can be destroyed.
TfrmBatch::~TfrmBatch() = default;

// Rebuilds the table from a data table: one column per data column, plus a status column at the
// end. The key column choice is kept when the new table still has that column.
void TfrmBatch::fillRows(const DataTable& table)
{
    const QSignalBlocker block(tblRows);
    tblRows->clear();
    // The status column follows the data columns: with 3 data columns it is column 3, and there
    // are 4 columns in all.
    m_statusColumn = int(table.columns.size());
    tblRows->setColumnCount(m_statusColumn + 1);
    // An empty column list leaves the remembered columns as they were.
    if (!table.columns.isEmpty())
        AppSettings::setLastListColumns(table.columns); // offered by the Text page's "Insert field"
    QStringList headers = table.columns;
    headers << m_strings.text(u"strBatchStatusColumn");
    tblRows->setHorizontalHeaderLabels(headers);
    tblRows->setRowCount(int(table.rows.size()));
    for (int r = 0; r < tblRows->rowCount(); ++r) {
        const DataRow& row = table.rows[std::size_t(r)];
        for (int c = 0; c < m_statusColumn; ++c) {
            // A row with fewer cells than there are columns gets empty cells for the rest.
            auto* item = new QTableWidgetItem(c < row.cells.size() ? row.cells[c] : QString());
            // Only the first column can be ticked. Each fill starts with every tick cleared.
            if (c == 0) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
            tblRows->setItem(r, c, item);
        }
        // Created empty so that setStatus finds an item in every row.
        tblRows->setItem(r, m_statusColumn, new QTableWidgetItem());
    }
    // Read before clear, so the key chosen so far can be kept.
    const QString key = cbbKeyColumn->currentData().toString();
    const QSignalBlocker blockKey(cbbKeyColumn);
    cbbKeyColumn->clear();
    cbbKeyColumn->addItem(m_strings.text(u"strBatchNoKey"), QString());
    for (const QString& c : table.columns)
        cbbKeyColumn->addItem(c, c);
    // The key chosen stays; at first it is the column the barcode takes.
    const QString keep = !key.isEmpty() && table.columnIndex(key) >= 0 ? key
                         : m_job                                        ? barcodeKeyColumn(m_job->merge().layers(), table.columns)
                                                                        : QString();
    // findData gives -1 when the value is not offered; std::max turns that into 0, the "no key"
    // entry.
    cbbKeyColumn->setCurrentIndex(std::max(0, cbbKeyColumn->findData(keep)));
}

void TfrmBatch::setJob(std::unique_ptr<BatchJob> job, const DataTable& shownTable)
{
    // Replacing m_job destroys the previous job.
    m_job = std::move(job);
    // Without a job, the table passed in is shown instead, so a person still sees what the list
    // holds.
    fillRows(m_job ? m_job->merge().table() : shownTable);
    lblPreview->setPixmap({});
    btnCheck->setEnabled(bool(m_job));
    btnProof->setEnabled(bool(m_job));
    // Every run button goes off. setButtons also enables the list tools only when there is a job.
    setButtons(false, false, false, false);
    updateChosenCount();
    if (!m_job)
        return; // the prompt says why the list cannot be used yet
    // Rows already in the record: the list goes on where it stopped.
    std::vector<int> left;
    try {
        // rowsLeft can throw, and so can noteInterrupted below; each is caught on its own so that
        // the window stays usable.
        left = m_job->rowsLeft();
    } catch (const KvellisError& e) {
        // The record beside the list belongs to another list: nothing is sent over it.
        const DataTable table = m_job->merge().table();
        setJob(nullptr, table);
        prompt(userMessage(e, m_strings));
        return;
    }
    // Put into a set for lookups; every row not left to send is marked as sent.
    const std::set<int> leftSet(left.begin(), left.end());
    for (int r = 0; r < m_job->rowCount(); ++r)
        if (!leftSet.contains(r))
            setStatus(r, m_strings.text(u"strBatchStatusSent"));
    // A send the program did not live to see end: its badge may be written.
    try {
        for (const int r : m_job->noteInterrupted())
            setStatus(r, m_strings.text(u"strBatchStatusInterrupted"));
    } catch (const KvellisError& e) {
        prompt(userMessage(e, m_strings));
    }
    // For example, 120 rows with 80 left gives the arguments 40, 120 and 80.
    if (left.size() < std::size_t(m_job->rowCount()))
        prompt(m_strings.format(u"strBatchGoOn", {QString::number(m_job->rowCount() - int(left.size())),
                                                   QString::number(m_job->rowCount()), QString::number(left.size())}));
    else
        prompt(m_strings.text(u"strBatchChooseRows"));

    if (m_job->rowCount() > 0) {
        // The first row still to go; when every row is sent, row 0.
        const int first = left.empty() ? 0 : left.front();
        showCurrentRow(first);
    }
}

void TfrmBatch::setListSource(std::unique_ptr<ListSource> source, const ListSetup& setup)
{
    m_source = std::move(source);
    // The panel is made once. Later calls reuse it and only apply the new setup.
    if (!m_listOptions) {
        m_listOptions = new ListOptionsPanel(m_strings, this);
        m_column->insertWidget(0, m_listOptions);
        // Room for the options without squeezing the rows, within the screen.
        const int wanted = height() + m_listOptions->sizeHint().height();
        resize(width(), screen() ? std::min(wanted, screen()->availableGeometry().height() * 9 / 10) : wanted);
        // Queued: the panel's box that said so is rebuilt by the answer.
        connect(m_listOptions, &ListOptionsPanel::changed, this, [this] { applyListSetup(m_listOptions->setup()); }, Qt::QueuedConnection);
    }
    // Applied at once for the setup given; later changes come from the panel's signal.
    applyListSetup(setup);
}

// The setup is taken by value because it is corrected against the file before being shown, saved
// and used.
void TfrmBatch::applyListSetup(ListSetup setup)
{
    // Nothing changes while a list is being sent, or while there is no list source.
    if (m_running || !m_source)
        return;
    ListOptionsPanel::Shown shown;
    shown.firstTemplate = m_source->firstPath();
    // A name set through setTemplateName wins over the first template's file name.
    shown.firstTemplateName = m_templateName.isEmpty() ? QFileInfo(m_source->firstPath()).fileName() : m_templateName;
    try {
        // Reading the sheets or the table can throw; the window is then left without a job and
        // without rows.
        shown.sheets = m_source->sheets();
        // A sheet remembered that the file no longer has: the first.
        if (!shown.sheets.contains(setup.sheet))
            setup.sheet = shown.sheets.value(0);
        shown.table = m_source->table(setup.sheet);
    } catch (const KvellisError& e) {
        setJob(nullptr);
        prompt(userMessage(e, m_strings));
        return;
    }
    // Choices that name a column this sheet does not have are left out.
    setup.mappings.removeIf([&shown](const ColumnMapping& m) { return shown.table.columnIndex(m.column) < 0; });
    // The template rules go along with the template column, since they choose templates by that
    // column's values.
    if (shown.table.columnIndex(setup.templateColumn) < 0) {
        setup.templateColumn.clear();
        setup.rules.clear();
    }
    shown.fields = m_source->fields(setup);
    m_listOptions->showList(shown, setup);
    // The corrected setup is remembered, keyed by both the first template's path and the list's
    // path.
    AppSettings::setListSetup(m_source->firstPath(), m_source->listPath(), setup);
    try {
        setJob(m_source->makeJob(setup));
    } catch (const KvellisError& e) {
        // The table read is still shown, so a person can see the columns that the options refer
        // to.
        setJob(nullptr, shown.table);
        prompt(m_strings.format(u"strListNotReady", {userMessage(e, m_strings)}));
    }
}

bool TfrmBatch::running() const
{
    // Also true while the shared event's window is writing, even after this window's own run has
    // ended.
    return m_running || (m_event && m_event->running());
}

void TfrmBatch::setEventFiles(const QString& catalogPath, const QString& dataFolder)
{
    m_catalogPath = catalogPath;
    m_dataFolder = dataFolder;
}

TfrmSharedEvent* TfrmBatch::openSharedEvent()
{
    // Not offered while a list is running here, since the event would need the same bases.
    if (m_running)
        return nullptr;
    // m_event is a QPointer, so it turns null once the event window is closed and deleted; a new
    // window is then made.
    if (m_event) {
        m_event->raise();
        return m_event;
    }
    TfrmSharedEvent::Bases bases;
    bases.link = &m_link;
    bases.portChosen = m_portChosen;
    // Ports are separated by commas, trimmed, and empty parts are skipped: "COM3, ,COM4" gives
    // COM3 and COM4.
    for (const QString& part : edtMoreBases->text().split(u',')) {
        if (!part.trimmed().isEmpty())
            bases.morePorts << part.trimmed();
    }
    bases.handsFree = chkHandsFree->isChecked();
    m_event = new TfrmSharedEvent(m_strings, bases, {m_catalogPath, m_dataFolder}, this);
    m_event->setAttribute(Qt::WA_DeleteOnClose);
    // Over this window: its list and bases wait while the event has them.
    m_event->open();
    return m_event;
}

const std::vector<TfrmBatch::BaseControls>& TfrmBatch::baseControls() const
{
    return m_prompts->controls();
}

// Returns the page count, or 0 when there is no job or the writing failed.
int TfrmBatch::writeProofSheet(const QString& path, int perPage)
{
    if (!m_job)
        return 0;
    const MailMerge& merge = m_job->merge();
    const DataTable& table = merge.table();
    // For example, 3 designs and the name "Guest" give "Guest (+2)".
    const QString templates = m_job->designCount() > 1 ? QStringLiteral("%1 (+%2)").arg(m_templateName).arg(m_job->designCount() - 1) : m_templateName;
    const QString header = m_strings.format(u"strProofHeader", {templates, QFileInfo(table.path).fileName(),
                                                                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                                                 QString::number(merge.rowCount())});
    // QSaveFile replaces the target only on commit; cancelWriting in the catch leaves any earlier
    // file untouched.
    QSaveFile file(path);
    try {
        if (!file.open(QIODevice::WriteOnly))
            throw KvellisError(file.errorString());
        std::unique_ptr<ProofSheet> sheet;
        for (int row = 0; row < merge.rowCount(); ++row) {
            QImage picture;
            try {
                picture = m_job->prepare(row).builder().previewImage();
            } catch (const KvellisError& e) {
                // A row that cannot be made is left out; its status says why.
                setStatus(row, userMessage(e, m_strings));
                continue;
            }
            // The sheet is made at the first row that can be made, so the cell also fits that
            // row's picture. If no row can be made, no sheet is ever made.
            if (!sheet) {
                // Every badge at its own size, in cells that hold the largest.
                QSize cell;
                for (int d = 0; d < m_job->designCount(); ++d)
                    cell = cell.expandedTo(QSize(m_job->badgeAt(d).type.width, m_job->badgeAt(d).type.height));
                sheet = std::make_unique<ProofSheet>(file, header, cell.expandedTo(picture.size()), perPage);
            }
            sheet->add(row, rowName(row), picture);
        }
        if (!sheet)
            throw KvellisError(m_strings.format(u"strBatchNoRows", {QDir::toNativeSeparators(table.path)}));
        // finish gives the page count; the sheet is released before the file is committed.
        const int pages = sheet->finish();
        sheet.reset();
        if (!file.commit())
            throw KvellisError(file.errorString());
        // A single page takes its own string.
        prompt(m_strings.format(pages == 1 ? u"strProofWrittenOne" : u"strProofWritten",
                               {QDir::toNativeSeparators(path), QString::number(pages)}));
        return pages;
    } catch (const KvellisError& e) {
        file.cancelWriting();
        prompt(m_strings.format(u"strProofFailed", {userMessage(e, m_strings)}));
        return 0;
    }
}

// Returns null when there is no job; otherwise the dialog, opened without blocking and deleted on
// close.
ListCheckDialog* TfrmBatch::checkList()
{
    if (!m_job)
        return nullptr;
    // Each row is checked with its own design; barcodes on the badge's own picture.
    const DesignRowCheck barcodes = [this](int, int row, const std::vector<DesignLayer>&) {
        std::vector<KvellisError> found;
        for (const BarcodeWarning& w : BarcodeCheck::run(m_job->prepare(row).builder()))
            found.push_back(w.text);
        return found;
    };
    std::vector<std::vector<DesignLayer>> designs;
    for (int d = 0; d < m_job->designCount(); ++d)
        designs.push_back(m_job->mergeOf(d).layers());
    // Empty data means no key column was chosen.
    const QString key = cbbKeyColumn->currentData().toString();
    auto* dialog = new ListCheckDialog(checkListByDesign(designs, m_job->choice(), m_job->merge().table(), key, barcodes), m_strings, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QString TfrmBatch::rowName(int row) const
{
    return m_job ? m_job->merge().rowName(row) : QString();
}

// A row that cannot be made gets its reason in the status column and a null image.
QImage TfrmBatch::rowPreview(int row)
{
    if (!m_job)
        return {};
    try {
        return m_job->prepare(row).builder().previewImage();
    } catch (const KvellisError& e) {
        setStatus(row, userMessage(e, m_strings));
        return {};
    }
}

// Shows a row's badge in the preview, shrunk to fit, and tells listeners about the full-size
// picture.
void TfrmBatch::showRow(int row)
{
    const QImage preview = rowPreview(row);
    if (preview.isNull()) {
        lblPreview->setPixmap({});
        return;
    }
    // Clamped to at least 1×1 so a label not yet laid out never scales the picture to nothing.
    const QSize room = lblPreview->size().expandedTo(QSize(1, 1));
    // The picture is only ever shrunk, never enlarged. For example, 600×400 in a 300×140 label
    // scales by min(0.5, 0.35) to 210×140.
    lblPreview->setPixmap(QPixmap::fromImage(preview.width() > room.width() || preview.height() > room.height()
                                                 ? preview.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                                 : preview));
    emit rowShown(row, preview);
}

void TfrmBatch::showCurrentRow(int row)
{
    // The row at hand is current, not chosen: choosing rows is the person's.
    tblRows->selectionModel()->setCurrentIndex(tblRows->model()->index(row, 0), QItemSelectionModel::NoUpdate);
    showRow(row);
}

void TfrmBatch::setStatus(int row, const QString& text)
{
    // A row outside the table, or one without a status item, is passed over.
    if (QTableWidgetItem* item = tblRows->item(row, m_statusColumn))
        item->setText(text);
}

// The four flags govern only the run's buttons. The list tools follow m_running and m_job, and the
// chosen-rows button is handled by updateChosenCount.
void TfrmBatch::setButtons(bool next, bool skip, bool retry, bool stop)
{
    btnSendList->setEnabled(!m_running && m_job);
    btnSharedEvent->setEnabled(!m_running);
    btnCheck->setEnabled(!m_running && m_job);
    btnProof->setEnabled(!m_running && m_job);
    // The list's options stay as they are while it is sent.
    if (m_listOptions)
        m_listOptions->setEnabled(!m_running);
    btnNext->setEnabled(next);
    btnSkip->setEnabled(skip);
    btnRetry->setEnabled(retry);
    btnStop->setEnabled(stop);
}

void TfrmBatch::prompt(const QString& text)
{
    lblPrompt->setText(text);
    // The accessible name follows the text, so a screen reader reads the current prompt.
    lblPrompt->setAccessibleName(text);
}

