#pragma once

#include <deque>
#include <optional>
#include <set>
#include <vector>

/// The rows of a list shared by several bases: each take() hands out the next
/// row that is neither done nor in progress on another base; a row whose base
/// failed goes back to the front, so it is the next one handed out. UI-free.
class BadgeQueue {
public:
    explicit BadgeQueue(std::vector<int> rows = {});

    /// The next row to write, now in progress; none when every row is done or in progress.
    std::optional<int> take();
    /// The row was written (or skipped): it leaves the queue for good.
    void done(int row);
    /// The row's base failed: it is handed out again, before the others.
    void giveBack(int row);

    std::size_t pending() const { return m_pending.size(); }
    /// The rows not handed out yet, in the order they will be.
    std::vector<int> pendingRows() const { return {m_pending.begin(), m_pending.end()}; }
    const std::set<int>& inProgress() const { return m_inProgress; }
    /// Nothing pending and nothing in progress.
    bool finished() const { return m_pending.empty() && m_inProgress.empty(); }

private:
    std::deque<int> m_pending;
    std::set<int> m_inProgress;
};
