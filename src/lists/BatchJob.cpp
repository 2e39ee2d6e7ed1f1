#include "lists/BatchJob.h"

BatchJob::BatchJob(const LayeredImage& design, DataTable table, Badge badge)
    : BatchJob(design, table, std::move(badge), BatchRecord::pathFor(table.path))
{
}

BatchJob::BatchJob(const LayeredImage& design, DataTable table, Badge badge, const QString& recordPath)
    : m_merge(design, std::move(table))
    , m_badge(std::move(badge))
    , m_record(recordPath, m_merge.table().columns.value(0))
{
    m_record.load();
}

const BadgeImageBuilder& BatchJob::prepare(int row)
{
    m_builder.reset();
    m_merge.makeRow(row, m_rowImage);
    m_builder = std::make_unique<BadgeImageBuilder>(m_rowImage);
    m_builder->FLayoutWidth = m_badge.width;
    m_builder->FLayoutHeight = m_badge.height;
    m_builder->FPalette = m_badge.palette;
    m_builder->FTypeVal = m_badge.typeVal;
    m_builder->FInks = m_badge.inks;
    return *m_builder;
}

void BatchJob::markSent(int row, int base)
{
    m_record.add(row + 1, m_merge.rowName(row), QStringLiteral("sent"), {}, base);
}

void BatchJob::markFailed(int row, const QString& why, int base)
{
    m_record.add(row + 1, m_merge.rowName(row), QStringLiteral("failed: ") + why, {}, base);
}

void BatchJob::markSkipped(int row, const QString& why, int base)
{
    m_record.add(row + 1, m_merge.rowName(row), QStringLiteral("skipped: ") + why, {}, base);
}
