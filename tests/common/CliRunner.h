#pragma once

#include <QByteArray>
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
/// finish in time fails the current test.
CliRun runCli(const QStringList& args, const QByteArray& input = {}, int timeoutMs = 240000);
