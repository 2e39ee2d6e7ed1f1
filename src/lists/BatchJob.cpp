/*
 * Makes each row's badge from the merge and writes each row's outcome to the record. Rows are
 * 0-based here; the record gets 1-based numbers through row + 1. The constructor loads the record
 * at once, so a record that cannot be read throws during construction.
 */
#include "lists/BatchJob.h"

BatchJob::BatchJob(const LayeredImage& design, DataTable table, Badge badge)
    : BatchJob(design, table, std::move(badge), BatchRecord::pathFor(table.path))
{
}

// The record's name column takes the table's first column heading; value(0) gives an empty string
// when there are no columns.
BatchJob::BatchJob(const LayeredImage& design, DataTable table, Badge badge, const QString& recordPath)
    : m_merge(design, std::move(table))
    , m_badge(std::move(badge))
    , m_record(recordPath, m_merge.table().columns.value(0))
{
    m_record.load();
}

RowBadge::RowBadge(std::shared_ptr<const LayeredImage> design, const BadgeImageBuilder& settings)
    : m_design(std::move(design))
    , m_builder(*m_design)
{
    // Only the badge size, palette, type value and inks are taken from settings; the builder draws
    // this object's own design.
    m_builder.badge.width = settings.badge.width;
    m_builder.badge.height = settings.badge.height;
    m_builder.badge.palette = settings.badge.palette;
    m_builder.badge.typeVal = settings.badge.typeVal;
    m_builder.inks = settings.inks;
}

RowBadge BatchJob::prepare(int row) const
{
    // The image is created through a shared pointer, so the RowBadge and its copies keep the
    // design alive after prepare returns.
    auto image = std::make_shared<LayeredImage>();
    m_merge.makeRow(row, *image);
    BadgeImageBuilder settings(*image);
    settings.badge.width = m_badge.width;
    settings.badge.height = m_badge.height;
    settings.badge.palette = m_badge.palette;
    settings.badge.typeVal = m_badge.typeVal;
    settings.inks = m_badge.inks;
    return RowBadge(std::move(image), settings);
}

void BatchJob::markSent(int row, int base)
{
    m_record.add(row + 1, m_merge.rowName(row), QStringLiteral("sent"), {}, base);
}

void BatchJob::markFailed(int row, const QString& why, int base)
{
    m_record.add(row + 1, m_merge.rowName(row), QStringLiteral("failed: ") + why, {}, base);
}

void BatchJob::markSending(int row, int base)
{
    m_record.add(row + 1, m_merge.rowName(row), QStringLiteral("sending"), {}, base);
}

std::vector<int> BatchJob::noteInterrupted()
{
    std::vector<int> rows;
    for (const int row : m_record.interruptedRows()) {
        // interruptedRows gives 1-based rows; a row outside the table is left out here.
        if (row < 1 || row > m_merge.rowCount())
            continue; // rowsLeft() refuses a record of another list
        // The base of the cut-off send, so the record says where the badge may be.
        int base = 0;
        // The last matching entry wins, and for an interrupted row that entry is the "sending"
        // one, so its base is the one that was writing.
        for (const BatchEntry& e : m_record.entries()) {
            if (e.row == row)
                base = e.base;
        }
        // This entry replaces "sending" as the row's last entry, so a second call no longer finds
        // the row.
        m_record.add(row, m_merge.rowName(row - 1), QStringLiteral("interrupted: the program stopped while this badge was sent; it may have been written"), {}, base);
        // The rows are handed back 0-based, to match rowsLeft().
        rows.push_back(row - 1);
    }
    return rows;
}

void BatchJob::markSkipped(int row, const QString& why, int base)
{
    m_record.add(row + 1, m_merge.rowName(row), QStringLiteral("skipped: ") + why, {}, base);
}
