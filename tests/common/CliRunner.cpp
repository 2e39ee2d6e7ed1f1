#include "CliRunner.h"

#include <QProcess>

#include <gtest/gtest.h>

QStringList CliRun::lines() const
{
    QString text = out;
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

CliRun runCli(const QStringList& args, const QByteArray& input, int timeoutMs)
{
    const QString program = QStringLiteral(KVELLIS_BIN_DIR "/kvellis-cli");
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(60000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString() << ": " << p.errorString().toStdString();
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << "kvellis-cli " << args.join(u' ').toStdString() << " did not finish";
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}
