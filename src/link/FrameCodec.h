#pragma once

#include "link/ByteArray.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

/// Frame bytes on the link to the NFC base.
inline constexpr std::uint8_t kFrameStart = 0x89;
inline constexpr std::uint8_t kFrameEnd = 0x98;
inline constexpr std::uint8_t kFrameEscape = 0x88;
/// Offset of the first payload byte in a frame (start, zero, code, 2 length bytes).
inline constexpr std::size_t kFramePayloadOffset = 5;

/// Builds one frame: start marker, zero byte, code, payload length (low 16 bits,
/// little-endian), payload, end marker. Bytes of the length and the payload equal
/// to a marker or the escape byte are preceded by the escape byte.
ByteArray buildFrame(std::uint8_t code, const ByteArray& payload);

/// One frame as received, stuffing removed.
struct LinkFrame {
    std::uint8_t code = 0;
    /// The bytes after the length field, up to the end marker.
    ByteArray payload;
    /// The whole frame unstuffed: start marker, zero byte, code, length, payload,
    /// end marker, so raw[2] is the code and raw[5] the first payload byte.
    ByteArray raw;
    /// The length field as received (0 when the frame is too short to carry it).
    std::uint16_t lengthField = 0;
    /// True when the frame carried both length bytes.
    bool hasLength = false;

    /// True when the frame carries the byte at this offset before its end marker
    /// (offset 5 is the first payload byte).
    bool hasByteAt(std::size_t offset) const { return offset + 1 < raw.size(); }
};

/// Gathers received bytes into whole frames. Bytes arrive in arbitrary pieces:
/// a frame split over several reads, several frames in one read, escaped bytes
/// anywhere and stray bytes between frames are all handled. Not thread-safe: one
/// reader per receiving thread.
class FrameReader {
public:
    /// Frame bodies longer than this are dropped (no caller sends more than 1004
    /// payload bytes; this keeps a stream of garbage from growing without bound).
    static constexpr std::size_t kMaxBody = 2 + 65535;

    /// Takes the next received bytes; returns the frames they complete, in order.
    std::vector<LinkFrame> feed(const std::uint8_t* data, std::size_t size);
    std::vector<LinkFrame> feed(const ByteArray& bytes) { return feed(bytes.data(), bytes.size()); }
    std::vector<LinkFrame> feed(const QByteArray& bytes)
    {
        return feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    }

    /// Forgets a partly received frame.
    void reset();

    /// Bytes skipped so far because they belonged to no complete frame.
    std::size_t discardedBytes() const { return m_discarded; }
    /// True while a frame has been started but not ended.
    bool inFrame() const { return m_state != State::Hunting; }

private:
    enum class State { Hunting, Zero, Code, Body, Escaped };

    void startFrame();
    void dropFrame();

    State m_state = State::Hunting;
    ByteArray m_raw;
    std::size_t m_discarded = 0;
};
