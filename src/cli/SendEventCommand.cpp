// send --event NAME --db URL --port A [--port B ...]: this desk's bases write
// the rows of a shared event, claimed one by one from its database, with the
// same list runner (and prompts) as send --data.
#include "cli/Commands.h"
#include "cli/EventDesk.h"
#include "cli/EventOptions.h"

#include "events/EventDatabase.h"
#include "events/EventRowStore.h"
#include "i18n/UserMessage.h"
#include "link/BaseLink.h"
#include "link/SerialPort.h"
#include "lists/BatchJob.h"
#include "lists/BatchRun.h"
#include "paths/AppPaths.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int kMaxBases = 4;

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int cmdSendEvent(const QStringList& args)
{
    QCommandLineParser parser;
    // With ParseAsLongOptions, a single dash followed by a word is read as a long option, so
    // "-event NAME" works like "--event NAME".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const EventOptions e;
    e.addTo(parser);
    const QCommandLineOption event(QStringLiteral("event"), QStringLiteral("The shared event's name."), QStringLiteral("NAME"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Serial port of an NFC base (up to four, one --port each)."), QStringLiteral("PORT"));
    const QCommandLineOption desk(QStringLiteral("desk"), QStringLiteral("This desk's label (default: the machine's name)."), QStringLiteral("LABEL"));
    const QCommandLineOption noWait(QStringLiteral("no-wait"), QStringLiteral("Send the next badge at once, without waiting for Enter."));
    const QCommandLineOption handsFree(QStringLiteral("hands-free"), QStringLiteral("Each base sends as soon as a badge lies on it, and takes the next row once the badge is lifted."));
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Catalog file."), QStringLiteral("PATH"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Longest wait for each answer of the base, in ms."), QStringLiteral("MS"));
    const QCommandLineOption lease(QStringLiteral("lease-seconds"), QStringLiteral("How long a row stays this desk's without news (default 60)."), QStringLiteral("S"));
    const QCommandLineOption retry(QStringLiteral("retry-ms"), QStringLiteral("How often an unreachable server is tried again (default 3000)."), QStringLiteral("MS"));
    const QCommandLineOption claimTimes(QStringLiteral("claim-times"), QStringLiteral("Append each claim's time, its statement's and its wait for the database's thread, in microseconds, to FILE (benchmark)."), QStringLiteral("FILE"));
    parser.addOptions({event, port, desk, noWait, handsFree, config, timeout, lease, retry, claimTimes});
    // QCommandLineParser takes the first item as the program name, so a name is put in front of
    // the command's own arguments.
    if (!parser.parse(QStringList{QStringLiteral("kvellis-cli")} + args))
        return fail(parser.errorText());
    const QStringList ports = parser.values(port);
    // An event name and at least one --port are both required; a run with any ports at all gets
    // past this check.
    if (!parser.isSet(event) || ports.isEmpty())
        return fail(QStringLiteral("usage: kvellis-cli send --event NAME --db URL --port PORT [--port PORT ...] [--no-wait | --hands-free] [--desk LABEL]"));
    // The cap is checked before any serial port is opened: five --port options stop here with
    // nothing touched.
    if (ports.size() > kMaxBases)
        return fail(QStringLiteral("--port names at most %1 bases").arg(kMaxBases));
    // Hands-free sends as soon as a badge lies on a base, and --no-wait skips the Enter prompt;
    // the two cannot be combined.
    if (parser.isSet(noWait) && parser.isSet(handsFree))
        return fail(QStringLiteral("--no-wait and --hands-free do not go together"));
    try {
        const EventConnection connection = e.connection(parser);
        const QString name = parser.value(event);
        const QString deskLabel = parser.isSet(desk) ? parser.value(desk) : defaultDeskLabel();
        const int timeoutMs = EventOptions::positive(parser, timeout, BaseLink::kDefaultAnswerTimeoutMs);
        // The fallbacks of 60 s and 3000 ms match the defaults named in the help texts.
        const int leaseSeconds = EventOptions::positive(parser, lease, 60);
        const int retryMs = EventOptions::positive(parser, retry, 3000);
        // There are three modes. wait alone means a base waits for a line on standard input. free
        // means hands-free. Neither means --no-wait: the run moves on by itself.
        const bool wait = !parser.isSet(noWait);
        const bool free = parser.isSet(handsFree);
        const QString catalogPath = parser.isSet(config) ? parser.value(config) : ProductCatalog::defaultPath();

        // db, the ports and the links live in this scope for the whole command loop; linkPointers
        // only borrows the links and is handed to BatchRun.
        EventDatabase db(connection);
        std::vector<std::unique_ptr<SerialPort>> serials;
        std::vector<std::unique_ptr<BaseLink>> links;
        std::vector<BaseLink*> linkPointers;
        // Each port gets its own SerialPort and BaseLink. They are held through unique_ptr so
        // their addresses stay fixed as the vectors grow. That keeps each BaseLink's reference to
        // its port and each entry of linkPointers valid.
        for (const QString& p : ports) {
            serials.push_back(std::make_unique<SerialPort>());
            serials.back()->setPortName(p);
            links.push_back(std::make_unique<BaseLink>(*serials.back()));
            links.back()->setTimeouts(timeoutMs, BaseLink::kDefaultBadgeResultTimeoutMs);
            linkPointers.push_back(links.back().get());
        }
        // These stay empty until the event has been loaded; begin fills them on the main thread.
        std::unique_ptr<EventDesign> design;
        std::unique_ptr<BatchJob> job;
        std::unique_ptr<EventRowStore> store;
        std::unique_ptr<BatchRun> run;
        std::unique_ptr<QSocketNotifier> input;
        std::unique_ptr<QFile> times;
        std::vector<int> waiting; // bases waiting for Enter, longest first
        // Counts only the rows this desk sent in this run; the final message reports it.
        int sentHere = 0;
        // Receiver of every connection below. It is declared after the objects the lambdas use, so
        // it is destroyed before them, and Qt then drops those connections first.
        QObject context;
        auto loaded = std::make_shared<std::pair<EventInfo, std::vector<EventRow>>>();

        // Builds everything from the loaded event in a fixed order: design, job, row store, the
        // optional times file, run, signal wiring, stdin reader. store->resume() comes last, so
        // the store's rowsLeft and failed signals already have handlers when it first reports.
        const auto begin = [&] {
            design = EventDesign::make(loaded->first, loaded->second, catalogPath);
            const ProductItem& item = design->item;
            job = std::make_unique<BatchJob>(design->doc->image(), design->table,
                                             item.badgeType(), item.inks);
            EventRowStore::Settings settings;
            settings.eventId = design->info.id;
            settings.desk = deskLabel;
            settings.rowCount = int(design->table.rows.size());
            settings.leaseSeconds = leaseSeconds;
            settings.retryMs = retryMs;
            // The journal path depends on the user data folder, the connection's display name, the
            // event and the desk label. Two desks or two events on one machine therefore keep
            // separate journals.
            settings.journalPath = EventJournal::pathFor(AppPaths::forRunningProgram().userDataDir(), connection.displayName(), name, deskLabel);
            store = std::make_unique<EventRowStore>(db, settings);
            if (parser.isSet(claimTimes)) {
                times = std::make_unique<QFile>(parser.value(claimTimes));
                // Append keeps the lines of earlier runs, so benchmark samples add up across runs.
                if (!times->open(QIODevice::Append | QIODevice::Text))
                    throw KvellisError(QStringLiteral("Cannot write %1: %2").arg(times->fileName(), times->errorString()));
                // Each claim adds one line of three space-separated numbers (total, statement,
                // queued), for example "1840 920 35". The flush after each line keeps the file
                // complete up to the last claim.
                QObject::connect(store.get(), &EventRowStore::claimTimed, &context,
                                 [&](qint64 us, qint64 statementUs, qint64 queuedUs) {
                                     times->write(QByteArray::number(us) + ' ' + QByteArray::number(statementUs) + ' '
                                                  + QByteArray::number(queuedUs) + '\n');
                                     times->flush();
                                 });
            }
            run = std::make_unique<BatchRun>(*job, *store, linkPointers);
            run->setHandsFree(free);
            run->setAutoNext(!wait);
            // Base numbers are 1-based: base 1 names ports[0]. QStringList::value returns an empty
            // string for a number outside the list.
            run->setDescribe([&](int base, const SendImageResult& result) { return sendFailureText(result, ports.value(base - 1)); });
            const int total = settings.rowCount;
            // Prompt arguments: the base, the row shown 1-based (row 0 prints as 1), the row
            // count, and the row's name. total is copied, and the rest is captured by reference.
            const auto rowArgs = [&, total](int base, int row) {
                return QStringList{QString::number(base), QString::number(row + 1), QString::number(total), job->merge().rowName(row)};
            };
            BatchRun* r = run.get();
            // Hands-free asks for a badge to be laid on the base. By hand, the base is queued in
            // waiting and the prompt asks for Enter. With --no-wait nothing is printed, because
            // the run moves on by itself.
            QObject::connect(r, &BatchRun::rowAwaiting, &context, [&, rowArgs](int base, int row) {
                if (free) {
                    say(englishText(u"strBatchBaseLayBadge", rowArgs(base, row)));
                } else if (wait) {
                    waiting.push_back(base);
                    say(englishText(u"strBatchBaseNextBadge", rowArgs(base, row)));
                }
            });
            // A base that starts sending no longer waits for Enter, so it leaves the queue; an
            // empty line can then only pick a base that is still waiting.
            QObject::connect(r, &BatchRun::rowSending, &context, [&, rowArgs](int base, int row) {
                std::erase(waiting, base);
                say(englishText(u"strBatchBaseSending", rowArgs(base, row)));
            });
            QObject::connect(r, &BatchRun::rowSent, &context, [&, rowArgs](int base, int row) {
                ++sentHere;
                say(englishText(u"strBatchBaseSent", rowArgs(base, row)));
            });
            QObject::connect(r, &BatchRun::awaitingLift, &context, [rowArgs](int base, int row) {
                say(englishText(u"strBatchBaseLiftBadge", rowArgs(base, row)));
            });
            // A failed base is also taken out of the queue, so an empty line never goes to it.
            QObject::connect(r, &BatchRun::baseFailed, &context, [&, rowArgs](int base, int row, const QString& why) {
                std::erase(waiting, base);
                fail(englishText(u"strBatchBaseFailed", rowArgs(base, row) << why));
            });
            QObject::connect(r, &BatchRun::rowSkipped, &context, [](int, int, const QString& why) {
                fail(englishText(u"strBatchRowSkipped", {why}));
            });
            QObject::connect(r, &BatchRun::recordFailed, &context, [](const KvellisError& why) { fail(why.message()); });
            QObject::connect(r, &BatchRun::storeWaiting, &context, [](const KvellisError& what) { fail(what.message()); });
            QObject::connect(r, &BatchRun::storeReachable, &context, [] { say(englishText(u"strEventDeskReachable")); });
            // Prints how many rows this desk wrote and, if any are left to check, how many. The
            // command then ends with 0 for a complete run or 1 for a stopped one.
            QObject::connect(r, &BatchRun::finished, &context, [&, name](bool complete) {
                say(englishText(complete ? u"strEventDeskWrote" : u"strEventDeskWroteStopped", {deskLabel, QString::number(sentHere), name}));
                if (store->rowsToCheck() > 0)
                    say(englishText(u"strEventDeskToCheck", {QString::number(store->rowsToCheck())}));
                endCommand(complete ? 0 : 1);
            });
            // SingleShotConnection: only the first rowsLeft announces that the desk joined and
            // starts the run. The running() check keeps a run that is already going from being
            // started twice.
            QObject::connect(store.get(), &RowStore::rowsLeft, &context, [&, name](const std::vector<int>& left) {
                say(englishText(u"strEventDeskJoins", {deskLabel, name, QString::number(left.size())}));
                if (!run->running())
                    run->start();
            }, Qt::SingleShotConnection);
            // Before the run has started, a store failure ends the command. Once the run is going,
            // this handler lets it go on.
            QObject::connect(store.get(), &RowStore::failed, &context, [&](const KvellisError& why) {
                if (!run->running())
                    endCommand(fail(why.message()));
            });
            // By hand, lines on standard input press Next: "2" for base 2, an empty one for the base waiting longest.
            if (wait && !free) {
                // A notifier on stdin's descriptor lets the event loop learn that input is ready,
                // so reading never blocks the bases' traffic.
                input = std::make_unique<QSocketNotifier>(fileno(stdin), QSocketNotifier::Read);
                QObject::connect(input.get(), &QSocketNotifier::activated, &context, [&] {
                    char line[256];
                    // Reads at most 255 bytes. 0 means end of input and a negative value means an
                    // error. Either one disables the notifier, so it does not keep firing on the
                    // closed input, and stops the run.
                    const ssize_t got = ::read(fileno(stdin), line, sizeof line - 1);
                    if (got <= 0) {
                        input->setEnabled(false);
                        run->stop();
                        return;
                    }
                    // One read may hold several lines. The empty piece after a final newline is
                    // dropped, so "2\n\n" gives ["2", ""]: Next for base 2, then Next for the base
                    // waiting longest.
                    QStringList lines = QString::fromLocal8Bit(line, int(got)).split(u'\n');
                    if (lines.last().isEmpty())
                        lines.removeLast();
                    for (const QString& entry : lines) {
                        bool ok = false;
                        // An empty or non-numeric line fails toInt and goes to the longest-waiting
                        // base. When no base is waiting, such a line does nothing.
                        const int base = entry.trimmed().toInt(&ok);
                        if (ok)
                            run->next(base);
                        else if (!waiting.empty())
                            run->next(waiting.front());
                    }
                });
            }
            store->resume();
        };

        return runCommandLoop([&] {
            // The lambda runs on the database's thread: it loads the event by name, then its rows
            // by the event's id. The second lambda runs later with context as its receiver and
            // gets the error, if any.
            db.post(
                [=](QSqlDatabase& sql) {
                    loaded->first = EventSql::event(sql, name);
                    loaded->second = EventSql::rows(sql, loaded->first.id);
                },
                &context,
                [&](const std::optional<EventError>& error) {
                    // A load error ends the command with fail's exit code; begin is not run.
                    if (error) {
                        endCommand(fail(error->message()));
                        return;
                    }
                    // begin can throw, for example when the --claim-times file cannot be opened.
                    // It is caught here, inside the callback, so the command ends with an error
                    // code instead of the exception leaving the event loop's callback.
                    try {
                        begin();
                    } catch (const KvellisError& err) {
                        endCommand(fail(err.message()));
                    }
                });
        });
    } catch (const KvellisError& err) {
        return fail(err.message());
    }
}
