// The Batch window's run: which rows go, the BatchRun that sends them on one
// base or several, and what the window shows of it.
#include "app/TfrmBatch.h"

#include "app/BasePromptGrid.h"

#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "link/BaseConnection.h"
#include "lists/BatchJob.h"
#include "lists/BatchRecord.h"
#include "lists/BatchRun.h"
#include "lists/RecordRowStore.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <set>

std::vector<int> TfrmBatch::chosenRows() const
{
    std::vector<int> rows;
    for (int r = 0; r < tblRows->rowCount(); ++r) {
        if (const QTableWidgetItem* item = tblRows->item(r, 0); item && item->checkState() == Qt::Checked)
            rows.push_back(r);
    }
    return rows;
}

void TfrmBatch::updateChosenCount()
{
    const int count = int(chosenRows().size());
    btnSendChosen->setText(m_strings.format(u"strBatchSendChosen", {QString::number(count)}));
    btnSendChosen->setAccessibleName(btnSendChosen->text());
    btnSendChosen->setEnabled(!m_running && count > 0 && m_job);
}

void TfrmBatch::sendList()
{
    if (m_running || !m_job)
        return;
    try {
        startQueue(m_job->rowsLeft());
    } catch (const KvellisError& e) {
        prompt(userMessage(e, m_strings));
    }
}

void TfrmBatch::sendChosen()
{
    if (m_running || !m_job)
        return;
    const std::vector<int> chosen = chosenRows();
    if (chosen.empty())
        return;
    const std::set<int> sent = m_job->record().sentRows(); // 1-based
    std::vector<int> fresh;
    QStringList again;
    for (int row : chosen) {
        if (sent.contains(row + 1))
            again << QStringLiteral("%1 (%2)").arg(row + 1).arg(rowName(row));
        else
            fresh.push_back(row);
    }
    if (again.isEmpty()) {
        startQueue(chosen);
        return;
    }
    // A badge already written is written again only when the person says so.
    auto* box = new QMessageBox(QMessageBox::Question, m_strings.text(u"strBatchTitle"),
                                m_strings.format(u"strBatchSendAgain", {QString::number(again.size()), again.join(QStringLiteral(", "))}),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("dlgSendAgain"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    connect(box, &QMessageBox::finished, this, [this, box, chosen, fresh] {
        if (m_running)
            return;
        if (box->clickedButton() == box->button(QMessageBox::Yes))
            startQueue(chosen);
        else if (!fresh.empty())
            startQueue(fresh);
        else
            prompt(m_strings.text(u"strBatchNothingNew"));
    });
    box->open();
}

void TfrmBatch::startQueue(const std::vector<int>& rows)
{
    if (m_running)
        return;
    // A row that cannot be made (a bad cell, a missing picture) is skipped
    // and marked now, so the run never asks for a badge it cannot send.
    m_queue.clear();
    for (int row : rows) {
        try {
            (void)m_job->prepare(row);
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
    if (m_queue.empty() && rows.size() > 0) {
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
    startRun(ports);
}

void TfrmBatch::startRun(const QStringList& morePorts)
{
    // A run before this one is over: its bases go before new ones open.
    m_run.reset();
    m_store.reset();
    m_moreBases.clear();
    m_prompts->clear();
    std::vector<BaseLink*> links {&m_link};
    for (const QString& port : morePorts) {
        m_moreBases.push_back(std::make_unique<BaseConnection>(port));
        links.push_back(&m_moreBases.back()->link());
    }
    const bool handsFree = chkHandsFree->isChecked();
    // One base by hand talks through the window's own prompt and buttons, and
    // its record keeps the form without a Base column.
    const bool oneBase = links.size() == 1 && !handsFree;
    m_store = std::make_unique<RecordRowStore>(*m_job, m_queue, !oneBase);
    m_run = std::make_unique<BatchRun>(*m_job, *m_store, links);
    BatchRun& run = *m_run;
    run.setHandsFree(handsFree);
    // The strings of the link's failures.
    run.setDescribe([this](int, const SendImageResult& result) {
        if (result.error)
            return userMessage(*result.error, m_strings);
        const QString key = result.end == SendImageResult::End::AlreadySending ? QStringLiteral("waitNFCOffMsg") : result.key;
        return m_strings.contains(key) ? m_strings.text(key).trimmed() : key;
    });
    if (oneBase)
        connectOneBase(run);
    else
        connectBases(run);
    connect(&run, &BatchRun::rowSent, this, [this](int, int row) {
        if (QTableWidgetItem* item = tblRows->item(row, 0))
            item->setCheckState(Qt::Unchecked); // written: no longer waiting to be sent
    });
    connect(&run, &BatchRun::rowSkipped, this, [this](int, int row, const QString&) {
        setStatus(row, m_strings.text(u"strBatchStatusSkipped"));
    });
    connect(&run, &BatchRun::recordFailed, this, [this](const KvellisError& e) {
        m_recordFailed = true;
        prompt(userMessage(e, m_strings));
    });
    connect(&run, &BatchRun::storeWaiting, this, [this](const KvellisError& e) { prompt(userMessage(e, m_strings)); });
    connect(&run, &BatchRun::finished, this, &TfrmBatch::onRunFinished);
    m_running = true;
    m_recordFailed = false;
    updateChosenCount();
    setButtons(false, false, false, true);
    prompt(QString());
    run.start();
}

QString TfrmBatch::putBadgeText(const char16_t* key, const char16_t* typedKey, QStringList args, int row) const
{
    // Badges of several types in one list: each prompt says which to lay on the base.
    if (!m_job->mixedTypes())
        return m_strings.format(key, args);
    return m_strings.format(typedKey, args << m_job->badgeOf(row).type.name);
}

void TfrmBatch::connectOneBase(BatchRun& run)
{
    // The badge of the first row lies on the base already: it goes at once,
    // unless the list mixes badge types and the prompt must say which first.
    run.setFirstAtOnce(!m_job->mixedTypes());
    run.setHoldOnFailure(true);
    const QString total = QString::number(m_job->rowCount());
    connect(&run, &BatchRun::rowAwaiting, this, [this, total](int, int row) {
        showCurrentRow(row);
        prompt(putBadgeText(u"strBatchPutBadge", u"strBatchPutBadgeType", {QString::number(row + 1), total, rowName(row)}, row));
        setButtons(true, true, false, true);
    });
    connect(&run, &BatchRun::rowSending, this, [this, total](int, int row) {
        showCurrentRow(row);
        prompt(m_strings.format(u"strBatchSending", {QString::number(row + 1), total, rowName(row)}));
        setStatus(row, m_strings.text(u"strBatchStatusSending"));
        setButtons(false, false, false, true);
    });
    connect(&run, &BatchRun::rowSent, this, [this](int, int row) { setStatus(row, m_strings.text(u"strBatchStatusSent")); });
    connect(&run, &BatchRun::baseFailed, this, [this](int, int row, const QString& why) {
        setStatus(row, m_strings.format(u"strBatchStatusFailed", {why}));
        prompt(m_strings.format(u"strBatchBadgeFailed", {QString::number(row + 1), rowName(row), why}));
        setButtons(false, true, true, true);
    });
}

void TfrmBatch::connectBases(BatchRun& run)
{
    m_prompts->follow(run, chkHandsFree->isChecked(), m_job->rowCount(), [this](int row) { return rowName(row); },
                      [this](int row) { return m_job->mixedTypes() ? m_job->badgeOf(row).type.name : QString(); });
    connect(&run, &BatchRun::rowSending, this, [this](int, int row) { setStatus(row, m_strings.text(u"strBatchStatusSending")); });
    connect(&run, &BatchRun::rowSent, this, [this](int base, int row) {
        setStatus(row, m_strings.format(u"strBatchStatusSentBy", {QString::number(base)}));
    });
    connect(&run, &BatchRun::baseFailed, this, [this](int, int row, const QString& why) {
        setStatus(row, m_strings.format(u"strBatchStatusFailed", {why}));
    });
}

void TfrmBatch::onRunFinished(bool complete)
{
    m_running = false;
    m_prompts->disable();
    setButtons(false, false, false, false);
    updateChosenCount();
    if (m_recordFailed)
        return; // the prompt keeps saying why the run stopped
    const int sent = int(m_job->record().sentRows().size());
    if (complete)
        prompt(m_strings.format(u"strBatchDone", {QString::number(sent), QString::number(m_job->rowCount())}));
    else
        stopQueueMessage();
}

void TfrmBatch::stopQueueMessage()
{
    const int sent = int(m_job->record().sentRows().size());
    const QStringList args {QString::number(sent), QString::number(m_job->rowCount())};
    // Hands-free, a base writes again only once no badge answers on it: say so,
    // so a badge left on the base after the Stop is lifted and not overwritten.
    prompt(m_strings.format(chkHandsFree->isChecked() ? u"strBatchStoppedHandsFree" : u"strBatchStoppedWindow", args));
    setButtons(false, false, false, false);
}

void TfrmBatch::stopQueue()
{
    if (!m_running || !m_run)
        return;
    // Badges on their way finish and are recorded; finished() follows.
    m_run->stop();
}

void TfrmBatch::done(int result)
{
    stopQueue();
    QDialog::done(result);
}
