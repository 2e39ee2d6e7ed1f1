#pragma once

#include "link/BaseLink.h"
#include "link/VersionQuery.h"
#include "transfer/SendImage.h"

#include <QObject>

class QTimer;

/// One base of a list run: writes the rows it is given, one at a time, with a
/// Send of its own over its own link. By hand, a row waits for next() (the
/// person's Next); hands-free, the base asks the badge's firmware version every
/// half second and sends as soon as a badge answers, and after a success waits
/// until the badge is lifted (no answer) before it asks for another row. It
/// waits so at every start too (after a Stop, a badge written before may
/// still lie there): a base writes only on a badge laid on it while it looked.
/// UI-free; the link may live on another thread.
class BaseRunner : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,          ///< no row: asked for one (needRow)
        WaitingForNext,///< a row waits for next()
        Detecting,     ///< hands-free: a row waits for a badge to answer
        Sending,       ///< the row's Send runs
        Lifting,       ///< hands-free: the written badge is still on the base
        Clearing,      ///< hands-free, at a start: waits until no badge answers before it takes a row
        Stopped,       ///< failed or stopped: takes no more rows until restart()
    };
    static constexpr int kPollIntervalMs = 500;
    /// Answers in a row without a badge before the base counts as empty: one
    /// answer lost or late on a busy line must not let a badge be written over.
    static constexpr int kEmptyAnswersNeeded = 2;

    /// number counts from 1 ("Base 2"); the link must outlive the runner.
    BaseRunner(int number, BaseLink& link, QObject* parent = nullptr);
    ~BaseRunner() override;

    int number() const { return m_number; }
    State state() const { return m_state; }
    /// The row this base holds (-1 when none).
    int row() const { return m_row; }
    void setHandsFree(bool on) { m_handsFree = on; }
    bool handsFree() const { return m_handsFree; }
    /// The pause between two badge queries, and each query's wait (tests shorten them).
    void setPolling(int intervalMs, int waitMs);
    /// The wait of the Send's base version query.
    void setVersionWaitMs(int milliseconds) { m_send.setVersionWaitMs(milliseconds); }

    /// Gives the base a row: by hand it waits for next(), hands-free it looks for a badge.
    /// build makes the row's badge buffer when the base has answered.
    void assign(int row, SendImage::BuildFunction build, int typeVal);
    /// The person's Next (or Retry): sends the row held. Nothing unless one waits.
    void next();
    /// Gives up the row held without sending it (skipped, or taken back); the base asks for another.
    void release();
    /// Stops the base: a Send under way is cancelled; no more rows.
    void stop();
    /// A stopped base takes rows again (hands-free, once no badge lies on it).
    void restart();
    /// Asks for a row when idle (after construction); hands-free, first waits
    /// until no badge lies on the base.
    void begin();

signals:
    /// The base is free: hand it a row with assign(), or leave it idle.
    void needRow();
    /// A row waits: for Next (by hand) or for a badge to be laid on (hands-free).
    void awaitingBadge(int row);
    void sendingRow(int row);
    void progress(int number, int total);
    /// The row's Send ended; on failure the base has stopped and no longer holds the row.
    void rowEnded(int row, const SendImageResult& result);
    /// Hands-free: the written badge is still on the base.
    void awaitingLift(int row);
    /// Hands-free, at a start: the base waits until no badge lies on it.
    void awaitingEmptyBase();
    void stateChanged(BaseRunner::State state);

private:
    void setState(State state);
    void poll();
    void onBadgeAnswer(const VersionResult& result);
    void onSendFinished(const SendImageResult& result);
    void becomeIdle();
    void clearThenAsk();

    int m_number;
    SendImage m_send;
    VersionQuery m_badgeQuery;
    QTimer* m_pollTimer = nullptr;
    SendImage::BuildFunction m_build;
    int m_typeVal = 0;
    int m_row = -1;
    State m_state = State::Idle;
    bool m_handsFree = false;
    int m_emptyAnswers = 0;
};
