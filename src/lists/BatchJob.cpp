#include "lists/BatchJob.h"

BatchJob::BatchJob(const LayeredImage& design, DataTable table, BadgeType type, BadgePalette inks)
    : BatchJob(design, table, std::move(type), std::move(inks), BatchRecord::pathFor(table.path))
{
}

BatchJob::BatchJob(const LayeredImage& design, DataTable table, BadgeType type, BadgePalette inks, const QString& recordPath)
    : m_record(recordPath, table.columns.value(0))
{
    m_merges.push_back(std::make_unique<MailMerge>(design, std::move(table)));
    m_badges.push_back(Badge{std::move(type), std::move(inks)});
    m_record.load();
}

void BatchJob::chooseDesigns(DesignChoice choice, const std::vector<FurtherDesign>& further)
{
    choice.requireColumn(merge().table());
    std::vector<std::unique_ptr<MailMerge>> merges;
    for (const FurtherDesign& d : further)
        merges.push_back(std::make_unique<MailMerge>(*d.design, merge().table()));
    m_merges.resize(1);
    m_badges.resize(1);
    for (std::size_t i = 0; i < further.size(); ++i) {
        m_merges.push_back(std::move(merges[i]));
        m_badges.push_back(further[i].badge);
    }
    m_choice = std::move(choice);
}

int BatchJob::designOf(int row) const
{
    const DataTable& table = merge().table();
    const int d = m_choice.designOf(table, table.rows.at(static_cast<std::size_t>(row)));
    return d >= 0 && d < designCount() ? d : 0;
}

bool BatchJob::mixedTypes() const
{
    for (const Badge& b : m_badges) {
        if (b.type != m_badges.front().type)
            return true;
    }
    return false;
}

RowBadge::RowBadge(std::shared_ptr<const LayeredImage> design, const BadgeType& type, const BadgePalette& inks)
    : m_design(std::move(design))
    , m_builder(*m_design, type, inks)
{
}

RowBadge BatchJob::prepare(int row) const
{
    const int design = designOf(row);
    const Badge& badge = m_badges[static_cast<std::size_t>(design)];
    auto image = std::make_shared<LayeredImage>();
    m_merges[static_cast<std::size_t>(design)]->makeRow(row, *image);
    return RowBadge(std::move(image), badge.type, badge.inks);
}

void BatchJob::markSent(int row, int base)
{
    m_record.add(row + 1, merge().rowName(row), QStringLiteral("sent"), {}, base);
}

void BatchJob::markFailed(int row, const QString& why, int base)
{
    m_record.add(row + 1, merge().rowName(row), QStringLiteral("failed: ") + why, {}, base);
}

void BatchJob::markSending(int row, int base)
{
    m_record.add(row + 1, merge().rowName(row), QStringLiteral("sending"), {}, base);
}

std::vector<int> BatchJob::noteInterrupted()
{
    std::vector<int> rows;
    for (const int row : m_record.interruptedRows()) {
        if (row < 1 || row > merge().rowCount())
            continue; // rowsLeft() refuses a record of another list
        // The base of the cut-off send, so the record says where the badge may be.
        int base = 0;
        for (const BatchEntry& e : m_record.entries()) {
            if (e.row == row)
                base = e.base;
        }
        m_record.add(row, merge().rowName(row - 1), QStringLiteral("interrupted: the program stopped while this badge was sent; it may have been written"), {}, base);
        rows.push_back(row - 1);
    }
    return rows;
}

void BatchJob::markSkipped(int row, const QString& why, int base)
{
    m_record.add(row + 1, merge().rowName(row), QStringLiteral("skipped: ") + why, {}, base);
}
