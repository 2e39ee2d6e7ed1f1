#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class BatchRun;
class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;
class StringTable;

/// What a run on several bases (or hands-free) says of each base: a line per
/// base with its prompt ("Base 2: put badge 3 of 120 (Ann Lee) on the base,
/// then press Next") and its own Next, Skip and Retry. The Batch window and
/// the shared event's view show their runs with it.
class BasePromptGrid : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QLabel* prompt = nullptr;
        QPushButton* next = nullptr;
        QPushButton* skip = nullptr;
        QPushButton* retry = nullptr;
    };
    /// A row's name for the prompts ("Ann Lee").
    using RowName = std::function<QString(int row)>;

    /// The controls go into `grid`, as children of `owner`; the strings must outlive the grid.
    BasePromptGrid(const StringTable& strings, QGridLayout* grid, QWidget* owner);

    /// Makes a line for each of the run's bases (an earlier run's go) and
    /// follows the run's signals; `total` rows in the list. `badgeTypeOf`
    /// names the badge type a row's prompt asks for (empty: the prompt names
    /// none, as when every row is of one type).
    void follow(BatchRun& run, bool handsFree, int total, RowName rowName, RowName badgeTypeOf = {});
    /// Removes the lines of the last run.
    void clear();
    /// The run ended: no base's button does anything now.
    void disable();
    /// Base n (from 1) at controls()[n - 1].
    const std::vector<Controls>& controls() const { return m_controls; }

private:
    void setPrompt(int base, const QString& text, bool next, bool skip, bool retry);

    const StringTable& m_strings;
    QGridLayout* m_grid;
    QWidget* m_owner;
    std::vector<Controls> m_controls;
};
