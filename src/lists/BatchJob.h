#pragma once

#include "designer/LayeredImage.h"
#include "designer/MailMerge.h"
#include "transfer/BadgeImageBuilder.h"
#include "lists/BatchRecord.h"

#include <memory>
#include <vector>

/// One row's badge: the row's design and the builder of its buffer and
/// preview. A value: whoever holds it (a Send under way) keeps its own
/// design, whatever row is made next. Copies share the design.
class RowBadge {
public:
    RowBadge(std::shared_ptr<const LayeredImage> design, const BadgeType& type, const BadgePalette& inks);

    const BadgeImageBuilder& builder() const { return m_builder; }
    const LayeredImage& design() const { return *m_design; }

private:
    std::shared_ptr<const LayeredImage> m_design;
    BadgeImageBuilder m_builder; // draws m_design, which the shared pointer keeps
};

/// A list being sent, without the window or the terminal: the design of each
/// row (MailMerge), its badge buffer and preview (BadgeImageBuilder), and the
/// record beside the list. The window and kvellis-cli drive it row by row and
/// report each result; the record is on disk after each one. UI-free.
class BatchJob {
public:
    /// Checks the design's fields against the table (KvellisError otherwise)
    /// and reads the record beside the list when there is one. `type`: the
    /// badge the list is made for; `inks`: the colours its panel shows
    /// (empty: the palette's).
    BatchJob(const LayeredImage& design, DataTable table, BadgeType type, BadgePalette inks = {});
    BatchJob(const LayeredImage& design, DataTable table, BadgeType type, BadgePalette inks, const QString& recordPath);

    const MailMerge& merge() const { return m_merge; }
    BatchRecord& record() { return m_record; }
    int rowCount() const { return m_merge.rowCount(); }
    const BadgeType& badgeType() const { return m_type; }
    const BadgePalette& inks() const { return m_inks; }
    /// Rows (0-based) the record does not list as sent; throws KvellisError
    /// when the record belongs to another list.
    std::vector<int> rowsLeft() const { return m_record.rowsLeft(m_merge.table()); }

    /// Makes row `row`'s badge. Throws KvellisError naming the line when the
    /// row cannot be made.
    RowBadge prepare(int row) const;

    /// Record a row's result (written at once; KvellisError when it cannot be).
    /// base: which base (from 1) wrote it when several do; 0 notes none.
    void markSent(int row, int base = 0);
    void markFailed(int row, const QString& why, int base = 0);
    void markSkipped(int row, const QString& why, int base = 0);
    /// Notes that the row's send begins, before anything goes to the base, so a
    /// program that dies during it leaves a trace of the badge that may be written.
    void markSending(int row, int base = 0);
    /// Rows (0-based) the last run left "sending": each gets an "interrupted"
    /// entry saying its badge may have been written; they stay among the rows
    /// left, so a resumed run sends them again and says so. Call once on resume.
    std::vector<int> noteInterrupted();

private:
    MailMerge m_merge;
    BadgeType m_type;
    BadgePalette m_inks;
    BatchRecord m_record;
};
