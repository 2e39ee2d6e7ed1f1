/*
 * Runs checkList once per design over the whole table. From each run it keeps only the findings
 * for rows that wear that design, plus each distinct whole-list finding once. The designOf vector
 * is computed up front and shared by that filter and by the wrapped row check, so the caller's
 * check runs only for a row's own design. Rows no rule names also get a NoTemplate finding. A
 * stable sort by row puts whole-list findings first and keeps each row's findings in their found
 * order.
 */
#include "lists/ListCheckByDesign.h"

#include "i18n/UserMessage.h"

#include <algorithm>

ListCheckReport checkListByDesign(const std::vector<std::vector<DesignLayer>>& designs, const DesignChoice& choice,
                                  const DataTable& table, const QString& keyColumn, const DesignRowCheck& rowCheck)
{
    std::vector<int> designOf(table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        designOf[r] = choice.designOf(table, table.rows[r]);
    ListCheckReport report;
    QStringList listFindings;
    for (int d = 0; d < static_cast<int>(designs.size()); ++d) {
        RowCheck check;
        if (rowCheck) {
            // The lambda captures designOf by reference, which holds because checkList calls it
            // within this iteration.
            check = [&, d](int row, const std::vector<DesignLayer>& layers) {
                return designOf[static_cast<std::size_t>(row)] == d ? rowCheck(d, row, layers) : std::vector<KvellisError>{};
            };
        }
        ListCheckReport one = checkList(designs[static_cast<std::size_t>(d)], table, keyColumn, check);
        // Every run checks the same table, so the row count and names are taken from the first
        // run. With no designs both stay empty.
        if (d == 0) {
            report.rowCount = one.rowCount;
            report.rowNames = one.rowNames;
        }
        for (ListProblem& p : one.problems) {
            if (p.row < 0) {
                // Whole-list findings are matched by message text, so the same missing column
                // named by two designs is kept once.
                if (listFindings.contains(p.error.message()))
                    continue;
                listFindings << p.error.message();
                report.problems.push_back(std::move(p));
            } else if (designOf[static_cast<std::size_t>(p.row)] == d) {
                report.problems.push_back(std::move(p));
            }
        }
    }
    if (choice.chooses()) {
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            if (!choice.named(table, table.rows[r]))
                report.problems.push_back({static_cast<int>(r), ListProblemKind::NoTemplate,
                                           keyedError(u"strCheckNoTemplate", {choice.column(), choice.valueOf(table, table.rows[r])})});
        }
    }
    std::stable_sort(report.problems.begin(), report.problems.end(), [](const ListProblem& a, const ListProblem& b) { return a.row < b.row; });
    return report;
}
