#pragma once

#include "link/BaseLink.h"

#include <QObject>
#include <QString>

#include <optional>

class QTimer;

/// How a link operation ended.
enum class OperationStatus { Succeeded, Failed, Cancelled };

/// The end of a version query: the version text ("major.minor") when it succeeded.
/// On failure: busy names the transfer under way when the link refused to ask;
/// else error holds why the port could not be opened, and is empty when the
/// base (or badge) gave no usable answer in time.
struct VersionResult {
    OperationStatus status = OperationStatus::Failed;
    QString version;
    std::optional<KvellisError> error;
    std::optional<Transfer> busy;
    bool succeeded() const { return status == OperationStatus::Succeeded; }
};
Q_DECLARE_METATYPE(VersionResult)

/// One firmware version query of the base or of the badge on it, for the window
/// and the command line alike: start() asks through the link (on whatever thread
/// the link lives) and returns at once; finished() follows exactly once, with the
/// answer, or without one after waitMs(), or on cancel(). One wait for everyone:
/// long enough for a real base under load.
class VersionQuery : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultWaitMs = 1000;

    /// The link must outlive the query.
    VersionQuery(BaseLink& link, Device device, QObject* parent = nullptr);
    ~VersionQuery() override;

    void setWaitMs(int milliseconds) { m_waitMs = milliseconds; }
    int waitMs() const { return m_waitMs; }
    Device device() const { return m_device; }
    bool isRunning() const { return m_running; }

    /// Starts the query; a query under way starts over (without a finished() for
    /// the first).
    void start();
    /// Ends the query under way with a Cancelled result; nothing when none runs.
    void cancel();

signals:
    void finished(const VersionResult& result);

private:
    void finish(VersionResult result);

    BaseLink& m_link;
    Device m_device;
    int m_waitMs = kDefaultWaitMs;
    bool m_running = false;
    QTimer* m_timer = nullptr;
};
