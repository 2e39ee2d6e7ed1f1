/*
 * Runs one base as a state machine: setState starts the poll timer in the three looking states
 * (Detecting, Lifting, Clearing) and stops it, cancelling any badge query, in every other state.
 * Each timer tick starts a badge version query unless one is still running. onBadgeAnswer turns
 * the answers into a send (Detecting), a count of empty answers leading to Idle (Lifting,
 * Clearing), or a stop when the link reports an error. next() starts the SendImage, and its
 * finished signal comes back to onSendFinished, which emits rowEnded and moves the base to
 * Stopped, Lifting or Idle. Calls from outside do nothing unless the base is in a state they
 * accept.
 */
#include "lists/BaseRunner.h"

#include <QTimer>

BaseRunner::BaseRunner(int number, BaseLink& link, QObject* parent)
    : QObject(parent)
    , m_number(number)
    , m_send(link)
    , m_badgeQuery(link, Device::Badge)
{
    // The timer has this runner as its parent, so it is deleted with it.
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    // A query that waits as long as the pause would overlap the next one.
    m_badgeQuery.setWaitMs(kPollIntervalMs * 4 / 5);
    connect(m_pollTimer, &QTimer::timeout, this, &BaseRunner::poll);
    connect(&m_badgeQuery, &VersionQuery::finished, this, &BaseRunner::onBadgeAnswer);
    connect(&m_send, &SendImage::finished, this, &BaseRunner::onSendFinished);
    // Send progress is passed straight on as this runner's own signal.
    connect(&m_send, &SendImage::progress, this, &BaseRunner::progress);
}

BaseRunner::~BaseRunner() = default;

void BaseRunner::setPolling(int intervalMs, int waitMs)
{
    m_pollTimer->setInterval(intervalMs);
    m_badgeQuery.setWaitMs(waitMs);
}

void BaseRunner::setState(State state)
{
    // Setting the current state again does nothing: the empty-answer count is kept, the timer is
    // not restarted and no stateChanged is emitted.
    if (m_state == state)
        return;
    m_state = state;
    // Every real change resets the count, so empty answers seen while Lifting never count toward a
    // later Clearing, or the other way round.
    m_emptyAnswers = 0;
    if (state == State::Detecting || state == State::Lifting || state == State::Clearing) {
        m_pollTimer->start();
        // Polls at once, so the first query does not wait a whole interval (500 ms by default).
        poll();
    } else {
        m_pollTimer->stop();
        // The Cancelled answer this produces is dropped by onBadgeAnswer.
        m_badgeQuery.cancel();
    }
    emit stateChanged(state);
}

void BaseRunner::begin()
{
    if (m_state == State::Idle)
        clearThenAsk();
}

void BaseRunner::clearThenAsk()
{
    // By hand there is no badge to wait off the base: the base goes Idle and asks for a row.
    // needRow is emitted even when the state was already Idle.
    if (!m_handsFree) {
        setState(State::Idle);
        emit needRow();
        return;
    }
    setState(State::Clearing);
    emit awaitingEmptyBase();
}

void BaseRunner::assign(int row, SendImage::BuildFunction build, int typeVal)
{
    if (m_state != State::Idle)
        return;
    m_row = row;
    m_build = std::move(build);
    m_typeVal = typeVal;
    // Hands-free, Detecting starts polling, and the first badge that answers triggers next().
    setState(m_handsFree ? State::Detecting : State::WaitingForNext);
    emit awaitingBadge(row);
}

void BaseRunner::next()
{
    if (m_state != State::WaitingForNext && m_state != State::Detecting)
        return;
    // Sending is set before start, because onSendFinished ignores ends in any other state,
    // including the one built in the catch below.
    setState(State::Sending);
    emit sendingRow(m_row);
    try {
        m_send.start(m_build, m_typeVal);
    } catch (const KvellisError& e) {
        // A throw from start becomes an Error end, so it takes the same path as a Send that fails:
        // Stopped, then rowEnded.
        onSendFinished({SendImageResult::End::Error, {}, e});
    }
}

void BaseRunner::release()
{
    if (m_state != State::WaitingForNext && m_state != State::Detecting)
        return;
    becomeIdle();
}

void BaseRunner::becomeIdle()
{
    m_row = -1;
    // Clearing the build function also releases the badge it captured.
    m_build = {};
    setState(State::Idle);
    emit needRow();
}

void BaseRunner::stop()
{
    if (m_state == State::Stopped)
        return;
    m_row = -1;
    m_build = {};
    setState(State::Stopped);
    m_send.cancel(); // its Cancelled end is ignored: the state is Stopped
}

void BaseRunner::restart()
{
    if (m_state != State::Stopped)
        return;
    clearThenAsk();
}

void BaseRunner::poll()
{
    // At most one query per base is running at any time; a tick that finds one still running is
    // skipped.
    if (!m_badgeQuery.isRunning())
        m_badgeQuery.start();
}

void BaseRunner::onBadgeAnswer(const VersionResult& result)
{
    // Cancelled answers only come from leaving a polling state, so they say nothing about the
    // base.
    if (result.status == OperationStatus::Cancelled)
        return;
    const bool badgeThere = result.succeeded();
    if (m_state == State::Detecting && badgeThere) {
        next();
    } else if ((m_state == State::Lifting || m_state == State::Clearing) && !badgeThere
               && !result.busy && !result.error) {
        // Only a clean empty answer (not busy, no error) counts. With a 500 ms interval: the first
        // empty answer makes the count 1, the second makes it 2, which reaches
        // kEmptyAnswersNeeded, and becomeIdle asks for a row.
        if (++m_emptyAnswers >= kEmptyAnswersNeeded)
            becomeIdle();
    } else if ((m_state == State::Lifting || m_state == State::Clearing) && badgeThere) {
        // A badge still lying there starts the count again from zero.
        m_emptyAnswers = 0;
    } else if (result.error && (m_state == State::Detecting || m_state == State::Lifting || m_state == State::Clearing)) {
        // The port is gone or cannot be opened: this base cannot go on.
        const int row = m_state == State::Detecting ? m_row : -1;
        m_row = -1;
        m_build = {};
        setState(State::Stopped);
        if (row >= 0)
            emit rowEnded(row, {SendImageResult::End::Error, {}, *result.error});
    }
}

void BaseRunner::onSendFinished(const SendImageResult& result)
{
    // After stop() the Send's Cancelled end arrives while the base is Stopped and is dropped here.
    if (m_state != State::Sending)
        return;
    const int row = m_row;
    if (!result.succeeded()) {
        m_row = -1;
        m_build = {};
        setState(State::Stopped);
        emit rowEnded(row, result);
        return;
    }
    // m_row is kept on success, so row() and awaitingLift still name the written row while the
    // base is Lifting.
    m_build = {};
    if (m_handsFree) {
        setState(State::Lifting);
        emit rowEnded(row, result);
        // The run may have ended (or stopped this base) on that news.
        if (m_state == State::Lifting)
            emit awaitingLift(row);
        return;
    }
    emit rowEnded(row, result);
    // A listener to rowEnded may have stopped the base already; it only goes Idle if it is still
    // Sending.
    if (m_state == State::Sending)
        becomeIdle();
}
