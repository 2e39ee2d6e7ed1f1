#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

/// What one run of the built kvellis-cli gave.
struct CliRun {
    int exitCode = -1; ///< -1 when it crashed, hung or did not start
    QString out;
    QString err;
    /// Standard output split into lines, without the final line break.
    QStringList lines() const;
};

/// Runs the built kvellis-cli as a separate process, as a user does, feeding
/// input to its standard input. A program that does not start or does not
/// finish in time fails the current test. workingDir: where it runs (empty: here).
CliRun runCli(const QStringList& args, const QByteArray& input = {}, int timeoutMs = 240000, const QString& workingDir = {});

/// One kvellis-basesim process, run as a user runs it; stopped with SIGTERM
/// at the end. Its pseudo-terminal is empty when it did not start serving.
class SimulatedBaseProcess {
public:
    explicit SimulatedBaseProcess(const QStringList& args);
    ~SimulatedBaseProcess();
    SimulatedBaseProcess(const SimulatedBaseProcess&) = delete;
    SimulatedBaseProcess& operator=(const SimulatedBaseProcess&) = delete;

    QString port() const { return m_port; }
    /// Stops the base the way a user does (SIGTERM); true on a clean exit.
    bool stopCleanly();
    /// What the base wrote to its standard error so far.
    QString log() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QString m_port;
};

/// Writes "guests.csv" into `folder`: a header (Name, Company, Badge) and
/// `rows` guests ("Guest 1", "Firm 1", "G-1" …). Returns its path.
QString writeGuestList(const QString& folder, int rows);
