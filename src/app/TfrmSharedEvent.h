#pragma once

#include "events/EventConnection.h"
#include "events/EventSql.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BaseConnection;
class BaseLink;
class BasePromptGrid;
class BatchJob;
class BatchRun;
class EventDatabase;
struct EventDesign;
class EventProgress;
class EventRowStore;
class KvellisError;
class OnDemandDesk;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class StringTable;
struct SendImageResult;

/// The Batch window's shared event: connects to the event's database (the
/// address without a password; the password, when the server wants one, asked
/// here and kept in the system's keyring only when the person says so), lists
/// its events, and shows the chosen one: its counts by state and by desk and
/// base as the server announces changes, a run of the event's rows on the
/// Batch window's bases, and badges on demand (a key or the start of a name).
/// Every wait on the server happens on the database's own thread.
class TfrmSharedEvent : public QDialog {
    Q_OBJECT
public:
    /// The Batch window's bases: its link (base 1, on the port the main window
    /// chose) and further ports.
    struct Bases {
        BaseLink* link = nullptr;
        std::function<bool()> portChosen;
        QStringList morePorts;
        bool handsFree = false;
    };
    /// Where the event's badge types are found and the desk's journals kept.
    struct Files {
        QString catalogPath;
        QString dataFolder;
    };

    TfrmSharedEvent(const StringTable& strings, Bases bases, Files files, QWidget* parent = nullptr);
    ~TfrmSharedEvent() override;

    /// A run or a badge on demand is under way on the bases.
    bool running() const;

signals:
    /// The run started or ended (the Batch window keeps its own link messages quiet meanwhile).
    void runningChanged(bool running);

private:
    // Connecting and choosing.
    void connectToServer();
    void tryConnect(EventConnection connection, bool passwordTyped);
    void onConnectFailed(const EventError& error, const EventConnection& connection, bool passwordTyped);
    void askPassword(const EventConnection& connection, bool refused);
    void readKeyring(const EventConnection& connection);
    void rememberPassword(const QString& account, const QString& password);
    void openEvent(const QString& name);
    void showEvent(std::unique_ptr<EventDesign> design);
    void setConnectStatus(const QString& text);

    // The event's view.
    void showStatus(const EventStatus& status);
    void runEvent();
    void stopEvent();
    void onRunFinished(bool complete);
    void setEventPrompt(const QString& text);
    void find();
    void writeMatch();
    void askRewrite(const EventRow& row, bool check);
    void setFindResult(const QString& text);
    void updateControls();
    QString rowLabel(const EventRow& row) const;
    QString describe(const SendImageResult& result) const;
    void done(int result) override;

    const StringTable& m_strings;
    Bases m_bases;
    Files m_files;

    QStackedWidget* m_pages = nullptr;
    // Connect page.
    QLineEdit* edtEventDb = nullptr;
    QLineEdit* edtDesk = nullptr;
    QPushButton* btnConnect = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edtPassword = nullptr;
    QCheckBox* chkRemember = nullptr;
    QLabel* lblConnection = nullptr;
    QListWidget* lstEvents = nullptr;
    QPushButton* btnOpenEvent = nullptr;
    // Event page.
    QLabel* lblEventHeader = nullptr;
    QLabel* lblPending = nullptr;
    QLabel* lblInProgress = nullptr;
    QLabel* lblSent = nullptr;
    QLabel* lblFailed = nullptr;
    QLabel* lblCheck = nullptr;
    QTableWidget* tblPlaces = nullptr;
    QLabel* lblBases = nullptr;
    QPushButton* btnRunEvent = nullptr;
    QPushButton* btnStopEvent = nullptr;
    QLabel* lblEventPrompt = nullptr;
    QLineEdit* edtFind = nullptr;
    QListWidget* lstMatches = nullptr;
    QPushButton* btnWriteMatch = nullptr;
    QLabel* lblFindResult = nullptr;
    BasePromptGrid* m_prompts = nullptr;

    std::unique_ptr<EventDatabase> m_db;
    QString m_address;
    bool m_connecting = false;
    /// The keyring was asked for this connection's password already.
    bool m_keyringTried = false;
    /// The password to keep in the keyring once the server took it.
    QString m_account;

    std::unique_ptr<EventDesign> m_design;
    std::unique_ptr<BatchJob> m_job;
    EventProgress* m_progress = nullptr;
    OnDemandDesk* m_desk = nullptr;
    std::vector<EventRow> m_matches;
    std::vector<std::unique_ptr<BaseConnection>> m_moreBases;
    std::unique_ptr<EventRowStore> m_store;
    std::unique_ptr<BatchRun> m_run;
    int m_sentHere = 0;
};
