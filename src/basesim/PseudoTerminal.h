#pragma once

#include <QString>

/// Owns one pseudo-terminal pair. The slave side is put into raw mode so that
/// no line discipline rewrites the bytes (no echo, no CR/LF mapping, no
/// special characters), and a slave descriptor stays open for the lifetime of
/// the object: without it the master reports a hang-up whenever the program
/// under test closes its end, and the terminal settings would be lost.
class PseudoTerminal {
public:
    /// Opens the pair; throws KvellisError with the system's error text.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    /// The device path a serial port opens, e.g. "/dev/pts/3".
    QString slavePath() const { return m_slavePath; }
    /// Non-blocking master descriptor: what the base reads and writes.
    int masterFd() const { return m_master; }
    /// Closes the master side, as an unplugged device would: the program on the
    /// slave side sees a hang-up. masterFd() is -1 afterwards.
    void hangUp();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
