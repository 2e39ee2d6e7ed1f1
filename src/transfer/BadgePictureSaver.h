#pragma once

#include "link/ByteArray.h"

#include <QString>

/// Saves badge buffers as the pictures the badge will show, for the simulated
/// base. A base learns only the type code and the bytes, so the picture's size
/// and palette come from the first usable catalog item of that type code whose
/// buffer has exactly that many bytes.
class BadgePictureSaver {
public:
    /// Pictures go to `directory` (created when missing); the catalog is read
    /// from `catalogPath` at every save.
    BadgePictureSaver(QString directory, QString catalogPath);

    /// Writes "badge-NNNN-typeT.png" and returns its path. When no catalog item
    /// fits, writes the raw bytes as "badge-NNNN-typeT.bin" and throws
    /// KvellisError naming that file; other failures also throw KvellisError.
    QString save(int typeCode, const ByteArray& buffer);

private:
    QString m_directory;
    QString m_catalogPath;
    int m_count = 0;
};
