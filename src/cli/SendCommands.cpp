// kvellis-cli send: the image transfer of one design, or of every row of a
// list on one or more bases.
#include "cli/CliDesign.h"
#include "cli/JsonLines.h"
#include "lists/ListReader.h"

#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "link/BaseLink.h"
#include "link/BaseConnection.h"
#include "lists/BatchJob.h"
#include "lists/BatchRecord.h"
#include "lists/BatchRun.h"
#include "lists/RecordRowStore.h"
#include "transfer/SendImage.h"

#include <QDir>
#include <QJsonObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>

using namespace cli;

namespace {

/// Why a Send ended, in words for the terminal and the record; empty when
/// the badge was sent. noBase: the words for a base that did not answer.
QString failureText(const SendImageResult& result, const StringTable& strings, const QString& noBase)
{
    using End = SendImageResult::End;
    switch (result.end) {
    case End::Sent:
        return {};
    case End::NoBase:
        return noBase;
    case End::AlreadySending:
    case End::Refused:
        return text(strings, QStringLiteral("waitNFCOffMsg"));
    case End::Error:
        return result.error ? result.error->message() : QString();
    case End::Cancelled:
        return QStringLiteral("cancelled");
    case End::Failed:
        break;
    }
    return result.key == QLatin1String("waitNFCOffMsg") ? QStringLiteral("the base is busy")
        : result.key == QLatin1String("baseNoAnswerMsg") || result.key.isEmpty() ? QStringLiteral("the base stopped answering")
                                                                                  : text(strings, result.key);
}

/// Prints the message of a Send's end, once: errors on standard error, the
/// rest on `out` (standard output, or standard error when it carries JSON lines).
void printSendEnd(const StringTable& strings, const SendImageResult& result, FILE* out = stdout)
{
    using End = SendImageResult::End;
    if (result.key.isEmpty() || (result.end != End::Sent && result.end != End::NoBase && result.end != End::Failed))
        return;
    const QString& key = result.key;
    if (result.kind == MessageKind::Error)
        std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(text(strings, key)));
    else
        std::fprintf(out, "%s\n", qPrintable(text(strings, key)));
    std::fflush(out);
}

/// Prints a report of the base about the badge, as it comes.
void printBadgeReport(const StringTable& strings, BadgeReport report)
{
    std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(text(strings, badgeReportKey(report))));
}

/// Sends one badge at a time over a link with the Send operation, printing the
/// progress and the message of each Send's end, and tells the end through
/// onEnd: empty text when the base took the badge, else why not.
class BadgeSending {
public:
    BadgeSending(BaseLink& link, const StringTable& strings) : m_send(link), m_strings(strings)
    {
        const bool terminal = isatty(fileno(stdout));
        QObject::connect(&m_send, &SendImage::progress, &m_send, [terminal](int number, int total) {
            if (total == 0)
                return; // the transfer started
            std::printf(terminal ? "\rchunk %d of %d%s" : "chunk %d of %d%s", number, total,
                        terminal && number < total ? "" : "\n");
            std::fflush(stdout);
        });
        QObject::connect(&link, &BaseLink::badgeReported, &m_send,
                         [this](BadgeReport report) { printBadgeReport(m_strings, report); });
        QObject::connect(&m_send, &SendImage::finished, &m_send, [this](const SendImageResult& result) {
            if (onEnd)
                onEnd(why(result));
        });
    }

    /// Starts the Send of the builder's badge; onEnd follows. The builder must
    /// live until then.
    void send(const BadgeImageBuilder& builder)
    {
        try {
            m_send.start(builder);
        } catch (const KvellisError& e) {
            if (onEnd)
                onEnd(e.message());
        }
    }

    std::function<void(const QString& why)> onEnd;
    /// The text for a base that did not answer its version query.
    std::function<QString()> noBaseText;

private:
    QString why(const SendImageResult& result)
    {
        printSendEnd(m_strings, result);
        return failureText(result, m_strings, noBaseText ? noBaseText() : QStringLiteral("no answer from the base"));
    }

    SendImage m_send;
    const StringTable& m_strings;
};

constexpr int kMaxBases = 4;


/// How a list is sent, as the command line says.
struct RowSending {
    QStringList ports;
    int timeoutMs = 0;
    bool handsFree = false;
    /// By hand: wait for Enter before each badge (not --no-wait).
    bool wait = true;
    bool skipBad = false;
    BatchRun::RowCheck rowCheck;
};

/// The template and badge type of a row, for its JSON line.
QJsonObject rowDesign(const BatchJob& job, int row)
{
    return {{QStringLiteral("template"), job.choice().paths().value(job.designOf(row))},
            {QStringLiteral("badgeType"), job.badgeOf(row).type.name}};
}

/// The rows of a list on one to four bases, with BatchRun. One base by hand
/// sends the first row at once and then waits for Enter before each next one;
/// with several bases, a base waits for a line on standard input: its
/// number, or an empty line for the base that has waited longest. Hands-free
/// each base sends when a badge is laid on it. Lines typed ahead are kept for
/// the next base that waits; the end of input stops the run once no line is left.
int sendRows(BatchJob& job, const std::vector<int>& rows, const RowSending& how, const JsonLines& json, const StringTable& strings)
{
    const QStringList& portNames = how.ports;
    const int timeoutMs = how.timeoutMs;
    const bool handsFree = how.handsFree;
    const bool wait = how.wait;
    const bool skipBad = how.skipBad;
    const MailMerge& merge = job.merge();
    const int total = merge.rowCount();
    const QString recordName = QDir::toNativeSeparators(job.record().path());
    const bool oneBase = portNames.size() == 1 && !handsFree;
    // With badges of several types, the first badge waits too, so the person
    // learns which type to lay on the base.
    const bool mixed = job.mixedTypes();
    // Standard output carries the JSON lines alone; what people read goes to standard error.
    FILE* const out = json.on() ? stderr : stdout;
    // The same base connection as the window's: port and link on a serial thread each.
    std::vector<std::unique_ptr<BaseConnection>> connections;
    std::vector<BaseLink*> linkPointers;
    for (const QString& name : portNames) {
        connections.push_back(std::make_unique<BaseConnection>(name, [timeoutMs](SerialPort&, BaseLink& link) {
            link.setTimeouts(timeoutMs, BaseLink::kDefaultBadgeResultTimeoutMs);
        }));
        linkPointers.push_back(&connections.back()->link());
    }
    // One base keeps the record without a Base column, as older versions read it.
    RecordRowStore store(job, rows, !oneBase);
    BatchRun run(job, store, linkPointers);
    run.setHandsFree(handsFree);
    run.setAutoNext(!wait);
    run.setFirstAtOnce(oneBase && !mixed);
    run.setRowCheck(how.rowCheck);
    run.setDescribe([&](int base, const SendImageResult& result) {
        if (oneBase)
            printSendEnd(strings, result, out);
        return failureText(result, strings, QStringLiteral("no answer from a base on %1").arg(portNames.value(base - 1)));
    });
    const auto say = [out](const QString& line) {
        std::fprintf(out, "%s\n", qPrintable(line));
        std::fflush(out);
    };
    // A prompt names the badge type when the list mixes types.
    const auto promptText = [&](const char16_t* key, const char16_t* typedKey, QStringList args, int row) {
        if (!mixed)
            return englishText(key, args);
        return englishText(typedKey, args << job.badgeOf(row).type.name);
    };
    const auto rowArgs = [&](int base, int row) {
        return QStringList{QString::number(base), QString::number(row + 1), QString::number(total), merge.rowName(row)};
    };
    const auto oneRowArgs = [&](int row) { return QStringList{QString::number(row + 1), QString::number(total), merge.rowName(row)}; };
    if (oneBase) {
        const bool terminal = isatty(fileno(out));
        QObject::connect(&run, &BatchRun::progress, &run, [terminal, out](int, int number, int chunks) {
            if (chunks == 0)
                return; // the transfer started
            std::fprintf(out, terminal ? "\rchunk %d of %d%s" : "chunk %d of %d%s", number, chunks,
                         terminal && number < chunks ? "" : "\n");
            std::fflush(out);
        });
        QObject::connect(linkPointers.front(), &BaseLink::badgeReported, &run,
                         [&strings](BadgeReport report) { printBadgeReport(strings, report); });
    }

    std::vector<int> waiting;  // bases waiting for Enter, longest first
    QStringList typedAhead;    // lines read while no base waited
    QByteArray partLine;       // a line read without its end yet
    bool inputEnded = false;
    bool firstRow = true;
    // Presses Next for the lines read, while a base waits for one.
    const auto useLines = [&] {
        while (!waiting.empty() && !typedAhead.isEmpty()) {
            bool ok = false;
            const int base = typedAhead.takeFirst().trimmed().toInt(&ok);
            run.next(ok && !oneBase ? base : waiting.front());
        }
        if (inputEnded && !waiting.empty())
            run.stop();
    };
    QObject::connect(&run, &BatchRun::rowAwaiting, &run, [&](int base, int row) {
        const bool atOnce = oneBase && firstRow && !mixed;
        firstRow = false;
        if (handsFree) {
            say(promptText(u"strBatchBaseLayBadge", u"strBatchBaseLayBadgeType", rowArgs(base, row), row));
        } else if (wait && !atOnce) {
            waiting.push_back(base);
            say(oneBase ? promptText(u"strBatchNextBadge", u"strBatchNextBadgeType", oneRowArgs(row), row)
                        : promptText(u"strBatchBaseNextBadge", u"strBatchBaseNextBadgeType", rowArgs(base, row), row));
            useLines();
        }
    });
    QObject::connect(&run, &BatchRun::awaitingEmptyBase, &run, [&](int base) {
        say(englishText(u"strBatchBaseEmptyFirst", {QString::number(base)}));
    });
    QObject::connect(&run, &BatchRun::rowSending, &run, [&](int base, int row) {
        std::erase(waiting, base);
        say(oneBase ? englishText(u"strBatchSending", oneRowArgs(row)) : englishText(u"strBatchBaseSending", rowArgs(base, row)));
    });
    QObject::connect(&run, &BatchRun::rowSent, &run, [&](int base, int row) {
        json.row(row, merge.rowName(row), QStringLiteral("sent"), {}, base, rowDesign(job, row));
        if (!oneBase)
            say(englishText(u"strBatchBaseSent", rowArgs(base, row)));
    });
    QObject::connect(&run, &BatchRun::awaitingLift, &run, [&](int base, int row) {
        say(englishText(u"strBatchBaseLiftBadge", rowArgs(base, row)));
    });
    QObject::connect(&run, &BatchRun::baseFailed, &run, [&](int base, int row, const QString& why) {
        std::erase(waiting, base);
        json.row(row, merge.rowName(row), QStringLiteral("failed"), why, base, rowDesign(job, row));
        fail(oneBase ? englishText(u"strBatchBadgeFailed", {QString::number(row + 1), merge.rowName(row), why})
                     : englishText(u"strBatchBaseFailed", rowArgs(base, row) << why));
    });
    QObject::connect(&run, &BatchRun::rowSkipped, &run, [&](int base, int row, const QString& why) {
        json.row(row, merge.rowName(row), QStringLiteral("skipped"), why, base, rowDesign(job, row));
        // Made once already: only a picture file that changed since gets here.
        if (!skipBad) {
            fail(why);
            run.stop();
            return;
        }
        std::fprintf(stderr, "kvellis-cli: %s\n", qPrintable(englishText(u"strBatchRowSkipped", {why})));
    });
    QObject::connect(&run, &BatchRun::recordFailed, &run, [&](const KvellisError& why) { fail(why.message()); });
    QObject::connect(&run, &BatchRun::storeWaiting, &run, [&](const KvellisError& what) { say(what.message()); });
    QObject::connect(&run, &BatchRun::finished, &run, [&](bool complete) {
        const int sent = static_cast<int>(job.record().sentRows().size());
        int left = 0;
        try {
            left = static_cast<int>(job.rowsLeft().size());
        } catch (const KvellisError&) {
            left = total - sent;
        }
        json.summary(QStringLiteral("send"), {{QStringLiteral("rows"), total}, {QStringLiteral("sent"), sent},
                                              {QStringLiteral("left"), left}, {QStringLiteral("complete"), complete},
                                              {QStringLiteral("record"), recordName}});
        if (sent == total)
            say(englishText(u"strBatchAllSent", {QString::number(total), recordName}));
        else if (complete)
            say(englishText(u"strBatchSentWithSkipped", {QString::number(sent), QString::number(total), QString::number(total - sent), recordName}));
        else
            say(englishText(u"strBatchStopped", {QString::number(sent), QString::number(total), recordName}));
        // One base stopped by the end of input is the person's Stop, not a failure.
        endCommand(complete || (oneBase && inputEnded) ? 0 : 1);
    });
    // By hand, lines on standard input press Next; read without blocking the loop.
    std::unique_ptr<QSocketNotifier> input;
    if (wait && !handsFree) {
        input = std::make_unique<QSocketNotifier>(fileno(stdin), QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &run, [&] {
            char line[256];
            const ssize_t got = ::read(fileno(stdin), line, sizeof line - 1);
            if (got <= 0) {
                input->setEnabled(false);
                inputEnded = true;
                if (!partLine.isEmpty())
                    typedAhead << QString::fromLocal8Bit(std::exchange(partLine, {}));
            } else {
                partLine.append(line, got);
                qsizetype end = 0;
                while ((end = partLine.indexOf('\n')) >= 0) {
                    typedAhead << QString::fromLocal8Bit(partLine.left(end));
                    partLine.remove(0, end + 1);
                }
            }
            useLines();
        });
    }
    return runCommandLoop([&] { run.start(); });
}

int sendList(const QStringList& args)
{
    QCommandLineParser parser;
    DesignOptions o;
    o.addTo(parser);
    ListOptions l;
    l.addTo(parser);
    const LinkOptions linkOptions;
    const QCommandLineOption& portOption = linkOptions.port;
    const QCommandLineOption noWait(QStringLiteral("no-wait"), QStringLiteral("Send the next badge at once, without waiting for Enter."));
    const QCommandLineOption resume(QStringLiteral("resume"), QStringLiteral("Send only the rows the record does not list as sent."));
    const QCommandLineOption handsFree(QStringLiteral("hands-free"), QStringLiteral("Each base sends as soon as a badge lies on it, and takes the next row once the badge is lifted."));
    linkOptions.addTo(parser);
    parser.addOptions({noWait, resume, handsFree});
    parser.addPositionalArgument(QStringLiteral("TEMPLATE.wt"), QStringLiteral("Template file."));
    if (!parseArgs(parser, args))
        return 2;
    int timeoutMs = 0;
    if (const int bad = linkOptions.read(parser, timeoutMs))
        return bad;
    const StringTable strings;
    const bool fromInput = parser.value(l.data) == ListReader::kStandardInput;
    // By hand, Enter is read from standard input: it cannot carry the list too.
    if (fromInput && !parser.isSet(noWait) && !parser.isSet(handsFree))
        return fail(englishText(u"strSendStdinNeedsNoWait"));
    const JsonLines json(parser.isSet(l.json));
    FILE* const out = json.on() ? stderr : stdout;
    const auto say = [out](const QString& line) {
        std::fprintf(out, "%s\n", qPrintable(line));
        std::fflush(out);
    };
    return listCommand([&] {
        const CliList list = loadList(parser, o, l);
        const QString firstTemplate = parser.positionalArguments().value(0);
        // A list from standard input keeps its record in the current folder, as "stdin.<template>.record.csv".
        const QString recordList = fromInput ? QDir::current().filePath(QStringLiteral("stdin")) : parser.value(l.data);
        const auto badgeOf = [](const CliDesign& d) {
            const ProductItem& item = d.item;
            return BatchJob::Badge{item.badgeType(), item.inks};
        };
        const BatchJob::Badge first = badgeOf(list.design);
        BatchJob job(list.design.doc->image(), list.merge->table(), first.type, first.inks, BatchRecord::pathFor(recordList, firstTemplate));
        std::vector<BatchJob::FurtherDesign> further;
        for (const CliDesign& d : list.moreDesigns)
            further.push_back({&d.doc->image(), badgeOf(d)});
        job.chooseDesigns(list.choice, further);
        const MailMerge& merge = job.merge();
        BatchRecord& record = job.record();
        const int total = merge.rowCount();
        const QString recordName = QDir::toNativeSeparators(record.path());
        std::vector<int> left = job.rowsLeft();
        const int alreadySent = total - static_cast<int>(left.size());
        if (alreadySent > 0 && !parser.isSet(resume))
            return fail(englishText(u"strBatchAlreadySent", {QString::number(alreadySent), QString::number(total), recordName}));
        if (left.empty()) {
            say(englishText(u"strBatchAllSent", {QString::number(total), recordName}));
            json.summary(QStringLiteral("send"), {{QStringLiteral("rows"), total}, {QStringLiteral("sent"), total},
                                                  {QStringLiteral("left"), 0}, {QStringLiteral("complete"), true},
                                                  {QStringLiteral("record"), recordName}});
            return 0;
        }
        if (alreadySent > 0)
            say(englishText(u"strBatchResuming", {QString::number(alreadySent), QString::number(total), QString::number(left.size())}));
        for (const int row : job.noteInterrupted())
            say(englishText(u"strBatchInterrupted", {QString::number(row + 1), QString::number(total), merge.rowName(row)}));

        // Every row is made once, with its own design, before anything is
        // sent, so a bad line is found before the first badge, not at the
        // three-hundredth.
        const bool skipBad = parser.isSet(l.skipBad);
        std::vector<std::pair<int, QString>> bad;
        for (int d = 0; d < job.designCount(); ++d) {
            std::vector<int> ofDesign;
            for (const int row : left) {
                if (job.designOf(row) == d)
                    ofDesign.push_back(row);
            }
            const auto found = badRows(job.mergeOf(d), ofDesign, skipBad);
            bad.insert(bad.end(), found.begin(), found.end());
        }
        std::sort(bad.begin(), bad.end());
        for (const auto& [row, why] : bad)
            json.row(row, merge.rowName(row), skipBad ? QStringLiteral("skipped") : QStringLiteral("failed"), why, QJsonValue::Null, rowDesign(job, row));
        if (!bad.empty() && !skipBad) {
            json.summary(QStringLiteral("send"), {{QStringLiteral("rows"), total}, {QStringLiteral("sent"), alreadySent},
                                                  {QStringLiteral("left"), static_cast<int>(left.size())}, {QStringLiteral("complete"), false},
                                                  {QStringLiteral("record"), recordName}});
            return fail(englishText(u"strBatchBadRows", {QString::number(bad.size())}));
        }
        for (const auto& [row, why] : bad) {
            job.markSkipped(row, why);
            std::erase(left, row);
        }

        RowSending how;
        how.ports = parser.values(portOption);
        if (how.ports.size() > kMaxBases)
            return fail(QStringLiteral("--port names at most %1 bases").arg(kMaxBases));
        how.timeoutMs = timeoutMs;
        how.handsFree = parser.isSet(handsFree);
        how.wait = !parser.isSet(noWait);
        how.skipBad = skipBad;
        const bool strict = parser.isSet(o.strict);
        // The barcodes of each badge are decoded before it goes: a warning for
        // each that would not read, and with --strict the badge is not sent.
        how.rowCheck = [strict](int, int, const BadgeImageBuilder& builder) {
            try {
                checkBarcodes(builder, strict, [](const KvellisError& e) { return e.message(); });
            } catch (const KvellisError& e) {
                return e.message();
            }
            return QString();
        };
        return sendRows(job, left, how, json, strings);
    });
}

} // namespace

int cmdSend(const QStringList& args)
{
    if (args.contains(QLatin1String("--event")) || args.contains(QLatin1String("-event")))
        return cmdSendEvent(args);
    if (hasDataOption(args))
        return sendList(args);
    QCommandLineParser parser;
    DesignOptions o;
    o.addTo(parser);
    const LinkOptions linkOptions;
    const QCommandLineOption& portOption = linkOptions.port;
    linkOptions.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("TEMPLATE.wt"), QStringLiteral("Template file."));
    if (!parseArgs(parser, args))
        return 2;
    int timeoutMs = 0;
    if (const int bad = linkOptions.read(parser, timeoutMs))
        return bad;

    const StringTable strings;
    try {
        const CliDesign design = loadDesign(parser, o);
        const BadgeImageBuilder builder = builderFor(design);
        checkBarcodes(builder, design.strict, [&strings](const KvellisError& e) { return userMessage(e, strings); });

        BaseConnection connection(parser.value(portOption), [timeoutMs](SerialPort&, BaseLink& link) {
            link.setTimeouts(timeoutMs, BaseLink::kDefaultBadgeResultTimeoutMs);
        });
        BadgeSending sending(connection.link(), strings);
        sending.onEnd = [&](const QString& why) {
            endCommand(why.isEmpty() ? 0 : fail(QStringLiteral("the image was not sent: %1").arg(why)));
        };
        sending.noBaseText = [&] {
            return QStringLiteral("no answer from a base on %1: check that the base is plugged in and that "
                                  "this is its port (kvellis-cli ports lists the ports), then try again.")
                .arg(parser.value(portOption));
        };
        return runCommandLoop([&] { sending.send(builder); });
    } catch (const KvellisError& e) {
        return fail(e.message());
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}
