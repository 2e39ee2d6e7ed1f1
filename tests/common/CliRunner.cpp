/*
 * Runs the built kvellis-cli and kvellis-basesim as child processes for the tests and collects
 * what they print. runCli runs one command to its end and packs its exit code and both outputs
 * into a CliRun. SimulatedBaseProcess keeps a simulator running for the object's lifetime, reading
 * its output until it names the pseudo-terminal it serves, and terminates it on destruction.
 * writeGuestList writes the CSV list that send reads.
 */
#include "CliRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

QStringList CliRun::lines() const
{
    QString text = out;
    if (text.endsWith(u'\n'))
        text.chop(1);
    // Empty output gives an empty list, not one empty string; "a\nb\n" gives {"a", "b"}.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

CliRun runCli(const QStringList& args, const QByteArray& input, int timeoutMs, const QString& workingDir)
{
    const QString program = QStringLiteral(KVELLIS_BIN_DIR "/kvellis-cli");
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    if (!p.waitForStarted(60000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString() << ": " << p.errorString().toStdString();
        return {};
    }
    // The write channel is closed after the input so that a program reading standard input sees
    // its end instead of waiting.
    p.write(input);
    p.closeWriteChannel();
    // A run past timeoutMs is killed and reaped, so its exit status is a crash and the result's
    // exitCode is -1.
    if (!p.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << "kvellis-cli " << args.join(u' ').toStdString() << " did not finish";
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

SimulatedBaseProcess::SimulatedBaseProcess(const QStringList& args)
{
    m_process.setProgram(QStringLiteral(KVELLIS_BIN_DIR "/kvellis-basesim"));
    m_process.setArguments(args);
    m_process.start();
    if (!m_process.waitForStarted(30000))
        return;
    // Generous: the machine may be busy building.
    const QRegularExpression serving(QStringLiteral("^Serving on (.+)$"));
    // Reads lines until "Serving on <port>" appears, the simulator exits, or 30 s pass with no
    // output; in the last two cases m_port stays empty.
    while (m_port.isEmpty() && m_process.state() == QProcess::Running) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(30000))
            break;
        while (m_process.canReadLine()) {
            const auto match = serving.match(QString::fromLocal8Bit(m_process.readLine()).trimmed());
            if (match.hasMatch())
                m_port = match.captured(1);
        }
    }
}

SimulatedBaseProcess::~SimulatedBaseProcess()
{
    // SIGTERM first, then a kill if it has not ended within 30 s.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(30000);
    }
}

bool SimulatedBaseProcess::stopCleanly()
{
    m_process.terminate();
    // True only for a normal exit with code 0 within 30 s.
    return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString writeGuestList(const QString& folder, int rows)
{
    const QString path = QDir(folder).filePath(QStringLiteral("guests.csv"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The header and rows end in CRLF; "Guest 3,Firm 3,G-3" is row 3.
    file.write("Name,Company,Badge\r\n");
    for (int i = 1; i <= rows; ++i)
        file.write(QStringLiteral("Guest %1,Firm %1,G-%1\r\n").arg(i).toUtf8());
    return path;
}
