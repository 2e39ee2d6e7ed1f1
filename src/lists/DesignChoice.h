#pragma once

#include "designer/MailMerge.h"

#include <QList>
#include <QString>
#include <QStringList>

/// Which template a row wears: the value of one column picks it
/// ("speaker=speaker.wt"; "*" stands for every value no other rule names).
/// Without a column, or for a value no rule names, the first template given
/// is the design.
class DesignChoice {
public:
    struct Rule {
        QString value;
        QString path;
        bool operator==(const Rule&) const = default;
    };

    /// One design for every row.
    explicit DesignChoice(QString firstPath = {});
    DesignChoice(QString firstPath, QString column, QList<Rule> rules);

    /// "value=path"; throws KvellisError (keyed) otherwise.
    static Rule parseRule(const QString& text);

    const QString& column() const { return m_column; }
    const QList<Rule>& rules() const { return m_rules; }
    /// The templates, without repeats: the first given, then the rules' in order.
    const QStringList& paths() const { return m_paths; }
    bool chooses() const { return !m_column.isEmpty(); }

    /// Throws KvellisError (keyed) when the column is not one of the table's.
    void requireColumn(const DataTable& table) const;
    /// The index in paths() of the row's template. Values match without
    /// regard to case or blanks around them.
    int designOf(const DataTable& table, const DataRow& row) const;
    /// Whether a rule names the row's value ('*' counts); a row no rule names
    /// wears the first template, and the check reports it.
    bool named(const DataTable& table, const DataRow& row) const;
    /// The row's value of the choosing column.
    QString valueOf(const DataTable& table, const DataRow& row) const;

private:
    const Rule* ruleFor(const QString& value) const;

    QString m_column;
    QList<Rule> m_rules;
    QStringList m_paths;
};
