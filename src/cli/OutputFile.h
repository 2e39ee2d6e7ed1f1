#pragma once

#include <QFile>
#include <QString>

/// A command's output file (a badge buffer, a picture). It is written under a
/// temporary name beside its place and renamed over it by commit(), so a
/// failed or interrupted write leaves any earlier file as it was; a file that
/// existed keeps its permissions. It is not forced to disk: an output can be
/// made again, and a sync takes longer than the whole encoding.
class OutputFile {
public:
    explicit OutputFile(const QString& path);
    /// Removes the temporary file unless committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open();
    QIODevice* device() { return &m_temp; }
    /// Completes the file and puts it in place.
    bool commit();
    /// Why open() or commit() failed; empty after a write failed for a
    /// reason only the writer knows.
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& why);

    QString m_target;
    QFile m_temp;
    QString m_error;
    bool m_committed = false;
};
