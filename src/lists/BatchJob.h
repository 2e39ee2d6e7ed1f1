#pragma once

#include "designer/LayeredImage.h"
#include "designer/MailMerge.h"
#include "transfer/BadgeImageBuilder.h"
#include "lists/BatchRecord.h"
#include "lists/DesignChoice.h"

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
    /// The badge a design is made for: its type and the colours its panel
    /// shows (empty: the palette's).
    struct Badge {
        BadgeType type;
        BadgePalette inks = {};
    };
    /// A further design a row may wear, with the badge it is made for.
    struct FurtherDesign {
        const LayeredImage* design = nullptr;
        Badge badge;
    };

    /// Checks the design's fields against the table (KvellisError otherwise)
    /// and reads the record beside the list when there is one. `type`: the
    /// badge the list is made for; `inks`: the colours its panel shows
    /// (empty: the palette's).
    BatchJob(const LayeredImage& design, DataTable table, BadgeType type, BadgePalette inks = {});
    BatchJob(const LayeredImage& design, DataTable table, BadgeType type, BadgePalette inks, const QString& recordPath);

    /// The first design's merge: the table and the rows' names.
    const MailMerge& merge() const { return *m_merges.front(); }
    BatchRecord& record() { return m_record; }
    int rowCount() const { return merge().rowCount(); }
    /// The first design's badge.
    const Badge& badge() const { return m_badges.front(); }
    const BadgeType& badgeType() const { return m_badges.front().type; }
    const BadgePalette& inks() const { return m_badges.front().inks; }

    /// Rows wear the design their value of choice.column() names: further[i]
    /// is choice.paths()[i + 1], the design given first stays the one of every
    /// other row. Throws KvellisError (keyed) when a design has a field the
    /// list does not fill or the column is not the list's.
    void chooseDesigns(DesignChoice choice, const std::vector<FurtherDesign>& further);
    const DesignChoice& choice() const { return m_choice; }
    int designCount() const { return static_cast<int>(m_merges.size()); }
    /// The index of the row's design (0: the first).
    int designOf(int row) const;
    const Badge& badgeOf(int row) const { return m_badges.at(static_cast<std::size_t>(designOf(row))); }
    const Badge& badgeAt(int design) const { return m_badges.at(static_cast<std::size_t>(design)); }
    const MailMerge& mergeOf(int design) const { return *m_merges.at(static_cast<std::size_t>(design)); }
    /// Whether the designs are for more than one badge type: each prompt then names the type.
    bool mixedTypes() const;
    /// Rows (0-based) the record does not list as sent; throws KvellisError
    /// when the record belongs to another list.
    std::vector<int> rowsLeft() const { return m_record.rowsLeft(merge().table()); }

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
    std::vector<std::unique_ptr<MailMerge>> m_merges; // [0]: the first design's
    std::vector<Badge> m_badges;
    DesignChoice m_choice;
    BatchRecord m_record;
};
