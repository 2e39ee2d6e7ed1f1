#include "lists/BadgeQueue.h"

#include <algorithm>

BadgeQueue::BadgeQueue(std::vector<int> rows)
    : m_pending(rows.begin(), rows.end())
{
}

std::optional<int> BadgeQueue::take()
{
    if (m_pending.empty())
        return std::nullopt;
    const int row = m_pending.front();
    m_pending.pop_front();
    m_inProgress.insert(row);
    return row;
}

void BadgeQueue::done(int row)
{
    m_inProgress.erase(row);
    std::erase(m_pending, row);
}

void BadgeQueue::giveBack(int row)
{
    // Only a row handed out can come back: a row returned twice would be written twice.
    if (m_inProgress.erase(row) == 0)
        return;
    m_pending.push_front(row);
}
