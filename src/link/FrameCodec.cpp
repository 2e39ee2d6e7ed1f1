/*
 * Encodes outgoing frames and decodes the incoming byte stream with a small state machine.
 * buildFrame puts the payload's 16-bit length before it and escapes marker bytes.
 * FrameReader::feed walks the bytes one at a time and keeps the unstuffed frame so far in m_raw,
 * with its state, between calls, so a frame may span any number of feeds. Stray bytes, cut-off
 * frames and oversized frames are only counted in m_discarded.
 */
#include "link/FrameCodec.h"

#include "link/UtilsCommon.h"

namespace {
bool needsEscape(std::uint8_t b)
{
    // Only length and payload bytes pass through here; the start, zero and code bytes are written
    // unescaped.
    return b == kFrameEscape || b == kFrameStart || b == kFrameEnd;
}
} // namespace

ByteArray buildFrame(std::uint8_t code, const ByteArray& payload)
{
    // Lengths above 65535 keep only their low 16 bits; a 1000-byte chunk (0x03E8) gives 0xE8 then
    // 0x03.
    ByteArray body = WordToBytes(static_cast<std::uint16_t>(payload.size() & 0xFFFF));
    AddBytes(body, payload);

    ByteArray frame{kFrameStart, 0x00, code};
    // The worst case is every body byte escaped, plus the start, zero, code and end bytes.
    frame.reserve(body.size() * 2 + 4);
    for (const std::uint8_t b : body) {
        if (needsEscape(b))
            frame.push_back(kFrameEscape);
        frame.push_back(b);
    }
    frame.push_back(kFrameEnd);
    return frame;
}

void FrameReader::reset()
{
    // In Hunting there is no partial frame, so the discarded count stays unchanged.
    if (m_state != State::Hunting)
        dropFrame();
}

void FrameReader::startFrame()
{
    // A start marker inside a frame abandons the partial one and counts its bytes as discarded.
    if (m_state != State::Hunting)
        dropFrame();
    m_raw.assign(1, kFrameStart);
    m_state = State::Zero;
}

void FrameReader::dropFrame()
{
    m_discarded += m_raw.size();
    m_raw.clear();
    m_state = State::Hunting;
}

std::vector<LinkFrame> FrameReader::feed(const std::uint8_t* data, std::size_t size)
{
    std::vector<LinkFrame> frames;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        switch (m_state) {
        case State::Hunting:
            if (b == kFrameStart)
                startFrame();
            else
                ++m_discarded;
            break;
        case State::Zero:
        case State::Code:
            // The zero byte and the code are never escaped; a marker here means the
            // frame was cut short and another one starts or the broken one ends.
            if (b == kFrameStart) {
                startFrame();
            } else if (b == kFrameEnd) {
                // The end marker is counted here as well as the bytes that dropFrame counts.
                ++m_discarded;
                dropFrame();
            } else {
                m_raw.push_back(b);
                m_state = m_state == State::Zero ? State::Code : State::Body;
            }
            break;
        case State::Body:
            if (b == kFrameEscape) {
                m_state = State::Escaped;
            } else if (b == kFrameStart) {
                startFrame();
            } else if (b == kFrameEnd) {
                m_raw.push_back(kFrameEnd);
                LinkFrame frame;
                frame.code = m_raw[2];
                // Six bytes are needed: start, zero, code, two length bytes and end. A frame that
                // ends after one length byte keeps hasLength false and an empty payload.
                frame.hasLength = m_raw.size() >= kFramePayloadOffset + 1;
                if (frame.hasLength) {
                    frame.lengthField = static_cast<std::uint16_t>(m_raw[3] | m_raw[4] << 8);
                    // The payload excludes the end marker just pushed; the length field is not
                    // checked against it here.
                    frame.payload.assign(m_raw.begin() + kFramePayloadOffset, m_raw.end() - 1);
                }
                frame.raw = std::move(m_raw);
                m_raw.clear();
                m_state = State::Hunting;
                frames.push_back(std::move(frame));
            } else {
                m_raw.push_back(b);
            }
            break;
        case State::Escaped:
            // The byte after an escape is stored as it is, even when it equals a marker.
            m_raw.push_back(b);
            m_state = State::Body;
            break;
        }
        // kMaxBody + 3 allows for the start, zero and code bytes ahead of the body; a frame longer
        // than that is dropped and hunting resumes.
        if (m_state != State::Hunting && m_raw.size() > kMaxBody + 3) {
            dropFrame();
        }
    }
    return frames;
}
