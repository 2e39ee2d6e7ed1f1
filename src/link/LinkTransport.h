#pragma once

#include "link/ByteArray.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QThread;

/// The byte pipe to the NFC base as the link sees it (the serial port
/// `nrComm1`, or an in-memory fake in tests). The link calls it on the
/// transport's event thread, where it lives beside it; received bytes are
/// announced there.
class LinkTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LinkTransport() override = default;

    /// True while the port is open.
    virtual bool isActive() const = 0;
    /// Opens (true) or closes (false) the port. Opening a missing or busy port
    /// throws KvellisError with the text "Device \"<name>\" Open Error !!!\r<reason>".
    /// Returns when the port is open or closed.
    virtual void setActive(bool active) = 0;
    /// Line speed, for the open port and every later open; frames written
    /// afterwards go out at the new speed.
    virtual void setBaudRate(int baudRate) = 0;
    /// Writes one whole frame in one piece, from one thread (the link's) only.
    /// Discarded while the port is closed. Returns the write's number: 1 for the
    /// first write of this transport, counting discarded ones, so that it can be
    /// compared with the writesBefore of afterReceive.
    virtual quint64 write(const ByteArray& bytes) = 0;
    /// The thread on which afterReceive is emitted (the serial event thread).
    virtual QThread* eventThread() const = 0;

signals:
    /// Emitted on eventThread() each time bytes were read, with exactly those bytes.
    /// writesBefore: how many writes had gone out when these bytes arrived. Bytes
    /// that had arrived before a write but are read after it (however the reads
    /// happen to be cut) keep the smaller number, so a reply can be told from bytes
    /// the peer sent before it could have seen the command it seems to answer.
    void afterReceive(const QByteArray& bytes, quint64 writesBefore);
    /// Emitted on eventThread() when the open port failed (unplugged, I/O error)
    /// and was closed; reason is the system's error text.
    void portLost(const QString& reason);
};
