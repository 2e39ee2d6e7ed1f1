#pragma once

#include "link/ByteArray.h"
#include "link/FrameCodec.h"

#include <QString>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

/// The application's end of the pseudo-terminal without any of the link's
/// code: raw writes of hand-made frames, answers gathered with FrameReader.
/// Lets a test feed the simulated base what the link would never send.
class RawPort {
public:
    explicit RawPort(const QString& path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd >= 0) {
            termios tio {};
            tcgetattr(m_fd, &tio);
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~RawPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    void write(const ByteArray& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd out {m_fd, POLLOUT, 0};
                ::poll(&out, 1, 100);
            }
        }
    }
    void send(std::uint8_t code, const ByteArray& payload) { write(buildFrame(code, payload)); }

    /// Waits (generously) until `count` answer frames arrived in all; returns every frame so far.
    std::vector<LinkFrame> waitForFrames(std::size_t count, int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_frames.size() < count && std::chrono::steady_clock::now() < deadline)
            readFor(50);
        return m_frames;
    }
    /// Reads whatever comes within the given time.
    std::vector<LinkFrame> readFor(int milliseconds)
    {
        pollfd in {m_fd, POLLIN, 0};
        if (::poll(&in, 1, milliseconds) > 0) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                ++m_reads;
                for (LinkFrame& f : m_reader.feed(buffer, static_cast<std::size_t>(n)))
                    m_frames.push_back(std::move(f));
            }
        }
        return m_frames;
    }
    /// Bytes read that belonged to no frame.
    std::size_t discarded() const { return m_reader.discardedBytes(); }
    /// Number of read() calls that returned data.
    int reads() const { return m_reads; }

private:
    int m_fd = -1;
    FrameReader m_reader;
    std::vector<LinkFrame> m_frames;
    int m_reads = 0;
};
