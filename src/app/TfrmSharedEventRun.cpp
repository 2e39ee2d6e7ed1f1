/*
 * Runs the shared event on this desk's bases and serves badges on demand. runEvent rebuilds the
 * extra bases, a row store bound to the event database and a journal, and a BatchRun over them;
 * the run starts only when the store first reports the rows left after resume, and onRunFinished
 * reports how many rows this desk sent. find, writeMatch and askRewrite drive the OnDemandDesk and
 * hold back while a run is on. updateControls derives every button's state from the run and the
 * desk, and done stops a run before the dialog closes.
 */
#include "app/TfrmSharedEvent.h"

// The shared event's run on this desk's bases and its badges on demand.
#include "app/AppSettings.h"
#include "app/BasePromptGrid.h"
#include "events/EventDatabase.h"
#include "events/EventDesign.h"
#include "events/EventJournal.h"
#include "events/EventProgress.h"
#include "events/EventRowStore.h"
#include "events/OnDemandDesk.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "link/BaseConnection.h"
#include "lists/BatchJob.h"
#include "lists/BatchRun.h"
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

void TfrmSharedEvent::runEvent()
{
    // Nothing to do without a job, or while a run or a badge on demand is already under way.
    if (!m_job || running())
        return;
    // An empty portChosen counts as chosen; only a callback that returns false stops the run here.
    if (m_bases.portChosen && !m_bases.portChosen()) {
        setEventPrompt(m_strings.text(u"strNoPortChosen"));
        return;
    }
    // A run before this one is over: its bases go before new ones open.
    m_run.reset();
    m_store.reset();
    m_moreBases.clear();
    m_prompts->clear();
    // Base 1 is always the window's own link; each further port gets a BaseConnection owned by
    // m_moreBases, so two more ports give three links.
    std::vector<BaseLink*> links{m_bases.link};
    for (const QString& port : m_bases.morePorts) {
        m_moreBases.push_back(std::make_unique<BaseConnection>(port));
        links.push_back(&m_moreBases.back()->link());
    }
    EventRowStore::Settings s;
    s.eventId = m_design->info.id;
    s.desk = edtDesk->text();
    s.rowCount = m_job->rowCount();
    // The journal is keyed by data folder, connection, event and desk, so each desk on each event
    // keeps its own.
    s.journalPath = EventJournal::pathFor(m_files.dataFolder, m_db->connection().displayName(), m_design->info.name, s.desk);
    m_store = std::make_unique<EventRowStore>(*m_db, s);
    m_run = std::make_unique<BatchRun>(*m_job, *m_store, links);
    BatchRun& run = *m_run;
    run.setHandsFree(m_bases.handsFree);
    run.setDescribe([this](int, const SendImageResult& result) { return describe(result); });
    // Each row on the prompt grid is named by the job's merge for that row.
    m_prompts->follow(run, m_bases.handsFree, m_job->rowCount(), [this](int row) { return m_job->merge().rowName(row); });
    // Counts only rows sent by this run, for the closing message.
    m_sentHere = 0;
    connect(&run, &BatchRun::rowSent, this, [this] { ++m_sentHere; });
    connect(&run, &BatchRun::recordFailed, this, [this](const KvellisError& e) { setEventPrompt(userMessage(e, m_strings)); });
    connect(&run, &BatchRun::storeWaiting, this, [this](const KvellisError& e) { setEventPrompt(userMessage(e, m_strings)); });
    connect(&run, &BatchRun::storeReachable, this, [this] { setEventPrompt(m_strings.text(u"strEventWinReachable")); });
    connect(&run, &BatchRun::finished, this, &TfrmSharedEvent::onRunFinished);
    // Single-shot, so only the first rowsLeft after resume starts the run; the prompt shows how
    // many rows remain, for example 12.
    connect(m_store.get(), &RowStore::rowsLeft, this, [this](const std::vector<int>& left) {
        setEventPrompt(m_strings.format(u"strEventWinJoined", {QString::number(left.size())}));
        if (m_run && !m_run->running()) {
            m_run->start();
            updateControls();
            emit runningChanged(true);
        }
    }, Qt::SingleShotConnection);
    // A store failure is shown here only before the run has started; once running, errors arrive
    // through the run's own signals.
    connect(m_store.get(), &RowStore::failed, this, [this](const KvellisError& e) {
        if (m_run && !m_run->running()) {
            setEventPrompt(userMessage(e, m_strings));
            updateControls();
        }
    });
    // Stays disabled until the store answers; updateControls then sets it again.
    btnRunEvent->setEnabled(false);
    // Nothing runs yet: the run starts from the rowsLeft handler above.
    m_store->resume();
}

void TfrmSharedEvent::stopEvent()
{
    // Badges on their way finish and are recorded; finished() follows.
    if (m_run && m_run->running())
        m_run->stop();
}

void TfrmSharedEvent::onRunFinished(bool complete)
{
    setEventPrompt(m_strings.format(complete ? u"strEventWinRunDone" : u"strEventWinRunStopped", {QString::number(m_sentHere)}));
    updateControls();
    // Passes running() rather than false, since a badge on demand may still hold the bases.
    emit runningChanged(running());
}

// ---- Badges on demand --------------------------------------------------------------------------

void TfrmSharedEvent::setFindResult(const QString& text)
{
    lblFindResult->setText(text);
    // Screen readers announce the result through the accessible name.
    lblFindResult->setAccessibleName(text);
}

void TfrmSharedEvent::find()
{
    if (!m_desk)
        return;
    // The bases are busy with the run, so searching waits.
    if (m_run && m_run->running()) {
        setFindResult(m_strings.text(u"strEventWinWaitForRun"));
        return;
    }
    m_desk->find(edtFind->text());
    updateControls();
}

void TfrmSharedEvent::writeMatch()
{
    // currentRow is -1 with no selection; the bounds check also guards against the list and
    // m_matches differing in length.
    const int i = lstMatches->currentRow();
    if (!m_desk || i < 0 || i >= int(m_matches.size()) || running())
        return;
    const EventRow row = m_matches[std::size_t(i)];
    lstMatches->hide();
    btnWriteMatch->hide();
    m_desk->write(row);
}

void TfrmSharedEvent::askRewrite(const EventRow& row, bool check)
{
    // Arguments are key, desk ("?" when none), base number and local time, for example 14:05.
    const QStringList args{row.key, row.desk.isEmpty() ? QStringLiteral("?") : row.desk, QString::number(row.base),
                           row.time.toLocalTime().toString(QStringLiteral("HH:mm"))};
    auto* box = new QMessageBox(QMessageBox::Question, m_strings.text(u"strEventWinTitle"),
                                m_strings.format(check ? u"strEventCheckAsk" : u"strEventWrittenAsk", args),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("dlgWriteAgain"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // No as default, so a stray Enter never writes a badge again.
    box->setDefaultButton(QMessageBox::No);
    box->setAccessibleName(box->text());
    connect(box, &QMessageBox::finished, this, [this, box, row] {
        // Desk and run are checked again when the answer comes, since either can change while the
        // question is open.
        if (box->clickedButton() == box->button(QMessageBox::Yes) && m_desk && !running()) {
            m_desk->writeAgain(row);
            return;
        }
        // No, closing the box, or a busy desk all end here and put focus back on the search field.
        setFindResult(m_strings.format(u"strEventWinNotAgain", {row.key}));
        edtFind->selectAll();
        edtFind->setFocus();
    });
    // Opened once the key that asked (Enter in the list) is done: the dialog
    // would otherwise take that Enter for the question's default button.
    QTimer::singleShot(0, box, [box] { box->open(); });
}

QString TfrmSharedEvent::rowLabel(const EventRow& row) const
{
    static const std::map<QString, const char16_t*> kStates{{RowState::Pending, u"strEventWinStatePending"},
                                                           {RowState::InProgress, u"strEventWinStateInProgress"},
                                                           {RowState::Sent, u"strEventWinStateSent"},
                                                           {RowState::Failed, u"strEventWinStateFailed"},
                                                           {RowState::Check, u"strEventWinStateCheck"}};
    // A state missing from the table is shown as its raw text.
    const auto it = kStates.find(row.state);
    return m_strings.format(u"strEventWinMatch", {row.key, row.name, it == kStates.end() ? row.state : m_strings.text(it->second)});
}

QString TfrmSharedEvent::describe(const SendImageResult& result) const
{
    if (result.error)
        return userMessage(*result.error, m_strings);
    // An already-sending result and an empty key each get a fixed message key; any other key comes
    // from the result, and a key missing from the table is shown as is.
    const QString key = result.end == SendImageResult::End::AlreadySending ? QStringLiteral("waitNFCOffMsg")
                        : result.key.isEmpty()                              ? QStringLiteral("baseNoAnswerMsg")
                                                                            : result.key;
    return m_strings.contains(key) ? m_strings.text(key).trimmed() : key;
}

void TfrmSharedEvent::updateControls()
{
    const bool runOn = m_run && m_run->running();
    const bool deskBusy = m_desk && m_desk->busy();
    // Running needs a job, no run on, and the desk not busy.
    btnRunEvent->setEnabled(m_job && !runOn && !deskBusy);
    btnStopEvent->setEnabled(runOn);
    edtFind->setEnabled(!runOn);
    edtFind->setPlaceholderText(runOn ? m_strings.text(u"strEventWinWaitForRun") : QString());
    btnWriteMatch->setEnabled(!runOn && !deskBusy);
}

void TfrmSharedEvent::done(int result)
{
    // Closing stops the run; badges already on their way still finish.
    stopEvent();
    QDialog::done(result);
}
