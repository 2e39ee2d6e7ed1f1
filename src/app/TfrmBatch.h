#pragma once

#include "app/BasePromptGrid.h"
#include "designer/MailMerge.h"
#include "link/BaseLink.h"
#include "lists/ListSetup.h"
#include "transfer/SendImage.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class BaseConnection;
class BatchJob;
class ListCheckDialog;
class BatchRun;
class KvellisError;
class ListOptionsPanel;
class QVBoxLayout;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class RecordRowStore;
class StringTable;
class TfrmSharedEvent;

/// Badges for a whole list: the rows of a data file in a table, the badge of
/// the row looked at in a preview, and a run (BatchRun) that sends the rows
/// not sent yet, or the rows ticked in the first column, one after another.
/// With one base by hand it waits for the person after each badge ("Put
/// badge 3 of 120 (Ada Lovelace) on the base, then press Next"), because only
/// a person knows that the badge was laid on the base; with several bases or
/// hands-free each base has its own prompt. Skip, retry and stop are always
/// possible; the record beside the data file is written after each badge, so
/// a closed window loses nothing.
class TfrmBatch : public QDialog {
    Q_OBJECT
public:
    /// The job must have been made for the current design; the link and the
    /// strings must outlive the window. Each badge goes with a Send of its own. `portChosen` says whether a port
    /// is chosen (a send needs one).
    TfrmBatch(std::unique_ptr<BatchJob> job, BaseLink& link, const StringTable& strings,
              std::function<bool()> portChosen, QWidget* parent = nullptr);
    ~TfrmBatch() override;

    QTableWidget* tblRows = nullptr;
    QLabel* lblPreview = nullptr;
    QLabel* lblPrompt = nullptr;
    QPushButton* btnSendList = nullptr;
    /// Sends the ticked rows; its text says how many.
    QPushButton* btnSendChosen = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnSkip = nullptr;
    QPushButton* btnRetry = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnCheck = nullptr;
    QPushButton* btnProof = nullptr;
    /// Opens the shared event's window (the event's rows on these bases, and badges on demand).
    QPushButton* btnSharedEvent = nullptr;
    /// The column whose values must differ from row to row, for the check
    /// (first: none); at first the column the template's barcode takes.
    QComboBox* cbbKeyColumn = nullptr;

    /// Where a shared event's badge types are found and its journals kept.
    void setEventFiles(const QString& catalogPath, const QString& dataFolder);
    /// Opens the shared event's window over this one (it is returned, already open).
    TfrmSharedEvent* openSharedEvent();

    /// The template's file name, for the proof sheet's header.
    void setTemplateName(const QString& name) { m_templateName = name; }
    /// The list and the design it was opened with: the window shows the
    /// list's options (sheet, columns of fields, templates by value, photo
    /// folder) and makes the list's job again with each change. The job given
    /// to the constructor may then be null: the prompt says why there is none.
    void setListSource(std::unique_ptr<ListSource> source, const ListSetup& setup);
    /// Writes the proof sheet of every row that can be made (perPage 0: true
    /// size); shows the outcome in the prompt line. Returns the page count, 0
    /// when it was not written.
    int writeProofSheet(const QString& path, int perPage = 0);

    /// Makes every badge of the list and shows what would go wrong (the
    /// dialog is returned, already open).
    ListCheckDialog* checkList();
    /// Several bases: each base detects its badge itself instead of waiting for Next.
    QCheckBox* chkHandsFree = nullptr;
    /// Further bases besides the chosen port: their ports, separated by commas.
    QLineEdit* edtMoreBases = nullptr;

    /// The controls of one base while several bases (or hands-free) write the list.
    using BaseControls = BasePromptGrid::Controls;
    /// Base n (from 1) of the run under way; empty when none runs on several bases.
    const std::vector<BaseControls>& baseControls() const;

    /// The picture the badge of a row will show (empty when the row cannot be made).
    QImage rowPreview(int row);
    /// A list, or the shared event, is being written on the bases.
    bool running() const;
    /// The rows ticked for sending (0-based, in order).
    std::vector<int> chosenRows() const;

signals:
    /// A row's design was made for showing (the window may show it too).
    void rowShown(int row, const QImage& preview);

private:
    /// Shows a list's rows (the job's, or without a job the table as read).
    void setJob(std::unique_ptr<BatchJob> job, const DataTable& shownTable = {});
    void fillRows(const DataTable& table);
    void applyListSetup(ListSetup setup);
    void showRow(int row);
    /// Makes a row current and shows it, without choosing it.
    void showCurrentRow(int row);
    void sendList();
    void sendChosen();
    /// Runs the rows: those that cannot be made are marked skipped first.
    void startQueue(const std::vector<int>& rows);
    void stopQueue();
    void stopQueueMessage();
    void setStatus(int row, const QString& text);
    void setButtons(bool next, bool skip, bool retry, bool stop);
    void prompt(const QString& text);
    void updateChosenCount();
    QString rowName(int row) const;
    void done(int result) override;
    /// Starts the run on the chosen port and the further bases.
    void startRun(const QStringList& morePorts);
    void connectOneBase(BatchRun& run);
    void connectBases(BatchRun& run);
    /// A prompt to lay a row's badge on a base, naming its type when the list mixes types.
    QString putBadgeText(const char16_t* key, const char16_t* typedKey, QStringList args, int row) const;
    void onRunFinished(bool complete);

    std::unique_ptr<BatchJob> m_job;
    std::unique_ptr<ListSource> m_source;
    ListOptionsPanel* m_listOptions = nullptr;
    QVBoxLayout* m_column = nullptr;
    BaseLink& m_link;
    const StringTable& m_strings;
    std::function<bool()> m_portChosen;
    std::vector<int> m_queue;
    bool m_running = false;
    /// The record could not be written: the run's end keeps saying so.
    bool m_recordFailed = false;
    int m_statusColumn = 0;
    QString m_templateName;
    QString m_catalogPath;
    QString m_dataFolder;
    QPointer<TfrmSharedEvent> m_event;
    BasePromptGrid* m_prompts = nullptr;
    // The further bases outlive the run whose runners talk to their links.
    std::vector<std::unique_ptr<BaseConnection>> m_moreBases;
    std::unique_ptr<RecordRowStore> m_store;
    std::unique_ptr<BatchRun> m_run;
};
