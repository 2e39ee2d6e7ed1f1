// event create / add / status: an event's list kept in a PostgreSQL database
// that several desks share. The database is reached on its own thread; these
// commands wait for its answers in the program's event loop.
#include "cli/Commands.h"
#include "cli/EventOptions.h"

#include "designer/MailMerge.h"
#include "designer/TemplateFile.h"
#include "events/EventDatabase.h"
#include "i18n/UserMessage.h"
#include "lists/ColumnMap.h"
#include "lists/ListReader.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Single-dash word options are read as long ones, so -db works like --db. A program name is put in
// front because the parser takes the first element as the program. On failure the parser's text is
// printed and the caller returns 2.
bool parse(QCommandLineParser& parser, const QStringList& args)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QStringList{QStringLiteral("kvellis-cli")} + args)) {
        fail(parser.errorText());
        return false;
    }
    return true;
}

/// Runs one job on the event database and ends the command with its status.
int runJob(EventDatabase& db, const EventDatabase::Job& job, const std::function<int()>& after)
{
    // The local QObject receives the job's answer, so the callback cannot outlive this frame.
    // runCommandLoop blocks in the event loop until endCommand is called, so the references the
    // lambdas capture stay valid. A failed job ends with fail's status, 1; a good one ends with
    // what after returns.
    QObject context;
    return runCommandLoop([&] {
        db.post(job, &context, [&](const std::optional<EventError>& error) {
            if (error) {
                endCommand(fail(error->message()));
                return;
            }
            // An empty after ends the command with 0.
            endCommand(after ? after() : 0);
        });
    });
}

/// The list options event create and add take, as send --data does.
struct EventListOptions {
    QCommandLineOption data{QStringLiteral("data"), QStringLiteral("The list: a CSV, .xlsx or .ods file whose first row names the columns."), QStringLiteral("LIST")};
    QCommandLineOption sheet{QStringLiteral("sheet"), QStringLiteral("The sheet of a spreadsheet list (default: the first)."), QStringLiteral("NAME")};
    QCommandLineOption map{QStringLiteral("map"), QStringLiteral("Fill a design field from a column of another name, as FIELD=COLUMN (repeatable)."), QStringLiteral("FIELD=COLUMN")};
    QCommandLineOption encoding{QStringLiteral("encoding"), QStringLiteral("Code page of a CSV list that is not UTF-8."), QStringLiteral("CODEPAGE")};

    // readList looks these same option objects up, so the instance added here must be the one
    // passed to it.
    void addTo(QCommandLineParser& parser) const { parser.addOptions({data, sheet, map, encoding}); }
};

// Loads the list and refuses an empty or ragged one, with the error naming stdin when the path is
// the standard-input marker. The --map renames are applied last, so an error's line and cell
// counts describe the file as it was read.
DataTable readList(const QCommandLineParser& parser, const EventListOptions& l)
{
    const QString path = parser.value(l.data);
    ListReader::Options options;
    options.sheet = parser.value(l.sheet);
    options.ansiCodePage = parser.value(l.encoding).toLatin1();
    DataTable table = ListReader::load(path, options);
    if (table.rows.empty())
        throw keyedError(u"strBatchNoRows", {path == ListReader::kStandardInput ? QStringLiteral("stdin") : QDir::toNativeSeparators(path)});
    // Every desk makes its badges from the rows as stored: one that would fail there is refused here.
    for (const DataRow& row : table.rows) {
        // The error names the row's line, its cell count and the header's column count.
        if (table.ragged(row))
            throw keyedError(u"strCsvRaggedRow", {QString::number(row.line), QString::number(row.cells.size()), QString::number(table.columns.size())});
    }
    // Every --map value is parsed before any of them is applied to the table.
    QList<ColumnMapping> mappings;
    for (const QString& m : parser.values(l.map))
        mappings << ColumnMap::parse(m);
    ColumnMap::apply(table, mappings);
    return table;
}

// Keeps only the cells of each row and drops their line numbers. The database jobs take plain
// string lists.
std::vector<QStringList> cellsOf(const DataTable& table)
{
    std::vector<QStringList> rows;
    rows.reserve(table.rows.size());
    for (const DataRow& row : table.rows)
        rows.push_back(row.cells);
    return rows;
}

// Reads the template bytes, the list and the key column, and checks them all before it reaches the
// database. Only then does one job store the event and its rows. A parse error returns 2; usage
// and other errors return 1.
int eventCreate(const QStringList& args)
{
    QCommandLineParser parser;
    const EventOptions e;
    e.addTo(parser);
    const QCommandLineOption templ(QStringLiteral("template"), QStringLiteral("The badge template (.wt); its bytes are kept with the event."), QStringLiteral("T.wt"));
    const EventListOptions list;
    list.addTo(parser);
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("The column that tells the rows apart (default: the first)."), QStringLiteral("COLUMN"));
    parser.addOptions({templ, key});
    if (!parse(parser, args))
        return 2;
    const QStringList names = parser.positionalArguments();
    // Exactly one NAME is needed, and both --template and --data must be given.
    if (names.size() != 1 || !parser.isSet(templ) || !parser.isSet(list.data))
        return fail(QStringLiteral("usage: kvellis-cli event create NAME --db URL --template T.wt --data LIST [--sheet NAME] [--map FIELD=COLUMN] [--key COLUMN]"));
    try {
        const QString name = names.first();
        QFile file(parser.value(templ));
        // The same bytes are parsed here and stored with the event, so the checked template is the
        // one every desk receives.
        if (!file.open(QIODevice::ReadOnly))
            throw keyedError(u"strEventTemplateUnreadable", {QDir::toNativeSeparators(file.fileName()), file.errorString()});
        const QByteArray bytes = file.readAll();
        const TemplateContents contents = TemplateFile::fromBytes(bytes);
        const DataTable table = readList(parser, list);
        // Every desk makes the badges from these; a field the list lacks is found now.
        MailMerge check(contents.layers, contents.current, table);
        // The key defaults to the first column. For example, --key Email with the columns
        // Name,Email gives keyIndex 1.
        const QString keyColumn = parser.isSet(key) ? parser.value(key) : table.columns.first();
        const int keyIndex = table.columnIndex(keyColumn);
        // A negative index means the column is missing, and the error lists the columns there are.
        if (keyIndex < 0)
            throw keyedError(u"strEventNoKeyColumn", {keyColumn, table.columns.join(QStringLiteral(", "))});
        EventDatabase db(e.connection(parser), true);
        // The rows are built before the job starts. The job and the success message read them
        // through the same references.
        const std::vector<QStringList> rows = cellsOf(table);
        const QString templateName = QFileInfo(file.fileName()).fileName();
        return runJob(
            db,
            [&](QSqlDatabase& sql) {
                // Checked before the event is made, so a refused list leaves no empty event behind.
                EventSql::checkKeys(rows, keyIndex);
                // The id that createEvent returns ties the added rows to the new event.
                const int id = EventSql::createEvent(sql, name, bytes, templateName, keyColumn, table.columns);
                EventSql::addRows(sql, id, keyIndex, rows);
            },
            [&] {
                // This is printed only after the job has reported no error, and it counts the rows
                // stored.
                std::printf("%s\n", qPrintable(englishText(u"strEventCreated", {name, QString::number(rows.size()), keyColumn})));
                return 0;
            });
    } catch (const KvellisError& error) {
        // Only errors thrown before runJob land here: the file, the list, the merge check and the
        // connection text. Errors from the job arrive through runJob's callback.
        return fail(error.message());
    }
}

// Adds rows to an existing event. The key column and the column list come from the stored event,
// not from options.
int eventAdd(const QStringList& args)
{
    QCommandLineParser parser;
    const EventOptions e;
    e.addTo(parser);
    const EventListOptions list;
    list.addTo(parser);
    if (!parse(parser, args))
        return 2;
    const QStringList names = parser.positionalArguments();
    if (names.size() != 1 || !parser.isSet(list.data))
        return fail(QStringLiteral("usage: kvellis-cli event add NAME --db URL --data MORE [--sheet NAME] [--map FIELD=COLUMN]"));
    try {
        const QString name = names.first();
        const DataTable table = readList(parser, list);
        EventDatabase db(e.connection(parser));
        const std::vector<QStringList> rows = cellsOf(table);
        return runJob(
            db,
            [&](QSqlDatabase& sql) {
                const EventInfo info = EventSql::event(sql, name, false);
                // QStringList equality compares element by element. The same names in another
                // order are therefore refused as well.
                if (table.columns != info.columns)
                    throw EventError(keyedError(u"strEventColumnsDiffer", {table.columns.join(QStringLiteral(", ")), info.columns.join(QStringLiteral(", "))}),
                                     false);
                // The key's index is looked up in the stored columns. Because these equal the
                // list's columns, it also indexes the new rows.
                EventSql::addRows(sql, info.id, int(info.columns.indexOf(info.keyColumn)), rows);
            },
            [&] {
                std::printf("%s\n", qPrintable(englishText(u"strEventRowsAdded", {QString::number(rows.size()), name})));
                return 0;
            });
    } catch (const KvellisError& error) {
        return fail(error.message());
    }
}

// Builds one object for --json. It holds the total, one field per entry of byState, the rewrite
// count, an array of desks and an array of failed rows.
QJsonObject statusJson(const QString& name, const EventStatus& st)
{
    QJsonObject o;
    o[QStringLiteral("event")] = name;
    o[QStringLiteral("total")] = st.total();
    for (const auto& [state, count] : st.byState)
        o[state] = count;
    o[QStringLiteral("rewrites")] = st.rewrites;
    QJsonArray desks;
    for (const EventStatus::Place& p : st.places) {
        desks.append(QJsonObject{{QStringLiteral("desk"), p.desk}, {QStringLiteral("base"), p.base},
                                 {QStringLiteral("sent"), p.sent}, {QStringLiteral("in_progress"), p.inProgress},
                                 {QStringLiteral("failed"), p.failed}, {QStringLiteral("check"), p.check}});
    }
    o[QStringLiteral("desks")] = desks;
    QJsonArray failed;
    for (const EventRow& r : st.failedRows)
        failed.append(QJsonObject{{QStringLiteral("key"), r.key}, {QStringLiteral("name"), r.name}, {QStringLiteral("reason"), r.reason}});
    o[QStringLiteral("failed_rows")] = failed;
    return o;
}

void printStatus(const QString& name, const EventStatus& st, bool json)
{
    if (json) {
        // Each status is one compact line and is flushed at once. A reader of a --follow pipe then
        // gets every update as it is printed.
        std::printf("%s\n", QJsonDocument(statusJson(name, st)).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        return;
    }
    std::printf("%s\n", qPrintable(englishText(u"strEventTotals",
                                               {name, QString::number(st.total()), QString::number(st.byState.at(RowState::Pending)),
                                                QString::number(st.byState.at(RowState::InProgress)), QString::number(st.byState.at(RowState::Sent)),
                                                QString::number(st.byState.at(RowState::Failed)), QString::number(st.byState.at(RowState::Check)),
                                                QString::number(st.rewrites)})));
    // In text mode, the totals line is followed by an indented line per desk and then one per
    // failed row.
    for (const EventStatus::Place& p : st.places)
        std::printf("  %s\n", qPrintable(englishText(u"strEventPlace", {p.desk, QString::number(p.base), QString::number(p.sent),
                                                                        QString::number(p.inProgress), QString::number(p.failed), QString::number(p.check)})));
    for (const EventRow& r : st.failedRows)
        std::printf("  %s\n", qPrintable(englishText(u"strEventFailedRow", {r.key, r.name, r.reason})));
    std::fflush(stdout);
}

// With --follow the command stays running and reads the status again after each announcement about
// this event. Reads never overlap: a request made during a read sets again, and that causes
// exactly one more read after the current one. For example, three announcements during one read
// lead to one extra read. The status and id are shared_ptrs captured by value, so the job run on
// the database side holds them itself.
int eventStatus(const QStringList& args)
{
    QCommandLineParser parser;
    const EventOptions e;
    e.addTo(parser);
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("One JSON object instead of lines."));
    const QCommandLineOption follow(QStringLiteral("follow"), QStringLiteral("Print the status again whenever a desk changes a row, until interrupted."));
    parser.addOptions({json, follow});
    if (!parse(parser, args))
        return 2;
    const QStringList names = parser.positionalArguments();
    if (names.size() != 1)
        return fail(QStringLiteral("usage: kvellis-cli event status NAME --db URL [--json] [--follow]"));
    try {
        const QString name = names.first();
        EventDatabase db(e.connection(parser));
        QObject context;
        auto status = std::make_shared<EventStatus>();
        auto eventId = std::make_shared<int>(0);
        bool asking = false;
        bool again = false;
        std::function<void()> ask = [&] {
            if (asking) {
                again = true; // one more read after the one under way
                return;
            }
            asking = true;
            db.post(
                [=](QSqlDatabase& sql) {
                    // The event's id is looked up by name only on the first read. Later reads use
                    // the cached id.
                    if (*eventId == 0)
                        *eventId = EventSql::event(sql, name, false).id;
                    *status = EventSql::status(sql, *eventId);
                },
                &context,
                [&, status](const std::optional<EventError>& error) {
                    // Clearing asking first lets ask start the extra read below.
                    asking = false;
                    if (error) {
                        fail(error->message());
                        // With --follow, a lost connection only prints the message and leaves the
                        // loop running. Every other error ends with 1.
                        if (!parser.isSet(follow) || !error->connectionLost())
                            endCommand(1);
                        return;
                    }
                    printStatus(name, *status, parser.isSet(json));
                    // Without --follow, the first print ends the command with 0.
                    if (!parser.isSet(follow))
                        endCommand(0);
                    else if (std::exchange(again, false))
                        ask();
                });
        };
        // Changes come as announcements from the server; a burst of them is read once.
        QTimer settle;
        // start() on a running single-shot timer restarts it, so a burst gives one read 200 ms
        // after its last announcement. For example, announcements at 0, 100 and 150 ms produce one
        // read at 350 ms.
        settle.setSingleShot(true);
        settle.setInterval(200);
        QObject::connect(&settle, &QTimer::timeout, &context, [&] { ask(); });
        if (parser.isSet(follow)) {
            QObject::connect(&db, &EventDatabase::changed, &context, [&](int id) {
                // Announcements for other events are ignored.
                if (id == *eventId)
                    settle.start();
            });
            // The server's announcements are listened for only with --follow.
            db.listen();
        }
        // The first read starts from the event loop. The command's status is the one given to
        // endCommand.
        return runCommandLoop(ask);
    } catch (const KvellisError& error) {
        return fail(error.message());
    }
}
} // namespace

// args.value(0) is empty when there are no arguments, so that case gets the usage text. Each
// subcommand receives the arguments after its word.
int cmdEvent(const QStringList& args)
{
    const QString sub = args.value(0);
    if (sub == QLatin1String("create"))
        return eventCreate(args.mid(1));
    if (sub == QLatin1String("add"))
        return eventAdd(args.mid(1));
    if (sub == QLatin1String("status"))
        return eventStatus(args.mid(1));
    return fail(QStringLiteral("usage: kvellis-cli event (create | add | status) NAME --db URL ..."));
}
