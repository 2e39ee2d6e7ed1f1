#include "app/TfrmBatch.h"

#include "app/AppSettings.h"
#include "app/ListCheckDialog.h"
#include "designer/MailMerge.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "log/KvellisError.h"
#include "transfer/BatchJob.h"
#include "transfer/BarcodeCheck.h"
#include "transfer/BatchRecord.h"
#include "transfer/BatchRun.h"
#include "transfer/ProofSheet.h"
#include "link/BaseConnection.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QSaveFile>
#include <QHBoxLayout>
#include <QHeaderView>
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
    , m_send(link)
    , m_strings(strings)
    , m_portChosen(std::move(portChosen))
{
    setObjectName(QStringLiteral("TfrmBatch"));
    setWindowTitle(strings.text(u"strBatchTitle"));
    resize(760, 520);

    const DataTable& table = m_job->merge().table();
    tblRows = new QTableWidget(this);
    tblRows->setObjectName(QStringLiteral("tblRows"));
    tblRows->setAccessibleName(strings.text(u"strBatchRowsName"));
    m_statusColumn = int(table.columns.size());
    tblRows->setColumnCount(m_statusColumn + 1);
    AppSettings::setLastListColumns(table.columns); // offered by the Text page's "Insert field"
    QStringList headers = table.columns;
    headers << strings.text(u"strBatchStatusColumn");
    tblRows->setHorizontalHeaderLabels(headers);
    tblRows->setRowCount(m_job->rowCount());
    tblRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRows->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblRows->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < m_job->rowCount(); ++r) {
        const DataRow& row = table.rows[std::size_t(r)];
        for (int c = 0; c < m_statusColumn; ++c)
            tblRows->setItem(r, c, new QTableWidgetItem(c < row.cells.size() ? row.cells[c] : QString()));
        tblRows->setItem(r, m_statusColumn, new QTableWidgetItem());
    }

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

    auto button = [this](const char* name, const char16_t* key) {
        auto* b = new QPushButton(m_strings.text(key), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(b->text());
        return b;
    };
    btnSendList = button("btnSendList", u"strBatchSendList");
    btnNext = button("btnNext", u"strBatchNext");
    btnSkip = button("btnSkip", u"strBatchSkip");
    btnRetry = button("btnRetry", u"strBatchRetry");
    btnStop = button("btnStop", u"strBatchStop");
    btnCheck = button("btnCheck", u"strBatchCheck");
    btnProof = button("btnProof", u"strBatchProof");

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnSendList, btnNext, btnSkip, btnRetry, btnStop})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnCheck);
    buttons->addWidget(btnProof);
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
    m_baseGrid = new QGridLayout;

    auto* column = new QVBoxLayout(this);
    column->addWidget(tblRows, 1);
    column->addWidget(lblPreview);
    column->addWidget(lblPrompt);
    column->addLayout(bases);
    column->addLayout(m_baseGrid);
    column->addLayout(buttons);

    // Rows already in the record: the list goes on where it stopped.
    const std::vector<int> left = m_job->rowsLeft();
    const std::set<int> leftSet(left.begin(), left.end());
    for (int r = 0; r < m_job->rowCount(); ++r)
        if (!leftSet.contains(r))
            setStatus(r, m_strings.text(u"strBatchStatusSent"));
    if (left.size() < std::size_t(m_job->rowCount()))
        prompt(m_strings.format(u"strBatchGoOn", {QString::number(m_job->rowCount() - int(left.size())),
                                                   QString::number(m_job->rowCount()), QString::number(left.size())}));
    else
        prompt(m_strings.text(u"strBatchChooseRows"));
    setButtons(false, false, false, false);

    connect(tblRows, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!m_running && row >= 0)
            showRow(row);
    });
    connect(btnSendList, &QPushButton::clicked, this, &TfrmBatch::startQueue);
    connect(btnNext, &QPushButton::clicked, this, &TfrmBatch::sendCurrent);
    connect(btnRetry, &QPushButton::clicked, this, &TfrmBatch::sendCurrent);
    connect(btnSkip, &QPushButton::clicked, this, &TfrmBatch::skipCurrent);
    connect(btnStop, &QPushButton::clicked, this, &TfrmBatch::stopQueue);
    connect(btnCheck, &QPushButton::clicked, this, &TfrmBatch::checkList);
    connect(btnProof, &QPushButton::clicked, this, [this] {
        auto* chooser = new QFileDialog(this, m_strings.text(u"strProofSaveTitle"), QString(), QStringLiteral("PDF (*.pdf)"));
        chooser->setObjectName(QStringLiteral("dlgSaveProof"));
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->setAcceptMode(QFileDialog::AcceptSave);
        chooser->setDefaultSuffix(QStringLiteral("pdf"));
        // Proposed: "<list> proof.pdf" beside the list.
        const QFileInfo list(m_job->merge().table().path);
        chooser->setDirectory(list.absolutePath());
        chooser->selectFile(m_strings.format(u"strProofFileName", {list.completeBaseName()}) + QStringLiteral(".pdf"));
        connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) { writeProofSheet(path); });
        chooser->open();
    });
    connect(&m_send, &SendImage::finished, this, &TfrmBatch::onSendFinished);
    if (m_job->rowCount() > 0) {
        const int first = left.empty() ? 0 : left.front();
        showCurrentRow(first);
    }
}

TfrmBatch::~TfrmBatch() = default;

int TfrmBatch::writeProofSheet(const QString& path, int perPage)
{
    if (m_running)
        return 0;
    const MailMerge& merge = m_job->merge();
    const DataTable& table = merge.table();
    const QString header = m_strings.format(u"strProofHeader", {m_templateName, QFileInfo(table.path).fileName(),
                                                                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                                                 QString::number(merge.rowCount())});
    QSaveFile file(path);
    try {
        if (!file.open(QIODevice::WriteOnly))
            throw KvellisError(file.errorString());
        std::unique_ptr<ProofSheet> sheet;
        for (int row = 0; row < merge.rowCount(); ++row) {
            QImage picture;
            try {
                picture = m_job->prepare(row).previewImage();
            } catch (const KvellisError& e) {
                // A row that cannot be made is left out; its status says why.
                setStatus(row, userMessage(e, m_strings));
                continue;
            }
            if (!sheet)
                sheet = std::make_unique<ProofSheet>(file, header, picture.size(), perPage);
            sheet->add(row, rowName(row), picture);
        }
        if (!sheet)
            throw KvellisError(m_strings.format(u"strBatchNoRows", {QDir::toNativeSeparators(table.path)}));
        const int pages = sheet->finish();
        sheet.reset();
        if (!file.commit())
            throw KvellisError(file.errorString());
        prompt(m_strings.format(pages == 1 ? u"strProofWrittenOne" : u"strProofWritten",
                               {QDir::toNativeSeparators(path), QString::number(pages)}));
        return pages;
    } catch (const KvellisError& e) {
        file.cancelWriting();
        prompt(m_strings.format(u"strProofFailed", {userMessage(e, m_strings)}));
        return 0;
    }
}

ListCheckDialog* TfrmBatch::checkList()
{
    const MailMerge& merge = m_job->merge();
    // Barcodes are checked on the badge's own picture, made by the job's
    // builder, which a send under way holds: not while the list is sent.
    RowCheck barcodes;
    if (!m_running) {
        barcodes = [this](int row, const std::vector<DesignLayer>&) {
            std::vector<KvellisError> found;
            for (const BarcodeWarning& w : BarcodeCheck::run(m_job->prepare(row)))
                found.push_back(w.text);
            return found;
        };
    }
    auto* dialog = new ListCheckDialog(::checkList(merge.layers(), merge.table(), {}, barcodes), m_strings, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QString TfrmBatch::rowName(int row) const
{
    return m_job->merge().rowName(row);
}

QImage TfrmBatch::rowPreview(int row)
{
    try {
        return m_job->prepare(row).previewImage();
    } catch (const KvellisError& e) {
        setStatus(row, userMessage(e, m_strings));
        return {};
    }
}

void TfrmBatch::showRow(int row)
{
    const QImage preview = rowPreview(row);
    if (preview.isNull()) {
        lblPreview->setPixmap({});
        return;
    }
    const QSize room = lblPreview->size().expandedTo(QSize(1, 1));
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
    if (QTableWidgetItem* item = tblRows->item(row, m_statusColumn))
        item->setText(text);
}

void TfrmBatch::setButtons(bool next, bool skip, bool retry, bool stop)
{
    btnSendList->setEnabled(!m_running);
    // The proof sheet makes every badge with the job's builder, which a send holds.
    btnProof->setEnabled(!m_running);
    btnNext->setEnabled(next);
    btnSkip->setEnabled(skip);
    btnRetry->setEnabled(retry);
    btnStop->setEnabled(stop);
}

void TfrmBatch::prompt(const QString& text)
{
    lblPrompt->setText(text);
    lblPrompt->setAccessibleName(text);
}

void TfrmBatch::startQueue()
{
    if (m_running)
        return;
    // The chosen rows (one or more), or every row not sent yet.
    std::set<int> chosen;
    for (const QModelIndex& index : tblRows->selectionModel()->selectedRows())
        chosen.insert(index.row());
    std::vector<int> queue;
    if (!chosen.empty())
        queue.assign(chosen.begin(), chosen.end());
    else
        queue = m_job->rowsLeft();
    // A row that cannot be made (a bad cell, a missing picture) is skipped
    // and marked now, so the run never asks for a badge it cannot send.
    m_queue.clear();
    for (int row : queue) {
        try {
            m_job->prepare(row);
            m_queue.push_back(row);
        } catch (const KvellisError& e) {
            const QString why = userMessage(e, m_strings);
            try {
                m_job->markSkipped(row, why);
            } catch (const KvellisError& recordError) {
                prompt(userMessage(recordError, m_strings));
            }
            setStatus(row, m_strings.format(u"strBatchStatusCannotBeMade", {why}));
        }
    }
    if (m_queue.empty() && queue.size() > 0) {
        prompt(m_strings.text(u"strBatchNothingToSend"));
        return;
    }
    if (m_queue.empty()) {
        prompt(m_strings.format(u"strBatchAllSent", {QString::number(m_job->rowCount()),
                                                     QDir::toNativeSeparators(m_job->record().path())}));
        return;
    }
    if (!m_portChosen()) {
        prompt(m_strings.text(u"strNoPortChosen"));
        return;
    }
    if (chkHandsFree->isChecked() || !edtMoreBases->text().trimmed().isEmpty()) {
        startOnBases();
        return;
    }
    m_running = true;
    m_at = 0;
    sendCurrent();
}

void TfrmBatch::startOnBases()
{
    constexpr int kMaxBases = 4;
    QStringList ports;
    for (const QString& part : edtMoreBases->text().split(u',')) {
        if (!part.trimmed().isEmpty())
            ports << part.trimmed();
    }
    if (1 + ports.size() > kMaxBases) {
        prompt(m_strings.format(u"strBatchTooManyBases", {QString::number(kMaxBases)}));
        return;
    }
    // A run before this one is over: its bases go before new ones open.
    m_run.reset();
    m_moreBases.clear();
    std::vector<BaseLink*> links {&m_link};
    for (const QString& port : ports) {
        m_moreBases.push_back(std::make_unique<BaseConnection>(port));
        links.push_back(&m_moreBases.back()->link());
    }
    for (BaseControls& c : m_baseControls) {
        delete c.prompt;
        delete c.next;
        delete c.skip;
        delete c.retry;
    }
    m_baseControls.clear();
    m_run = std::make_unique<BatchRun>(*m_job, m_queue, links);
    m_run->setHandsFree(chkHandsFree->isChecked());
    BatchRun* run = m_run.get();
    for (int n = 1; n <= int(links.size()); ++n) {
        BaseControls c;
        const QString number = QString::number(n);
        c.prompt = new QLabel(this);
        c.prompt->setObjectName(QStringLiteral("lblBase") + number);
        c.prompt->setWordWrap(true);
        auto button = [&](const char* name, const char16_t* key) {
            auto* b = new QPushButton(m_strings.text(key), this);
            b->setObjectName(QString::fromLatin1(name) + number);
            b->setAccessibleName(m_strings.format(u"strBatchBaseControl", {number, b->text()}));
            b->setEnabled(false);
            return b;
        };
        c.next = button("btnNext", u"strBatchNext");
        c.skip = button("btnSkip", u"strBatchSkip");
        c.retry = button("btnRetry", u"strBatchRetry");
        connect(c.next, &QPushButton::clicked, run, [run, n] { run->next(n); });
        connect(c.skip, &QPushButton::clicked, run, [run, n] { run->skip(n); });
        connect(c.retry, &QPushButton::clicked, run, [run, n] { run->retry(n); });
        m_baseGrid->addWidget(c.prompt, n - 1, 0);
        m_baseGrid->addWidget(c.next, n - 1, 1);
        m_baseGrid->addWidget(c.skip, n - 1, 2);
        m_baseGrid->addWidget(c.retry, n - 1, 3);
        m_baseControls.push_back(c);
    }
    m_baseGrid->setColumnStretch(0, 1);
    const QString total = QString::number(m_job->rowCount());
    const auto rowArgs = [this, total](int base, int row) {
        return QStringList{QString::number(base), QString::number(row + 1), total, rowName(row)};
    };
    connect(run, &BatchRun::rowAwaiting, this, [this, rowArgs](int base, int row) {
        const bool handsFree = chkHandsFree->isChecked();
        setBasePrompt(base, m_strings.format(handsFree ? u"strBatchBaseLayBadge" : u"strBatchBasePutBadge", rowArgs(base, row)),
                      !handsFree, true, false);
    });
    connect(run, &BatchRun::rowSending, this, [this, rowArgs](int base, int row) {
        setStatus(row, m_strings.text(u"strBatchStatusSending"));
        setBasePrompt(base, m_strings.format(u"strBatchBaseSending", rowArgs(base, row)), false, false, false);
    });
    connect(run, &BatchRun::rowSent, this, [this, rowArgs](int base, int row) {
        setStatus(row, m_strings.format(u"strBatchStatusSentBy", {QString::number(base)}));
        setBasePrompt(base, m_strings.format(u"strBatchBaseSent", rowArgs(base, row)), false, false, false);
    });
    connect(run, &BatchRun::awaitingLift, this, [this, rowArgs](int base, int row) {
        setBasePrompt(base, m_strings.format(u"strBatchBaseLiftBadge", rowArgs(base, row)), false, false, false);
    });
    connect(run, &BatchRun::baseFailed, this, [this, rowArgs](int base, int row, const QString& why) {
        setStatus(row, m_strings.format(u"strBatchStatusFailed", {why}));
        setBasePrompt(base, m_strings.format(u"strBatchBaseFailed", rowArgs(base, row) << why), false, false, true);
    });
    connect(run, &BatchRun::rowSkipped, this, [this](int, int row, const QString&) {
        setStatus(row, m_strings.text(u"strBatchStatusSkipped"));
    });
    connect(run, &BatchRun::baseIdle, this, [this](int base) {
        setBasePrompt(base, m_strings.format(u"strBatchBaseIdle", {QString::number(base)}), false, false, false);
    });
    connect(run, &BatchRun::recordFailed, this, [this](const QString& text) { prompt(text); });
    connect(run, &BatchRun::finished, this, &TfrmBatch::onRunFinished);
    // The strings of the link's failures, as the single-base queue words them.
    run->setDescribe([this](int, const SendImageResult& result) {
        if (result.error)
            return userMessage(*result.error, m_strings);
        const QString key = result.end == SendImageResult::End::AlreadySending ? QStringLiteral("waitNFCOffMsg") : result.key;
        return m_strings.contains(key) ? m_strings.text(key).trimmed() : key;
    });
    m_running = true;
    setButtons(false, false, false, true);
    prompt(QString());
    run->start();
}

void TfrmBatch::setBasePrompt(int base, const QString& text, bool next, bool skip, bool retry)
{
    if (base < 1 || base > int(m_baseControls.size()))
        return;
    const BaseControls& c = m_baseControls[std::size_t(base - 1)];
    c.prompt->setText(text);
    c.prompt->setAccessibleName(text);
    c.next->setEnabled(next);
    c.skip->setEnabled(skip);
    c.retry->setEnabled(retry);
}

void TfrmBatch::onRunFinished(bool complete)
{
    m_running = false;
    for (const BaseControls& c : m_baseControls) {
        c.next->setEnabled(false);
        c.skip->setEnabled(false);
        c.retry->setEnabled(false);
    }
    const int sent = int(m_job->record().sentRows().size());
    if (complete)
        prompt(m_strings.format(u"strBatchDone", {QString::number(sent), QString::number(m_job->rowCount())}));
    else
        stopQueueMessage();
    setButtons(false, false, false, false);
}

void TfrmBatch::sendCurrent()
{
    if (!m_running || m_at >= m_queue.size() || m_send.isRunning())
        return;
    const int row = m_queue[m_at];
    showCurrentRow(row);
    try {
        m_job->prepare(row);
    } catch (const KvellisError& e) {
        const QString why = userMessage(e, m_strings);
        setStatus(row, why);
        prompt(m_strings.format(u"strBatchRowCannotBeMade", {QString::number(row + 1), rowName(row), why}));
        setButtons(false, true, true, true);
        return;
    }
    prompt(m_strings.format(u"strBatchSending", {QString::number(row + 1), QString::number(m_job->rowCount()), rowName(row)}));
    setStatus(row, m_strings.text(u"strBatchStatusSending"));
    setButtons(false, false, false, true);
    try {
        m_send.start(m_job->prepare(row));
    } catch (const KvellisError& e) {
        onEnded(false, userMessage(e, m_strings));
    }
}

void TfrmBatch::onSendFinished(const SendImageResult& result)
{
    using End = SendImageResult::End;
    switch (result.end) {
    case End::Sent:
        onEnded(true, result.key);
        break;
    case End::Error:
        onEnded(false, result.error ? userMessage(*result.error, m_strings) : QString());
        break;
    case End::AlreadySending:
        onEnded(false, QStringLiteral("waitNFCOffMsg"));
        break;
    case End::NoBase:
    case End::Refused:
    case End::Failed:
    case End::Cancelled:
        onEnded(false, result.key);
        break;
    }
}

void TfrmBatch::onEnded(bool success, const QString& key)
{
    if (m_at >= m_queue.size())
        return;
    const int row = m_queue[m_at];
    const QString why = m_strings.contains(key) ? m_strings.text(key).trimmed() : key;
    if (!success) {
        try {
            m_job->markFailed(row, why);
        } catch (const KvellisError& e) {
            prompt(userMessage(e, m_strings));
        }
        setStatus(row, m_strings.format(u"strBatchStatusFailed", {why}));
        prompt(m_strings.format(u"strBatchBadgeFailed", {QString::number(row + 1), rowName(row), why}));
        setButtons(false, true, true, true);
        return;
    }
    try {
        m_job->markSent(row);
    } catch (const KvellisError& e) {
        // The badge was written, but the record could not say so: stop, so no badge goes unrecorded.
        setStatus(row, m_strings.text(u"strBatchStatusSent"));
        prompt(userMessage(e, m_strings));
        m_running = false;
        setButtons(false, false, false, false);
        return;
    }
    setStatus(row, m_strings.text(u"strBatchStatusSent"));
    if (!m_running) { // stopped while this badge was on its way
        stopQueueMessage();
        return;
    }
    advance();
}

void TfrmBatch::stopQueueMessage()
{
    const int sent = int(m_job->record().sentRows().size());
    prompt(m_strings.format(u"strBatchStoppedWindow", {QString::number(sent), QString::number(m_job->rowCount())}));
    setButtons(false, false, false, false);
}

void TfrmBatch::advance()
{
    ++m_at;
    if (m_at >= m_queue.size()) {
        m_running = false;
        const int sent = int(m_job->record().sentRows().size());
        prompt(m_strings.format(u"strBatchDone", {QString::number(sent), QString::number(m_job->rowCount())}));
        setButtons(false, false, false, false);
        return;
    }
    const int row = m_queue[m_at];
    showCurrentRow(row);
    prompt(m_strings.format(u"strBatchPutBadge", {QString::number(row + 1), QString::number(m_job->rowCount()), rowName(row)}));
    setButtons(true, true, false, true);
}

void TfrmBatch::skipCurrent()
{
    if (!m_running || m_send.isRunning() || m_at >= m_queue.size())
        return;
    const int row = m_queue[m_at];
    try {
        m_job->markSkipped(row, m_strings.text(u"strBatchStatusSkipped"));
    } catch (const KvellisError& e) {
        prompt(userMessage(e, m_strings));
    }
    setStatus(row, m_strings.text(u"strBatchStatusSkipped"));
    advance();
}

void TfrmBatch::stopQueue()
{
    if (!m_running)
        return;
    if (m_run && m_run->running()) {
        // Badges on their way finish and are recorded; finished() follows.
        m_run->stop();
        return;
    }
    // A badge on its way finishes and is recorded; nothing more is started.
    m_running = false;
    stopQueueMessage();
}

void TfrmBatch::done(int result)
{
    stopQueue();
    QDialog::done(result);
}
