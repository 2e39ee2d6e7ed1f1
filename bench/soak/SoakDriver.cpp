// kvellis-soak: a list sent by `kvellis-cli send --data --no-wait` over several
// simulated bases that misbehave at random, the command killed with SIGKILL at
// random moments and started again with --resume until the list is done; then
// every row is accounted for. See bench/soak/soak.sh.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Holds the command-line values. main fills every field and rejects a run without cli, basesim,
// template, config or work, or with fewer than 10 rows, bases outside 1 to 4 or a non-positive
// timeout. maxRuns 0 means twice the rows. An empty faults string means no --faults option is
// passed to the bases.
struct Settings {
    QString cli, basesim, templatePath, config, work, faults;
    int rows = 1000;
    int bases = 4;
    int kills = 10;
    int timeoutMs = 1000;
    quint64 seed = 1;
    int maxRuns = 0;
};

/// One CSV line split into cells (quotes as the record writes them).
QStringList csvCells(const QString& line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote character: "a""b" gives the cell
            // a"b, and i skips the second quote.
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                cell += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            // A quote outside quoted text only opens quoted mode and is not kept; commas met while
            // quoted stay in the cell instead of splitting it.
            quoted = true;
        } else if (c == u',') {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    // The last cell is added after the loop, so an empty line gives one empty cell and "a," gives
    // two cells, "a" and "".
    cells << cell;
    return cells;
}

// Hashes the decoded pixels, not the file bytes, so two PNGs that show the same picture hash alike
// however they were written. The size goes in first, then width × 4 bytes of each RGB32 row. A
// file that cannot be read gives an empty hash.
QByteArray pictureHash(const QString& path)
{
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()));
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4));
    return hash.result();
}

// Reads the resident set size in KiB from Linux's /proc status file: "VmRSS:   12345 kB" gives
// 12345. Returns -1 when the process is gone or the line is absent.
long rssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void say(const QString& text)
{
    // The output is flushed at once, so progress shows up in order when stdout is a pipe.
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// One simulated base process with the port path it publishes (link), the folder where it saves
// received pictures and the file where it writes its fault counts.
struct Base {
    QProcess process;
    QString link;
    QString saveDir;
    QString countsFile;
};

// One memory sample, taken each time a badge is reported as sent. rss is -1 when the process's
// status could not be read.
struct Sample {
    int overall = 0; ///< badges sent so far, all runs
    int run = 0;
    int inRun = 0;   ///< badges sent by this run
    long rss = 0;
};

// Returns 2 when the setup fails, 1 when any problem was found and 0 when the soak passed.
int runSoak(const Settings& s)
{
    QElapsedTimer clock;
    clock.start();
    QDir work(s.work);
    // The work folder is emptied first, so no record, log or received picture from an earlier soak
    // is counted.
    work.removeRecursively();
    if (!QDir().mkpath(s.work))
        return say(QStringLiteral("cannot make %1").arg(s.work)), 2;

    // The list: names differ, so every badge's picture differs.
    const QString list = work.filePath(QStringLiteral("guests.csv"));
    {
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly))
            return say(QStringLiteral("cannot write the list")), 2;
        QTextStream out(&f);
        out << "Name,Company,Badge\n";
        // Rows are numbered from 1 and zero-padded to four digits. Row 7 becomes "Guest 0007,Firm
        // 7,G-0007". Only the name and badge are unique, because the company repeats every 37
        // rows.
        for (int i = 1; i <= s.rows; ++i)
            out << QStringLiteral("Guest %1,Firm %2,G-%1\n").arg(i, 4, 10, QChar(u'0')).arg(i % 37);
    }
    // The send command's record is looked for beside the list, named after the list and the
    // template's base name: template badge.wt gives guests.badge.record.csv.
    const QString record = work.filePath(QStringLiteral("guests.%1.record.csv").arg(QFileInfo(s.templatePath).completeBaseName()));

    // What each badge must show.
    const QString expectedDir = work.filePath(QStringLiteral("expected"));
    {
        QProcess render;
        render.start(s.cli, {QStringLiteral("render"), s.templatePath, QStringLiteral("--config"), s.config, QStringLiteral("--data"), list,
                             QStringLiteral("-o"), expectedDir});
        // Waits up to 10 minutes. A timeout or a non-zero exit code stops the soak before any base
        // is started.
        if (!render.waitForFinished(600000) || render.exitCode() != 0)
            return say(QStringLiteral("kvellis-cli render failed: %1").arg(QString::fromLocal8Bit(render.readAllStandardError()))), 2;
    }
    // Maps each expected picture's hash to its row. The row comes from the text before the first
    // '-' of the file name.
    std::map<QByteArray, int> rowOfPicture;
    for (const QFileInfo& f : QDir(expectedDir).entryInfoList({QStringLiteral("*.png")}, QDir::Files))
        rowOfPicture[pictureHash(f.filePath())] = f.fileName().section(u'-', 0, 0).toInt();
    // If two rows rendered identically, their hashes collide and the map comes out smaller than
    // the row count, so this also checks that every picture can be told apart.
    if (int(rowOfPicture.size()) != s.rows)
        return say(QStringLiteral("the rendered pictures are not %1 distinct ones (%2)").arg(s.rows).arg(rowOfPicture.size())), 2;
    // The number of 1000-byte chunks in one badge's buffer, rounded up: 48001 bytes gives 49. A
    // missing buffer file has size 0, which still gives 1.
    int chunks = 1;
    {
        const QString buffer = work.filePath(QStringLiteral("one.bin"));
        QProcess encode;
        encode.start(s.cli, {QStringLiteral("encode"), s.templatePath, QStringLiteral("--config"), s.config, QStringLiteral("-o"), buffer});
        encode.waitForFinished(60000);
        chunks = std::max<int>(1, int((QFileInfo(buffer).size() + 999) / 1000));
    }
    // A badge ends within the version query's wait, the pause before the first chunk
    // and one watchdog per answer (late answers come within it), plus scheduling slack.
    const qint64 badgeLimitMs = 1000 + 500 + qint64(chunks + 1) * s.timeoutMs + 1500;
    // A run that prints nothing for this long (63000 ms in the example above) is killed and
    // counted as hung.
    const qint64 silenceLimitMs = badgeLimitMs + 10000;

    // The bases.
    std::vector<std::unique_ptr<Base>> bases;
    // Bases are numbered from 1. Each gets seed × 100 + b as its seed (seed 1 gives 101 to 104),
    // so the bases misbehave differently but repeat the same way for the same seed.
    for (int b = 1; b <= s.bases; ++b) {
        auto base = std::make_unique<Base>();
        base->link = work.filePath(QStringLiteral("port%1").arg(b));
        base->saveDir = work.filePath(QStringLiteral("base%1").arg(b));
        base->countsFile = work.filePath(QStringLiteral("faults%1.txt").arg(b));
        base->process.setStandardOutputFile(work.filePath(QStringLiteral("base%1.out").arg(b)));
        // Each base's stderr goes to base<N>.log, which is scanned for VIOLATION lines after the
        // bases are stopped.
        base->process.setStandardErrorFile(work.filePath(QStringLiteral("base%1.log").arg(b)));
        QStringList args {QStringLiteral("--save-dir"), base->saveDir, QStringLiteral("--config"), s.config,
                          QStringLiteral("--port-link"), base->link, QStringLiteral("--fault-counts"), base->countsFile,
                          QStringLiteral("--seed"), QString::number(s.seed * 100 + quint64(b))};
        if (!s.faults.isEmpty())
            args << QStringLiteral("--faults") << s.faults;
        base->process.start(s.basesim, args);
        if (!base->process.waitForStarted())
            return say(QStringLiteral("kvellis-basesim did not start")), 2;
        bases.push_back(std::move(base));
    }
    // Waits up to 10 s for each base to create its port link. waitForFinished(50) serves as a 50
    // ms pause that returns early if the base exits.
    for (auto& base : bases) {
        QElapsedTimer wait;
        wait.start();
        while (!QFileInfo::exists(base->link) && wait.elapsed() < 10000)
            base->process.waitForFinished(50);
        if (!QFileInfo::exists(base->link))
            return say(QStringLiteral("a simulated base did not publish its port")), 2;
    }

    // When to kill: after a random number of badges, a random moment later.
    std::mt19937_64 random(s.seed);
    // Each kill threshold lies between 5 % and 85 % of the rows (50 to 849 for 1000 rows) and is
    // paired with a delay of 0 to 1499 ms. Sorting lets nextKill walk the thresholds in rising
    // order.
    std::vector<std::pair<int, int>> killPlan; // (badges sent overall, ms after)
    for (int k = 0; k < s.kills; ++k)
        killPlan.emplace_back(int(s.rows * 0.05 + double(random() % 1000) / 1000.0 * s.rows * 0.8), int(random() % 1500));
    std::sort(killPlan.begin(), killPlan.end());

    // The captures are the base number and the row. The failed line also captures the reason,
    // which is not used.
    const QRegularExpression sendingLine(QStringLiteral("Base (\\d+): sending badge (\\d+) of"));
    const QRegularExpression sentLine(QStringLiteral("Base (\\d+): badge (\\d+) of \\d+ .* was sent"));
    const QRegularExpression failedLine(QStringLiteral("Base (\\d+) stopped: badge (\\d+) of \\d+ .* was not sent \\((.*)\\)"));
    int overallSent = 0;
    int kills = 0;
    int runs = 0;
    int crashes = 0;
    int hangs = 0;
    int overdue = 0;
    qint64 longestBadgeMs = 0;
    std::vector<Sample> samples;
    std::set<int> cutOff; // rows a kill cut off
    QStringList problems;
    bool done = false;
    std::size_t nextKill = 0;
    // Without --max-runs, at most twice the rows. The loop also gives up after 20 runs in a row
    // that sent nothing.
    const int maxRuns = s.maxRuns > 0 ? s.maxRuns : s.rows * 2;
    int idleRuns = 0; // runs in a row that sent nothing
    while (!done && runs < maxRuns && idleRuns < 20) {
        ++runs;
        QStringList args {QStringLiteral("send"), s.templatePath, QStringLiteral("--config"), s.config, QStringLiteral("--data"), list,
                          QStringLiteral("--no-wait"), QStringLiteral("--timeout"), QString::number(s.timeoutMs)};
        // Only the first run starts fresh. Later runs resume from the record that earlier runs,
        // killed or not, left behind.
        if (runs > 1)
            args << QStringLiteral("--resume");
        for (auto& base : bases)
            args << QStringLiteral("--port") << base->link;
        QProcess cli;
        // Merging stderr into stdout puts sanitizer reports in the same log, where they are
        // searched after the run.
        cli.setProcessChannelMode(QProcess::MergedChannels);
        cli.start(s.cli, args);
        if (!cli.waitForStarted())
            return say(QStringLiteral("kvellis-cli did not start")), 2;
        const qint64 pid = cli.processId();
        QFile log(work.filePath(QStringLiteral("cli-run%1.log").arg(runs, 3, 10, QChar(u'0'))));
        log.open(QIODevice::WriteOnly);
        // Reset for each run, so a "sent" whose "sending" line came in an earlier run is counted
        // but not timed.
        std::map<int, std::pair<int, qint64>> inFlight; // base → (row, started)
        int sentThisRun = 0;
        qint64 lastOutput = clock.elapsed();
        qint64 killAt = -1;
        bool killed = false;
        QByteArray pending;
        // A "sending" line notes the base's row and start time. A "sent" or "failed" line closes
        // it and times it against badgeLimitMs. Only "sent" lines raise the counters, take a
        // memory sample and may arm the next kill.
        const auto handle = [&](const QString& line) {
            const qint64 now = clock.elapsed();
            if (auto m = sendingLine.match(line); m.hasMatch()) {
                inFlight[m.captured(1).toInt()] = {m.captured(2).toInt(), now};
                return;
            }
            auto sent = sentLine.match(line);
            auto failed = failedLine.match(line);
            if (!sent.hasMatch() && !failed.hasMatch())
                return;
            const auto& m = sent.hasMatch() ? sent : failed;
            const auto it = inFlight.find(m.captured(1).toInt());
            if (it != inFlight.end()) {
                const qint64 took = now - it->second.second;
                longestBadgeMs = std::max(longestBadgeMs, took);
                if (took > badgeLimitMs) {
                    ++overdue;
                    problems << QStringLiteral("badge %1 took %2 ms on base %3 (limit %4 ms)").arg(it->second.first).arg(took).arg(it->first).arg(badgeLimitMs);
                }
                inFlight.erase(it);
            }
            if (sent.hasMatch()) {
                ++overallSent;
                ++sentThisRun;
                samples.push_back({overallSent, runs, sentThisRun, rssKb(pid)});
                // At most one kill is armed per run (killAt < 0). A threshold that was already
                // passed before this run arms on the run's first sent badge, because nextKill only
                // moves on when a kill fires.
                if (nextKill < killPlan.size() && overallSent >= killPlan[nextKill].first && killAt < 0)
                    killAt = now + killPlan[nextKill].second;
            }
        };
        // Each wait for output lasts 20 ms, so the kill and silence checks run about every 20 ms
        // even while the command is quiet.
        while (cli.state() != QProcess::NotRunning) {
            cli.waitForReadyRead(20);
            const QByteArray got = cli.readAll();
            if (!got.isEmpty()) {
                log.write(got);
                lastOutput = clock.elapsed();
                pending += got;
                qsizetype nl;
                // Only complete lines are handled. A partial line stays in pending until its
                // newline arrives.
                while ((nl = pending.indexOf('\n')) >= 0) {
                    handle(QString::fromUtf8(pending.left(nl)));
                    pending.remove(0, nl + 1);
                }
            }
            const qint64 now = clock.elapsed();
            if (killAt >= 0 && now >= killAt && !killed) {
                // The rows in flight at the moment of the kill are remembered, so the record can
                // later be checked to show them as sent again or marked.
                for (const auto& [base, flight] : inFlight)
                    cutOff.insert(flight.first);
                ::kill(pid_t(pid), SIGKILL);
                killed = true;
                ++nextKill;
                ++kills;
                log.write(QByteArrayLiteral("--- killed by the soak ---\n"));
            }
            // Skipped once a kill was sent, so a killed run is never also counted as hung.
            if (!killed && now - lastOutput > silenceLimitMs) {
                ++hangs;
                problems << QStringLiteral("run %1: no output for %2 ms: killed as hung").arg(runs).arg(now - lastOutput);
                ::kill(pid_t(pid), SIGKILL);
                killed = true;
            }
        }
        cli.waitForFinished();
        const QByteArray rest = cli.readAll();
        log.write(rest);
        pending += rest;
        // Handles the last line even without a newline. The empty piece after a final newline
        // matches none of the patterns.
        for (const QByteArray& line : pending.split('\n'))
            handle(QString::fromUtf8(line));
        log.close();
        QFile logRead(log.fileName());
        logRead.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(logRead.readAll());
        // Checked before the killed-run skip below, so a sanitizer report counts even in a run the
        // soak killed.
        if (text.contains(QLatin1String("runtime error:")) || text.contains(QLatin1String("AddressSanitizer"))
            || text.contains(QLatin1String("LeakSanitizer"))) {
            ++crashes;
            problems << QStringLiteral("run %1: sanitizer report (see %2)").arg(runs).arg(log.fileName());
        }
        idleRuns = sentThisRun > 0 ? 0 : idleRuns + 1;
        if (killed)
            continue;
        // Exit codes 0 and 1 are accepted. A crash or any other code is counted, and the next run
        // resumes.
        if (cli.exitStatus() == QProcess::CrashExit || (cli.exitCode() != 0 && cli.exitCode() != 1)) {
            ++crashes;
            problems << QStringLiteral("run %1 crashed (exit %2, see %3)").arg(runs).arg(cli.exitCode()).arg(log.fileName());
            continue;
        }
        // Exit 0 ends the loop. Exit 1 leaves done false, so another run resumes the list.
        done = cli.exitCode() == 0;
    }
    const qint64 elapsed = clock.elapsed();

    // Stop the bases and gather what they say.
    std::map<QString, int> faultTotals;
    int violations = 0;
    QStringList violationLines;
    // Each base is stopped, with up to 10 s to exit, before its counts file is read. Count lines
    // are "kind number". Any line that does not split into exactly two words, such as a trailing
    // empty one, is ignored.
    for (std::size_t b = 0; b < bases.size(); ++b) {
        Base* base = bases[b].get();
        base->process.terminate();
        base->process.waitForFinished(10000);
        QFile counts(base->countsFile);
        if (counts.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : counts.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2)
                    faultTotals[QString::fromLatin1(parts[0])] += parts[1].toInt();
            }
        }
        QFile log(work.filePath(QStringLiteral("base%1.log").arg(b + 1)));
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : log.readAll().split('\n')) {
                if (line.contains("VIOLATION: ")) {
                    ++violations;
                    // Keeps the text after the 11-character marker "VIOLATION: " for grouping
                    // below.
                    violationLines << QString::fromUtf8(line.mid(line.indexOf("VIOLATION: ") + 11));
                }
            }
        }
    }

    // The record: each row sent exactly once, or failed or skipped with a reason.
    std::map<int, std::vector<QString>> results; // row → its results in order
    // The record's fourth cell is a row's status and the fifth is the base. If a row has several
    // "sent" entries, the last one's base wins here.
    std::map<int, int> sentBy;                    // row → base of its "sent" entry
    {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            problems << QStringLiteral("no record at %1").arg(record);
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Starts at 1 to skip the header line.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList cells = csvCells(lines[i]);
            const int row = cells.value(0).toInt();
            results[row].push_back(cells.value(3));
            if (cells.value(3) == QLatin1String("sent"))
                sentBy[row] = cells.value(4).toInt();
        }
    }
    int sentRows = 0;
    int failedOrSkipped = 0;
    int possiblyWritten = 0;
    // A row passes with exactly one "sent". Without one, its last entry must start with "failed: "
    // or "skipped: " and be longer than 9 characters, so a bare "skipped: " with no reason is not
    // enough. Anything else counts as lost.
    for (int row = 1; row <= s.rows; ++row) {
        const auto& r = results[row];
        const auto sentCount = std::count(r.begin(), r.end(), QStringLiteral("sent"));
        // Counts every entry starting with "interrupted", across all rows.
        possiblyWritten += int(std::count_if(r.begin(), r.end(), [](const QString& x) { return x.startsWith(QLatin1String("interrupted")); }));
        if (sentCount == 1) {
            ++sentRows;
        } else if (sentCount > 1) {
            problems << QStringLiteral("row %1 is in the record as sent %2 times").arg(row).arg(sentCount);
        } else if (!r.empty() && (r.back().startsWith(QLatin1String("failed: ")) || r.back().startsWith(QLatin1String("skipped: ")))
                   && r.back().size() > 9) {
            ++failedOrSkipped;
        } else {
            problems << QStringLiteral("row %1 is lost: the record has %2").arg(row).arg(r.empty() ? QStringLiteral("nothing") : r.back());
        }
    }
    // A row a kill cut off is sent again after resume or marked as possibly written.
    int cutOffResent = 0;
    int cutOffMarked = 0;
    int cutOffAfterRecord = 0;
    // Every "sending" has its end: sent, failed, skipped, or interrupted on resume.
    for (const auto& [row, r] : results) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            // A "sending" entry that is last for its row, or that is followed directly by another
            // "sending", has no recorded end.
            if (r[i] == QLatin1String("sending") && (i + 1 == r.size() || r[i + 1] == QLatin1String("sending")))
                problems << QStringLiteral("row %1: a send noted as begun has no end in the record").arg(row);
        }
    }
    // A cut-off row is resent if it has a "sent" entry and marked if any entry starts with
    // "interrupted". Having neither is a problem. The row counts as marked, or else as cut off
    // after the record already said "sent", for the summary.
    for (const int row : cutOff) {
        const auto& r = results[row];
        const bool marked = std::any_of(r.begin(), r.end(), [](const QString& x) { return x.startsWith(QLatin1String("interrupted")); });
        if (sentBy.count(row))
            ++cutOffResent;
        // The record must say so whether or not the row was sent again: else a badge
        // the kill left written would have been made twice without a word.
        // (Not marked is right only when the kill came after the record said "sent": the
        // check below that every "sending" has its end covers that.)
        if (!marked && !sentBy.count(row))
            problems << QStringLiteral("row %1, cut off by a kill, is neither sent nor marked as possibly written").arg(row);
        marked ? ++cutOffMarked : ++cutOffAfterRecord;
    }

    // The pictures the bases received: every sent row's, equal to its render.
    std::map<int, std::set<int>> receivedOn; // row → bases that received its picture
    int foreign = 0;
    int received = 0;
    // Each PNG a base saved is matched to a row by its pixel hash. A picture that matches no
    // rendered row counts as foreign.
    for (int b = 1; b <= s.bases; ++b) {
        for (const QFileInfo& f : QDir(bases[std::size_t(b - 1)]->saveDir).entryInfoList({QStringLiteral("*.png")}, QDir::Files)) {
            ++received;
            const auto it = rowOfPicture.find(pictureHash(f.filePath()));
            if (it == rowOfPicture.end()) {
                ++foreign;
                problems << QStringLiteral("base %1 received a picture that is no row's: %2").arg(b).arg(f.filePath());
            } else {
                receivedOn[it->second].insert(b);
            }
        }
    }
    // Each row with a "sent" entry must have been received by some base, and by the recorded base
    // whenever that base number is positive.
    for (const auto& [row, base] : sentBy) {
        const auto it = receivedOn.find(row);
        if (it == receivedOn.end())
            problems << QStringLiteral("row %1 is recorded as sent but no base received its picture").arg(row);
        else if (base > 0 && !it->second.count(base))
            problems << QStringLiteral("row %1 is recorded as sent by base %2, which did not receive its picture").arg(row).arg(base);
    }

    // Memory: the badge at 10 % of the list against the last one.
    const auto sampleAt = [&](int overall) -> const Sample* {
        for (const Sample& m : samples) {
            if (m.overall >= overall)
                return &m;
        }
        return samples.empty() ? nullptr : &samples.back();
    };
    // 10 % of the list: badge 100 of 1000, or badge 1 when the list is shorter.
    const Sample* early = sampleAt(std::max(1, s.rows / 10));
    const Sample* late = samples.empty() ? nullptr : &samples.back();
    // Within one run: its longest stretch, from its 10th badge on.
    double worstGrowth = 0;
    int longestRun = 0;
    {
        // Samples are grouped by run. Growth is measured from a run's 10th sample (index 9) to its
        // last, and only in runs with at least 20 samples and a readable 10th sample.
        std::map<int, std::vector<Sample>> byRun;
        for (const Sample& m : samples)
            byRun[m.run].push_back(m);
        for (const auto& [run, list] : byRun) {
            longestRun = std::max(longestRun, int(list.size()));
            if (list.size() >= 20 && list[9].rss > 0)
                worstGrowth = std::max(worstGrowth, double(list.back().rss - list[9].rss) / double(list[9].rss));
        }
    }
    // Relative growth from the early to the last sample: 50000 KiB rising to 56000 KiB gives 0.12,
    // which is over the 0.10 limit. An unreadable early sample (-1) gives 0.
    const double growth = early && late && early->rss > 0 ? double(late->rss - early->rss) / double(early->rss) : 0.0;
    if (growth > 0.10)
        problems << QStringLiteral("memory grew by %1 % between badge %2 and badge %3").arg(growth * 100, 0, 'f', 1).arg(early->overall).arg(late->overall);
    if (worstGrowth > 0.10)
        problems << QStringLiteral("memory grew by %1 % within one run").arg(worstGrowth * 100, 0, 'f', 1);
    if (!done)
        problems << QStringLiteral("the list was not done after %1 runs").arg(runs);

    say(QStringLiteral("soak: %1 rows over %2 bases, faults \"%3\", seed %4, watchdog %5 ms").arg(s.rows).arg(s.bases).arg(s.faults).arg(s.seed).arg(s.timeoutMs));
    say(QStringLiteral("time            %1 s (%2 runs of kvellis-cli)").arg(double(elapsed) / 1000.0, 0, 'f', 1).arg(runs));
    say(QStringLiteral("kills           %1 (SIGKILL), cutting off %2 badge(s) in flight: %3 marked as possibly written and sent again (%4), "
                       "%5 already recorded as sent when killed; %6 possibly-written mark(s) in all")
            .arg(kills).arg(cutOff.size()).arg(cutOffMarked).arg(cutOffResent).arg(cutOffAfterRecord).arg(possiblyWritten));
    say(QStringLiteral("record          %1 rows sent exactly once, %2 failed or skipped with a reason, %3 problem(s)")
            .arg(sentRows).arg(failedOrSkipped).arg(problems.size()));
    say(QStringLiteral("pictures        %1 received by the bases, %2 rows' pictures among them, %3 foreign").arg(received).arg(receivedOn.size()).arg(foreign));
    QStringList faultText;
    for (const auto& [kind, n] : faultTotals)
        faultText << QStringLiteral("%1 %2").arg(kind).arg(n);
    say(QStringLiteral("faults injected %1").arg(faultText.join(QStringLiteral(", "))));
    say(QStringLiteral("badges          longest %1 ms (limit %2 ms, %3 chunk(s) each), %4 over the limit, %5 hang(s), %6 crash(es)")
            .arg(longestBadgeMs).arg(badgeLimitMs).arg(chunks).arg(overdue).arg(hangs).arg(crashes));
    if (early && late)
        say(QStringLiteral("memory          %1 KiB at badge %2, %3 KiB at badge %4 (%5 %); longest run %6 badges, growth within a run at most %7 %")
                .arg(early->rss).arg(early->overall).arg(late->rss).arg(late->overall).arg(growth * 100, 0, 'f', 1)
                .arg(longestRun).arg(worstGrowth * 100, 0, 'f', 1));
    // Violations are grouped by their first six words, so lines that differ only in later details
    // are counted together.
    QMap<QString, int> violationKinds;
    for (const QString& v : violationLines)
        violationKinds[v.section(u' ', 0, 5)]++;
    say(QStringLiteral("base violations %1").arg(violations));
    for (auto it = violationKinds.begin(); it != violationKinds.end(); ++it)
        say(QStringLiteral("                %1× %2 …").arg(it.value()).arg(it.key()));
    // Prints at most 30 problems, then the number left out.
    for (const QString& p : problems.mid(0, 30))
        say(QStringLiteral("PROBLEM: ") + p);
    if (problems.size() > 30)
        say(QStringLiteral("PROBLEM: … %1 more").arg(problems.size() - 30));
    say(problems.isEmpty() ? QStringLiteral("soak passed (work folder %1)").arg(s.work) : QStringLiteral("soak FAILED (work folder %1)").arg(s.work));
    return problems.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sends a list over faulty simulated bases, killing and resuming kvellis-cli, then checks that every row is accounted for."));
    parser.addHelpOption();
    // Registers an option that takes a value, with an optional default. Options without a default
    // give an empty value, which the check below catches for the required ones.
    const auto option = [&](const char* name, const char* help, const char* value, const QString& fallback = {}) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(help), QString::fromLatin1(value), fallback);
        parser.addOption(o);
        return o;
    };
    const auto cli = option("cli", "kvellis-cli", "PATH");
    const auto basesim = option("basesim", "kvellis-basesim", "PATH");
    const auto tpl = option("template", "Template with ${Name}, ${Company}, ${Badge}", "WT");
    const auto config = option("config", "Badge catalog", "XML");
    const auto work = option("work", "Work folder (emptied first)", "DIR");
    const auto faults = option("faults", "Fault list for every base", "SPEC", QString());
    const auto rows = option("rows", "Rows of the list", "N", QStringLiteral("1000"));
    const auto bases = option("bases", "Simulated bases", "N", QStringLiteral("4"));
    const auto kills = option("kills", "SIGKILLs of kvellis-cli", "N", QStringLiteral("10"));
    const auto timeout = option("timeout", "kvellis-cli --timeout", "MS", QStringLiteral("1000"));
    const auto seed = option("seed", "Seed of the faults and the kills", "N", QStringLiteral("1"));
    const auto maxRuns = option("max-runs", "Give up after this many runs (default: twice the rows)", "N", QStringLiteral("0"));
    parser.process(app);
    Settings s;
    s.cli = parser.value(cli);
    s.basesim = parser.value(basesim);
    s.templatePath = parser.value(tpl);
    s.config = parser.value(config);
    // The work folder is made absolute, and every path built from it is absolute too.
    s.work = QDir(parser.value(work)).absolutePath();
    s.faults = parser.value(faults);
    s.rows = parser.value(rows).toInt();
    s.bases = parser.value(bases).toInt();
    s.kills = parser.value(kills).toInt();
    s.timeoutMs = parser.value(timeout).toInt();
    s.seed = parser.value(seed).toULongLong();
    s.maxRuns = parser.value(maxRuns).toInt();
    if (s.cli.isEmpty() || s.basesim.isEmpty() || s.templatePath.isEmpty() || s.config.isEmpty() || parser.value(work).isEmpty()
        || s.rows < 10 || s.bases < 1 || s.bases > 4 || s.timeoutMs <= 0) {
        std::fprintf(stderr, "kvellis-soak: --cli, --basesim, --template, --config and --work are needed; 10 rows or more, 1 to 4 bases\n");
        return 2;
    }
    return runSoak(s);
}
