/*
 * A dialog that connects to a shared event database, lets the person choose an event, then shows
 * that event's progress and writes badges on demand for keys typed at this desk. Its two pages sit
 * in m_pages: the connect page with address, desk, an optional password row and the event list,
 * and the event page with totals, a table of places, run controls and a find box. Database work is
 * posted to EventDatabase with a callback on this dialog, and m_connecting keeps connecting and
 * opening from overlapping until that callback clears it. Opening an event builds an EventDesign,
 * a BatchJob, an EventProgress and an OnDemandDesk, whose signals drive the find result and
 * runningChanged. The destructor takes these down in a set order and hands the database to retire
 * without waiting.
 */
#include "app/TfrmSharedEvent.h"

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

#include <qt6keychain/keychain.h>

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

namespace {
/// The keyring's service for the passwords of event databases; the account is
/// the connection's "user@host:port/database".
const QString kKeyringService = QStringLiteral("Kvellis shared events");

// The label starts empty, takes its object name from a Latin-1 name, and is owned by parent.
QLabel* namedLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

/// A label whose text changes: a screen reader reads the current text.
void setLabel(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setAccessibleName(text);
}
/// Lets a database connection go without waiting for it: its thread may be
/// in a connection attempt to a server that is gone (up to its time-out). It
/// is deleted once the work under way has ended.
void retire(std::unique_ptr<EventDatabase> db)
{
    // A null pointer is accepted. Ownership is released, and an empty task is posted with d as its
    // context. Its completion callback calls deleteLater on d, so the object goes only once the
    // connection reports back.
    if (!db)
        return;
    EventDatabase* d = db.release();
    d->post([](QSqlDatabase&) {}, d, [d](const std::optional<EventError>&) { d->deleteLater(); });
}

/// Gives a list these rows. Items are kept and renamed rather than made
/// anew: a screen reader's view of the rows stays whole.
void setItems(QListWidget* list, const QStringList& labels)
{
    // Surplus items are deleted from the end, the rest are renamed, and missing ones are appended.
    // With 5 items and labels {a, b, c}, items 4 and 3 are deleted and items 0 to 2 are renamed;
    // an empty labels list removes every item.
    while (list->count() > labels.size())
        delete list->takeItem(list->count() - 1);
    for (int i = 0; i < labels.size(); ++i) {
        if (i < list->count())
            list->item(i)->setText(labels[i]);
        else
            list->addItem(labels[i]);
    }
}
} // namespace

// Builds both pages and connects the controls. The connect page is added first, so it is the one
// shown until showEvent switches pages.
TfrmSharedEvent::TfrmSharedEvent(const StringTable& strings, Bases bases, Files files, QWidget* parent)
    : QDialog(parent)
    , m_strings(strings)
    , m_bases(std::move(bases))
    , m_files(std::move(files))
{
    setObjectName(QStringLiteral("TfrmSharedEvent"));
    setWindowTitle(strings.text(u"strEventWinTitle"));
    resize(720, 560);

    // Every button gets its text as its accessible name, and autoDefault is turned off.
    auto button = [this](const char* name, const char16_t* key) {
        auto* b = new QPushButton(m_strings.text(key), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(b->text());
        // Enter belongs to the field it is typed in (a scanner ends each key with it), never to a button.
        b->setAutoDefault(false);
        return b;
    };
    // The label becomes the buddy of its edit, so its mnemonic focuses the edit, and the edit
    // takes the label's text as its accessible name. labelOut, when given, also receives the
    // label.
    auto field = [this](const char* name, const char16_t* labelKey, QLabel** labelOut = nullptr) {
        auto* label = new QLabel(m_strings.text(labelKey), this);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(label->text());
        label->setBuddy(edit);
        if (labelOut)
            *labelOut = label;
        return std::make_pair(label, edit);
    };

    // ---- Connecting and choosing the event ----
    auto* connectPage = new QWidget(this);
    auto [addressLabel, address] = field("edtEventDb", u"strEventWinAddress");
    edtEventDb = address;
    // A non-empty KVELLIS_EVENT_DB variable takes the place of the last address kept in the
    // settings.
    const QString fromEnvironment = qEnvironmentVariable("KVELLIS_EVENT_DB");
    edtEventDb->setText(fromEnvironment.isEmpty() ? AppSettings::lastEventDatabase() : fromEnvironment);
    auto [deskLabel, desk] = field("edtDesk", u"strEventWinDesk");
    edtDesk = desk;
    const QString lastDesk = AppSettings::lastDesk();
    // An empty saved desk falls back to defaultDeskLabel().
    edtDesk->setText(lastDesk.isEmpty() ? defaultDeskLabel() : lastDesk);
    btnConnect = button("btnConnect", u"strEventWinConnect");
    lblPassword = namedLabel(this, "lblPassword");
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setAccessibleName(m_strings.text(u"strEventWinPassword"));
    lblPassword->setBuddy(edtPassword);
    chkRemember = new QCheckBox(m_strings.text(u"strEventWinRemember"), this);
    chkRemember->setObjectName(QStringLiteral("chkRemember"));
    chkRemember->setAccessibleName(chkRemember->text());
    // The password row stays hidden until a connection needs a password.
    for (QWidget* w : std::initializer_list<QWidget*>{lblPassword, edtPassword, chkRemember})
        w->hide();
    lblConnection = namedLabel(this, "lblConnection");
    lblConnection->setWordWrap(true);
    auto* eventsLabel = new QLabel(m_strings.text(u"strEventWinEvents"), this);
    lstEvents = new QListWidget(this);
    lstEvents->setObjectName(QStringLiteral("lstEvents"));
    lstEvents->setAccessibleName(eventsLabel->text());
    eventsLabel->setBuddy(lstEvents);
    btnOpenEvent = button("btnOpenEvent", u"strEventWinOpen");
    // Opening stays off until a connection has listed events and a row is current.
    btnOpenEvent->setEnabled(false);

    auto* connectGrid = new QGridLayout;
    connectGrid->addWidget(addressLabel, 0, 0);
    connectGrid->addWidget(edtEventDb, 0, 1);
    connectGrid->addWidget(deskLabel, 1, 0);
    connectGrid->addWidget(edtDesk, 1, 1);
    connectGrid->addWidget(lblPassword, 2, 0);
    connectGrid->addWidget(edtPassword, 2, 1);
    connectGrid->addWidget(chkRemember, 3, 1);
    auto* connectRow = new QHBoxLayout;
    connectRow->addStretch(1);
    connectRow->addWidget(btnConnect);
    auto* connectColumn = new QVBoxLayout(connectPage);
    connectColumn->addLayout(connectGrid);
    connectColumn->addLayout(connectRow);
    connectColumn->addWidget(lblConnection);
    connectColumn->addWidget(eventsLabel);
    connectColumn->addWidget(lstEvents, 1);
    auto* openRow = new QHBoxLayout;
    openRow->addStretch(1);
    openRow->addWidget(btnOpenEvent);
    connectColumn->addLayout(openRow);

    // ---- The event: progress, run, badges on demand ----
    auto* eventPage = new QWidget(this);
    lblEventHeader = namedLabel(this, "lblEventHeader");
    QFont bold = lblEventHeader->font();
    bold.setBold(true);
    lblEventHeader->setFont(bold);
    lblPending = namedLabel(this, "lblPending");
    lblInProgress = namedLabel(this, "lblInProgress");
    lblSent = namedLabel(this, "lblSent");
    lblFailed = namedLabel(this, "lblFailed");
    lblCheck = namedLabel(this, "lblCheck");
    auto* totals = new QHBoxLayout;
    for (QLabel* l : {lblPending, lblInProgress, lblSent, lblFailed, lblCheck})
        totals->addWidget(l);
    totals->addStretch(1);
    // The six columns follow the order of the cells that showStatus writes.
    tblPlaces = new QTableWidget(0, 6, this);
    tblPlaces->setObjectName(QStringLiteral("tblPlaces"));
    tblPlaces->setAccessibleName(m_strings.text(u"strEventWinPlaces"));
    tblPlaces->setHorizontalHeaderLabels({m_strings.text(u"strEventWinColDesk"), m_strings.text(u"strEventWinColBase"),
                                          m_strings.text(u"strEventWinColSent"), m_strings.text(u"strEventWinColInProgress"),
                                          m_strings.text(u"strEventWinColFailed"), m_strings.text(u"strEventWinColCheck")});
    tblPlaces->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblPlaces->verticalHeader()->hide();
    tblPlaces->horizontalHeader()->setStretchLastSection(true);

    lblBases = namedLabel(this, "lblBases");
    btnRunEvent = button("btnRunEvent", u"strEventWinRun");
    btnStopEvent = button("btnStopEvent", u"strBatchStop");
    btnStopEvent->setEnabled(false);
    lblEventPrompt = namedLabel(this, "lblEventPrompt");
    lblEventPrompt->setWordWrap(true);
    lblEventPrompt->setFont(bold);
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(lblBases, 1);
    runRow->addWidget(btnRunEvent);
    runRow->addWidget(btnStopEvent);
    auto* baseGrid = new QGridLayout;
    m_prompts = new BasePromptGrid(m_strings, baseGrid, this);

    auto [findLabel, findEdit] = field("edtFind", u"strEventWinFind");
    edtFind = findEdit;
    edtFind->setClearButtonEnabled(true);
    lstMatches = new QListWidget(this);
    lstMatches->setObjectName(QStringLiteral("lstMatches"));
    lstMatches->setAccessibleName(m_strings.text(u"strEventWinMatches"));
    lstMatches->setMaximumHeight(110);
    lstMatches->hide();
    btnWriteMatch = button("btnWriteMatch", u"strEventWinWrite");
    btnWriteMatch->hide();
    lblFindResult = namedLabel(this, "lblFindResult");
    lblFindResult->setWordWrap(true);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(findLabel);
    findRow->addWidget(edtFind, 1);
    auto* matchRow = new QHBoxLayout;
    matchRow->addWidget(lstMatches, 1);
    matchRow->addWidget(btnWriteMatch, 0, Qt::AlignTop);

    auto* eventColumn = new QVBoxLayout(eventPage);
    eventColumn->addWidget(lblEventHeader);
    eventColumn->addLayout(totals);
    eventColumn->addWidget(tblPlaces, 1);
    eventColumn->addLayout(runRow);
    eventColumn->addLayout(baseGrid);
    eventColumn->addWidget(lblEventPrompt);
    eventColumn->addLayout(findRow);
    eventColumn->addLayout(matchRow);
    eventColumn->addWidget(lblFindResult);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(connectPage);
    m_pages->addWidget(eventPage);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_pages);

    // Enter in the address or password field connects. Enter in the desk field does nothing,
    // because no button is an auto default.
    connect(btnConnect, &QPushButton::clicked, this, &TfrmSharedEvent::connectToServer);
    connect(edtEventDb, &QLineEdit::returnPressed, this, &TfrmSharedEvent::connectToServer);
    connect(edtPassword, &QLineEdit::returnPressed, this, &TfrmSharedEvent::connectToServer);
    // Open is enabled only while a row is current and no attempt is under way.
    connect(lstEvents, &QListWidget::currentRowChanged, this, [this](int row) { btnOpenEvent->setEnabled(row >= 0 && !m_connecting); });
    // Activating an event, by double click or Enter, opens it without the button.
    connect(lstEvents, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { openEvent(item->text()); });
    connect(btnOpenEvent, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = lstEvents->currentItem())
            openEvent(item->text());
    });
    connect(btnRunEvent, &QPushButton::clicked, this, &TfrmSharedEvent::runEvent);
    connect(btnStopEvent, &QPushButton::clicked, this, &TfrmSharedEvent::stopEvent);
    connect(edtFind, &QLineEdit::returnPressed, this, &TfrmSharedEvent::find);
    connect(lstMatches, &QListWidget::itemActivated, this, &TfrmSharedEvent::writeMatch);
    connect(btnWriteMatch, &QPushButton::clicked, this, &TfrmSharedEvent::writeMatch);
    edtEventDb->setFocus();
}

// The database is handed to retire last, after everything that could post to it is gone, and the
// dialog does not wait for it.
TfrmSharedEvent::~TfrmSharedEvent()
{
    // The run and the desk talk to the store, the links and the database: they go first.
    m_run.reset();
    m_store.reset();
    delete m_desk;
    delete m_progress;
    m_moreBases.clear();
    retire(std::move(m_db));
}

// True while the run is running or the desk is busy; either one may not exist yet.
bool TfrmSharedEvent::running() const
{
    return (m_run && m_run->running()) || (m_desk && m_desk->busy());
}

// ---- Connecting --------------------------------------------------------------------------------

void TfrmSharedEvent::setConnectStatus(const QString& text)
{
    setLabel(lblConnection, text);
}

// Nothing happens while an attempt is under way. A parse failure is shown without the address, and
// an address holding a password gets its own text. A password is used only when the field is shown
// and not empty. m_keyringTried is cleared when the trimmed address differs from the last one that
// connected, so a new address gets one keyring look-up.
void TfrmSharedEvent::connectToServer()
{
    if (m_connecting)
        return;
    EventConnection connection;
    try {
        connection = EventConnection::parse(edtEventDb->text());
    } catch (const KvellisError& e) {
        // The address is not repeated: it may hold a secret.
        setConnectStatus(e.key() == QLatin1String("strEventAddressPassword")
                             ? m_strings.text(u"strEventWinAddressPassword")
                             : m_strings.format(u"strEventWinCannotConnect", {userMessage(e, m_strings)}));
        return;
    }
    const bool typed = edtPassword->isVisible() && !edtPassword->text().isEmpty();
    if (typed)
        connection.setPassword(edtPassword->text());
    if (edtEventDb->text().trimmed() != m_address)
        m_keyringTried = false;
    tryConnect(connection, typed);
}

// Each attempt disables Connect and Open, empties the event list and retires the previous
// connection. names is shared because the posted work fills it and the result callback reads it.
// The callback clears m_connecting and enables Connect again before looking at the outcome.
void TfrmSharedEvent::tryConnect(EventConnection connection, bool passwordTyped)
{
    m_connecting = true;
    btnConnect->setEnabled(false);
    btnOpenEvent->setEnabled(false);
    setItems(lstEvents, {});
    setConnectStatus(m_strings.format(u"strEventWinConnecting", {connection.displayName()}));
    // Each attempt on a connection of its own: the settings (and a password) go with it.
    retire(std::move(m_db));
    m_db = std::make_unique<EventDatabase>(connection);
    auto names = std::make_shared<QStringList>();
    m_db->post([names](QSqlDatabase& sql) { *names = EventSql::eventNames(sql); }, this,
               [this, names, connection, passwordTyped](const std::optional<EventError>& error) {
                   m_connecting = false;
                   btnConnect->setEnabled(true);
                   if (error) {
                       onConnectFailed(*error, connection, passwordTyped);
                       return;
                   }
                   // Only on success are the address and desk saved. The password is kept only
                   // when it was typed and Remember is checked, and the field is then cleared and
                   // the password row hidden.
                   m_address = edtEventDb->text().trimmed();
                   AppSettings::setLastEventDatabase(m_address);
                   AppSettings::setLastDesk(edtDesk->text().trimmed());
                   if (passwordTyped && chkRemember->isChecked())
                       rememberPassword(connection.displayName(), edtPassword->text());
                   edtPassword->clear();
                   for (QWidget* w : std::initializer_list<QWidget*>{lblPassword, edtPassword, chkRemember})
                       w->hide();
                   setItems(lstEvents, *names);
                   if (!names->isEmpty())
                       lstEvents->setCurrentRow(0);
                   // The one-event key is used only when exactly one event is listed; 0 or 2
                   // events, for example, take strEventWinConnected.
                   setConnectStatus(m_strings.format(names->size() == 1 ? u"strEventWinConnectedOne" : u"strEventWinConnected",
                                                     {connection.displayName(), QString::number(names->size())}));
                   lstEvents->setFocus();
               });
}

// The cases are checked in order. A failure that is not about a password is shown. A password that
// was typed or carried by the connection is asked for again as refused. The first failure with no
// password reads the keyring. Otherwise the person is asked. A refused keyring password comes back
// with hasPassword true, so it is asked for as refused.
void TfrmSharedEvent::onConnectFailed(const EventError& error, const EventConnection& connection, bool passwordTyped)
{
    retire(std::move(m_db));
    if (!error.passwordNeeded()) {
        setConnectStatus(m_strings.format(u"strEventWinCannotConnect", {userMessage(error, m_strings)}));
        return;
    }
    if (passwordTyped || connection.hasPassword()) {
        askPassword(connection, true);
        return;
    }
    // ~/.pgpass had none: the keyring may have one the person kept, else the person is asked.
    if (!m_keyringTried) {
        m_keyringTried = true;
        readKeyring(connection);
        return;
    }
    askPassword(connection, false);
}

void TfrmSharedEvent::askPassword(const EventConnection& connection, bool refused)
{
    // The prompt is shown both beside the field and as the connection status, and the field is
    // emptied.
    setLabel(lblPassword, m_strings.format(refused ? u"strEventWinPasswordRefused" : u"strEventWinPasswordFor", {connection.displayName()}));
    setConnectStatus(lblPassword->text());
    edtPassword->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{lblPassword, edtPassword, chkRemember})
        w->show();
    edtPassword->setFocus();
}

void TfrmSharedEvent::readKeyring(const EventConnection& connection)
{
    // m_connecting is set while the keyring is read, so Connect cannot start a second attempt. The
    // key is the connection's display name, and an error or an empty result leads to asking.
    m_connecting = true;
    btnConnect->setEnabled(false);
    auto* job = new QKeychain::ReadPasswordJob(kKeyringService, this);
    job->setKey(connection.displayName());
    connect(job, &QKeychain::Job::finished, this, [this, job, connection](QKeychain::Job*) {
        m_connecting = false;
        btnConnect->setEnabled(true);
        if (job->error() != QKeychain::NoError || job->textData().isEmpty()) {
            askPassword(connection, false);
            return;
        }
        EventConnection withPassword = connection;
        withPassword.setPassword(job->textData());
        // Refused, it is asked for (and may be kept again).
        tryConnect(withPassword, false);
    });
    job->start();
}

// The result is reported only on failure, as a second line under the current status; a write that
// succeeds is silent.
void TfrmSharedEvent::rememberPassword(const QString& account, const QString& password)
{
    auto* job = new QKeychain::WritePasswordJob(kKeyringService, this);
    job->setKey(account);
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this, [this, job](QKeychain::Job*) {
        // The keyring's own words name no password.
        if (job->error() != QKeychain::NoError)
            setConnectStatus(lblConnection->text() + u'\n' + m_strings.format(u"strEventWinKeyringFailed", {job->errorString()}));
    });
    job->start();
}

// ---- Opening an event --------------------------------------------------------------------------

void TfrmSharedEvent::openEvent(const QString& name)
{
    // Needs a connection and no attempt under way. m_connecting is used here too, so opening and
    // connecting never overlap. loaded is shared between the posted work and its callback.
    if (!m_db || m_connecting)
        return;
    m_connecting = true;
    btnOpenEvent->setEnabled(false);
    setConnectStatus(m_strings.format(u"strEventWinOpening", {name}));
    auto loaded = std::make_shared<std::pair<EventInfo, std::vector<EventRow>>>();
    m_db->post(
        [name, loaded](QSqlDatabase& sql) {
            loaded->first = EventSql::event(sql, name);
            loaded->second = EventSql::rows(sql, loaded->first.id);
        },
        this,
        [this, loaded](const std::optional<EventError>& error) {
            m_connecting = false;
            // Open is enabled again only if an event row is still current.
            btnOpenEvent->setEnabled(lstEvents->currentRow() >= 0);
            if (error) {
                setConnectStatus(m_strings.format(u"strEventWinCannotConnect", {userMessage(*error, m_strings)}));
                return;
            }
            try {
                // A KvellisError from EventDesign::make is shown as the connection status, and the
                // page stays as it was.
                showEvent(EventDesign::make(loaded->first, loaded->second, m_files.catalogPath));
            } catch (const KvellisError& e) {
                setConnectStatus(userMessage(e, m_strings));
            }
        });
}

// m_design takes ownership. m_job is built from the design's image and table with the item's badge
// type and inks. The trimmed desk label, or the default one, is written back to the field and used
// for the desk.
void TfrmSharedEvent::showEvent(std::unique_ptr<EventDesign> design)
{
    m_design = std::move(design);
    const ProductItem& item = m_design->item;
    m_job = std::make_unique<BatchJob>(m_design->doc->image(), m_design->table,
                                       item.badgeType(), item.inks);
    const QString deskLabel = edtDesk->text().trimmed().isEmpty() ? defaultDeskLabel() : edtDesk->text().trimmed();
    edtDesk->setText(deskLabel);
    const QString eventName = m_design->info.name;
    setLabel(lblEventHeader, m_strings.format(u"strEventWinHeader", {eventName, m_db->connection().displayName(),
                                                                      QString::number(m_job->rowCount())}));
    // Base 1 is listed first, then each further port numbered from 2. With morePorts {"COM4"}, for
    // example, it reads "<base word> 1, <base word> 2 (COM4)".
    QStringList ports{m_strings.text(u"strEventWinColBase") + QStringLiteral(" 1")};
    for (int i = 0; i < m_bases.morePorts.size(); ++i)
        ports << QStringLiteral("%1 %2 (%3)").arg(m_strings.text(u"strEventWinColBase")).arg(i + 2).arg(m_bases.morePorts[i]);
    setLabel(lblBases, m_strings.format(m_bases.handsFree ? u"strEventWinBasesHandsFree" : u"strEventWinBases", {ports.join(QStringLiteral(", "))}));

    // m_progress is parented to the dialog and is also deleted explicitly in the destructor.
    m_progress = new EventProgress(*m_db, m_design->info.id, this);
    connect(m_progress, &EventProgress::updated, this, &TfrmSharedEvent::showStatus);

    OnDemandDesk::Settings s;
    s.eventId = m_design->info.id;
    s.desk = deskLabel;
    // Badges written on demand always go through base 1 and the window's link.
    s.base = 1;
    // A journal of its own: the run's store keeps another for the same desk.
    s.journalPath = EventJournal::pathFor(m_files.dataFolder, m_db->connection().displayName(), eventName, deskLabel + QStringLiteral(" on demand"));
    m_desk = new OnDemandDesk(*m_db, *m_job, item.typeVal, *m_bases.link, s, this);
    // Results are described by the error's message when there is one. Otherwise the English text
    // of the key is used, with baseNoAnswerMsg when the key is empty.
    m_desk->setDescribe([](const SendImageResult& r) {
        return r.error ? r.error->message() : englishText(r.key.isEmpty() ? QStringLiteral("baseNoAnswerMsg") : r.key);
    });
    // m_matches keeps the rows for writeMatch. No rows shows "none found". One row is written
    // straight away. Several rows are listed with the first selected and focused, for the person
    // to pick.
    connect(m_desk, &OnDemandDesk::found, this, [this](const QString& text, const std::vector<EventRow>& rows) {
        m_matches = rows;
        if (rows.empty()) {
            lstMatches->hide();
            btnWriteMatch->hide();
            setFindResult(m_strings.format(u"strEventWinNoneFound", {text}));
        } else if (rows.size() == 1) {
            lstMatches->hide();
            btnWriteMatch->hide();
            m_desk->write(rows.front());
        } else {
            QStringList labels;
            for (const EventRow& r : rows)
                labels << rowLabel(r);
            setItems(lstMatches, labels);
            lstMatches->setCurrentRow(0);
            lstMatches->show();
            btnWriteMatch->show();
            setFindResult(m_strings.format(u"strEventWinSeveral", {QString::number(rows.size()), text}));
            lstMatches->setFocus();
        }
        updateControls();
    });
    connect(m_desk, &OnDemandDesk::rewriteAsked, this, &TfrmSharedEvent::askRewrite);
    connect(m_desk, &OnDemandDesk::writing, this, [this](const EventRow& row) {
        setFindResult(m_strings.format(u"strEventWinWriting", {rowLabel(row)}));
        updateControls();
        // Writing always reports running; ended reports running(), because the event run may still
        // be going.
        emit runningChanged(true);
    });
    const auto ended = [this] {
        updateControls();
        emit runningChanged(running());
        edtFind->selectAll();
        edtFind->setFocus();
    };
    connect(m_desk, &OnDemandDesk::written, this, [this, ended](const EventRow& row) {
        setFindResult(m_strings.format(u"strEventWinWritten", {row.name.isEmpty() ? row.key : row.key + u' ' + row.name}));
        ended();
    });
    connect(m_desk, &OnDemandDesk::notWritten, this, [this, ended](const EventRow& row, const SendImageResult& result) {
        setFindResult(m_strings.format(u"strEventWinNotWritten", {row.key, describe(result)}));
        ended();
    });
    connect(m_desk, &OnDemandDesk::heldElsewhere, this, [this, ended](const EventRow& row) {
        setFindResult(m_strings.format(u"strEventWinHeldElsewhere", {row.key}));
        ended();
    });
    connect(m_desk, &OnDemandDesk::unknownRow, this, [this, ended](const EventRow& row) {
        setFindResult(m_strings.format(u"strEventWinUnknownRow", {row.key}));
        ended();
    });
    connect(m_desk, &OnDemandDesk::failed, this, [this, ended](const EventError& e) {
        setFindResult(userMessage(e, m_strings));
        ended();
    });
    // results is the count passed with waiting, shown in the unreachable message.
    connect(m_desk, &OnDemandDesk::waiting, this, [this](int results) {
        setFindResult(m_strings.format(u"strEventUnreachable", {QString::number(results)}));
    });
    connect(m_desk, &OnDemandDesk::reachable, this, [this] { setFindResult(m_strings.text(u"strEventWinReachable")); });

    // The event page is shown and the progress is refreshed once; later totals arrive through
    // updated and showStatus.
    m_pages->setCurrentIndex(1);
    updateControls();
    m_progress->refresh();
    edtFind->setFocus();
}

// ---- The event's progress ----------------------------------------------------------------------

void TfrmSharedEvent::showStatus(const EventStatus& status)
{
    // A state missing from byState counts as 0.
    const auto count = [&status](const QString& state) {
        const auto it = status.byState.find(state);
        return QString::number(it == status.byState.end() ? 0 : it->second);
    };
    setLabel(lblPending, m_strings.format(u"strEventWinPending", {count(RowState::Pending)}));
    setLabel(lblInProgress, m_strings.format(u"strEventWinInProgress", {count(RowState::InProgress)}));
    setLabel(lblSent, m_strings.format(u"strEventWinSent", {count(RowState::Sent)}));
    setLabel(lblFailed, m_strings.format(u"strEventWinFailed", {count(RowState::Failed)}));
    setLabel(lblCheck, m_strings.format(u"strEventWinCheck", {count(RowState::Check)}));
    // The row count follows the places. Existing cells are renamed, and items are made only for
    // cells that have none yet.
    tblPlaces->setRowCount(int(status.places.size()));
    for (int r = 0; r < int(status.places.size()); ++r) {
        const EventStatus::Place& p = status.places[std::size_t(r)];
        const QStringList cells{p.desk, QString::number(p.base), QString::number(p.sent), QString::number(p.inProgress),
                                QString::number(p.failed), QString::number(p.check)};
        for (int c = 0; c < cells.size(); ++c) {
            QTableWidgetItem* item = tblPlaces->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                tblPlaces->setItem(r, c, item);
            }
            item->setText(cells[c]);
        }
    }
}

// ---- Running the event on the window's bases ---------------------------------------------------

void TfrmSharedEvent::setEventPrompt(const QString& text)
{
    setLabel(lblEventPrompt, text);
}
