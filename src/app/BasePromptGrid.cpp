/*
 * Builds, for each base of a BatchRun, a line of a label and Next, Skip and Retry buttons in a
 * grid. Each button calls the run with that base's number. The run's signals rewrite the base's
 * line through setPrompt, which alone sets the text and which buttons are enabled. Only a row
 * awaiting a badge enables Skip, plus Next when not hands-free. Only a failure enables Retry.
 * follow first clears an earlier run's controls through clear.
 */
#include "app/BasePromptGrid.h"

#include "i18n/StringTable.h"
#include "lists/BatchRun.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

BasePromptGrid::BasePromptGrid(const StringTable& strings, QGridLayout* grid, QWidget* owner)
    : QObject(owner)
    , m_strings(strings)
    , m_grid(grid)
    , m_owner(owner)
{
}

void BasePromptGrid::clear()
{
    // Deleting the widgets also takes them out of the grid.
    for (Controls& c : m_controls) {
        delete c.prompt;
        delete c.next;
        delete c.skip;
        delete c.retry;
    }
    m_controls.clear();
}

void BasePromptGrid::disable()
{
    for (const Controls& c : m_controls) {
        c.next->setEnabled(false);
        c.skip->setEnabled(false);
        c.retry->setEnabled(false);
    }
}

void BasePromptGrid::follow(BatchRun& run, bool handsFree, int total, RowName rowName, RowName badgeTypeOf)
{
    clear();
    // The run is the connections' context, so they end when the run is destroyed.
    BatchRun* r = &run;
    for (int n = 1; n <= run.baseCount(); ++n) {
        Controls c;
        const QString number = QString::number(n);
        c.prompt = new QLabel(m_owner);
        c.prompt->setObjectName(QStringLiteral("lblBase") + number);
        c.prompt->setWordWrap(true);
        // Buttons start disabled until a prompt enables them. The accessible name joins the base
        // number and the caption.
        auto button = [&](const char* name, const char16_t* key) {
            auto* b = new QPushButton(m_strings.text(key), m_owner);
            b->setObjectName(QString::fromLatin1(name) + number);
            b->setAccessibleName(m_strings.format(u"strBatchBaseControl", {number, b->text()}));
            b->setEnabled(false);
            return b;
        };
        c.next = button("btnNext", u"strBatchNext");
        c.skip = button("btnSkip", u"strBatchSkip");
        c.retry = button("btnRetry", u"strBatchRetry");
        // n is copied per line, so each button calls the run with its own base number, from 1.
        connect(c.next, &QPushButton::clicked, r, [r, n] { r->next(n); });
        connect(c.skip, &QPushButton::clicked, r, [r, n] { r->skip(n); });
        connect(c.retry, &QPushButton::clicked, r, [r, n] { r->retry(n); });
        // Base n goes in grid row n - 1.
        m_grid->addWidget(c.prompt, n - 1, 0);
        m_grid->addWidget(c.next, n - 1, 1);
        m_grid->addWidget(c.skip, n - 1, 2);
        m_grid->addWidget(c.retry, n - 1, 3);
        m_controls.push_back(c);
    }
    // The prompt column takes the spare width.
    m_grid->setColumnStretch(0, 1);

    const QString all = QString::number(total);
    // Arguments of every row prompt: base, 1-based row, total, row name. Base 2 at row index 2 of
    // 120 gives {"2", "3", "120", name}. rowName is called without a check, so it must be set.
    const auto rowArgs = [all, rowName](int base, int row) {
        return QStringList{QString::number(base), QString::number(row + 1), all, rowName(row)};
    };
    connect(r, &BatchRun::rowAwaiting, this, [this, rowArgs, handsFree, badgeTypeOf](int base, int row) {
        // With no badgeTypeOf, or an empty type, the plain string is used; otherwise the type
        // variant gets the type as a fifth argument.
        const QString type = badgeTypeOf ? badgeTypeOf(row) : QString();
        const QString text = type.isEmpty()
            ? m_strings.format(handsFree ? u"strBatchBaseLayBadge" : u"strBatchBasePutBadge", rowArgs(base, row))
            : m_strings.format(handsFree ? u"strBatchBaseLayBadgeType" : u"strBatchBasePutBadgeType", rowArgs(base, row) << type);
        setPrompt(base, text, !handsFree, true, false);
    });
    connect(r, &BatchRun::awaitingEmptyBase, this, [this](int base) {
        setPrompt(base, m_strings.format(u"strBatchBaseEmptyFirst", {QString::number(base)}), false, false, false);
    });
    connect(r, &BatchRun::rowSending, this, [this, rowArgs](int base, int row) {
        setPrompt(base, m_strings.format(u"strBatchBaseSending", rowArgs(base, row)), false, false, false);
    });
    connect(r, &BatchRun::rowSent, this, [this, rowArgs](int base, int row) {
        setPrompt(base, m_strings.format(u"strBatchBaseSent", rowArgs(base, row)), false, false, false);
    });
    connect(r, &BatchRun::awaitingLift, this, [this, rowArgs](int base, int row) {
        setPrompt(base, m_strings.format(u"strBatchBaseLiftBadge", rowArgs(base, row)), false, false, false);
    });
    connect(r, &BatchRun::baseFailed, this, [this, rowArgs](int base, int row, const QString& why) {
        setPrompt(base, m_strings.format(u"strBatchBaseFailed", rowArgs(base, row) << why), false, false, true);
    });
    connect(r, &BatchRun::baseIdle, this, [this](int base) {
        setPrompt(base, m_strings.format(u"strBatchBaseIdle", {QString::number(base)}), false, false, false);
    });
    connect(r, &BatchRun::finished, this, &BasePromptGrid::disable);
}

void BasePromptGrid::setPrompt(int base, const QString& text, bool next, bool skip, bool retry)
{
    // A base number outside the lines built is ignored.
    if (base < 1 || base > int(m_controls.size()))
        return;
    const Controls& c = m_controls[std::size_t(base - 1)];
    c.prompt->setText(text);
    // Keeps the accessible name in step with the prompt.
    c.prompt->setAccessibleName(text);
    c.next->setEnabled(next);
    c.skip->setEnabled(skip);
    c.retry->setEnabled(retry);
}
