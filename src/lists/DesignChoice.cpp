/*
 * Keeps an ordered list of template paths without repeats, and a column with rules that picks one
 * of those paths for each row. The constructors build the paths (the first path, then each rule's
 * path in order), so designOf can return an index into that list. ruleFor prefers a value match,
 * ignoring case, over the "*" rule.
 */
#include "lists/DesignChoice.h"

#include "i18n/UserMessage.h"
#include "log/KvellisError.h"

DesignChoice::DesignChoice(QString firstPath)
{
    // An empty first path is left out, so paths() then starts with the first rule's path, and
    // index 0 is that template.
    if (!firstPath.isEmpty())
        m_paths << firstPath;
}

DesignChoice::DesignChoice(QString firstPath, QString column, QList<Rule> rules)
    : m_column(std::move(column))
    , m_rules(std::move(rules))
{
    if (!firstPath.isEmpty())
        m_paths << firstPath;
    // Iterates the member after the move, so paths follow rule order. contains() drops repeats:
    // rules a=x.wt and b=x.wt give one x.wt.
    for (const Rule& r : std::as_const(m_rules)) {
        if (!m_paths.contains(r.path))
            m_paths << r.path;
    }
}

DesignChoice::Rule DesignChoice::parseRule(const QString& text)
{
    const qsizetype equals = text.indexOf(u'=');
    Rule r;
    // equals > 0 rejects text with no '=' (-1) and text that starts with '=' (0). Both leave the
    // value empty and throw below. "speaker = s.wt" gives value "speaker" and path "s.wt".
    if (equals > 0) {
        r.value = text.left(equals).trimmed();
        r.path = text.mid(equals + 1).trimmed();
    }
    if (r.value.isEmpty() || r.path.isEmpty())
        throw keyedError(u"strTemplateRuleMalformed", {text});
    return r;
}

void DesignChoice::requireColumn(const DataTable& table) const
{
    if (chooses() && table.columnIndex(m_column) < 0)
        throw keyedError(u"strTemplateByNoColumn", {m_column, table.columns.join(QStringLiteral(", "))});
}

QString DesignChoice::valueOf(const DataTable& table, const DataRow& row) const
{
    if (!chooses())
        return {};
    // A column index of -1 or a short row makes value() return an empty string, not fail.
    return row.cells.value(table.columnIndex(m_column)).trimmed();
}

const DesignChoice::Rule* DesignChoice::ruleFor(const QString& value) const
{
    // Two passes, so a "*" rule listed before a specific rule does not hide it.
    for (const Rule& r : m_rules) {
        if (r.value != u"*" && r.value.compare(value, Qt::CaseInsensitive) == 0)
            return &r;
    }
    for (const Rule& r : m_rules) {
        if (r.value == u"*")
            return &r;
    }
    return nullptr;
}

int DesignChoice::designOf(const DataTable& table, const DataRow& row) const
{
    if (!chooses())
        return 0;
    const Rule* rule = ruleFor(valueOf(table, row));
    // The rule's path is in m_paths, because the constructor added every rule's path. No matching
    // rule falls back to 0, the first template.
    return rule ? static_cast<int>(m_paths.indexOf(rule->path)) : 0;
}

bool DesignChoice::named(const DataTable& table, const DataRow& row) const
{
    return !chooses() || ruleFor(valueOf(table, row)) != nullptr;
}
