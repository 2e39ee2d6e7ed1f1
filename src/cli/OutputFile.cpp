/*
 * Writes an output under a hidden temporary name in the target's folder and renames it over the
 * target in commit(). Callers open(), write through device(), then commit(); fail() records the
 * reason and deletes the temporary file, as the destructor does when commit() never succeeded.
 */
#include "cli/OutputFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

OutputFile::OutputFile(const QString& path)
{
    // Through a link, the file it points to is replaced, not the link.
    const QFileInfo info(path);
    // A link whose target is gone has an empty canonical path, so the link's own path is used and
    // the link itself gets replaced.
    const QString resolved = info.isSymLink() ? info.canonicalFilePath() : QString();
    m_target = resolved.isEmpty() ? path : resolved;
}

OutputFile::~OutputFile()
{
    if (!m_committed && m_temp.isOpen()) {
        m_temp.close();
        m_temp.remove();
    }
}

bool OutputFile::fail(const QString& why)
{
    m_error = why;
    if (m_temp.exists() && !m_committed) {
        m_temp.close();
        m_temp.remove();
    }
    return false;
}

bool OutputFile::open()
{
    const QFileInfo target(m_target);
    if (target.isDir())
        return fail(QStringLiteral("it is a folder"));
    // Hidden and unique beside the target, so the rename stays on one file system.
    for (int attempt = 0; attempt < 8; ++attempt) {
        m_temp.setFileName(target.dir().filePath(QStringLiteral(".%1.%2.tmp").arg(target.fileName())
                                                     .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'))));
        if (m_temp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        // NewOnly refuses a name that already exists; only then is another random name tried, and
        // any other failure ends open() at once.
        if (!m_temp.exists())
            return fail(m_temp.errorString());
    }
    if (!m_temp.isOpen())
        return fail(m_temp.errorString());
    if (target.exists())
        m_temp.setPermissions(QFile::permissions(m_target));
    return true;
}

bool OutputFile::commit()
{
    if (!m_temp.isOpen())
        return fail(QStringLiteral("the file is not open"));
    if (!m_temp.flush() || m_temp.error() != QFileDevice::NoError)
        return fail(m_temp.errorString());
    m_temp.close();
    // Closing writes what was still buffered, so its error is checked as well.
    if (m_temp.error() != QFileDevice::NoError)
        return fail(m_temp.errorString());
    if (std::rename(QFile::encodeName(m_temp.fileName()).constData(), QFile::encodeName(m_target).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    m_committed = true;
    return true;
}
