#pragma once

#include "link/ByteArray.h"
#include "link/FrameCodec.h"
#include "link/LinkTransport.h"
#include "log/KvellisError.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// An in-memory transport: records what is written, and delivers injected bytes
/// through afterReceive on its event thread (the test's thread, or a thread of its
/// own), always queued, like a serial port's reads.
class FakeTransport : public LinkTransport {
public:
    struct Write {
        ByteArray bytes;
        QThread* thread = nullptr;
    };

    explicit FakeTransport(bool ownThread = false)
    {
        if (ownThread) {
            m_thread = std::make_unique<QThread>();
            m_thread->start();
        }
        m_receiver = std::make_unique<QObject>();
        m_receiver->moveToThread(eventThread());
    }

    ~FakeTransport() override
    {
        if (m_thread) {
            QObject* receiver = m_receiver.release();
            QMetaObject::invokeMethod(receiver, [receiver] { delete receiver; }, Qt::BlockingQueuedConnection);
            m_thread->quit();
            m_thread->wait();
        }
    }

    bool isActive() const override { return m_active; }
    void setActive(bool active) override
    {
        if (active && failOpen)
            throw KvellisError(QStringLiteral("Device \"fake\" Open Error !!!\rNo such device"));
        m_active = active;
    }
    void setBaudRate(int baudRate) override { baud = baudRate; }
    quint64 write(const ByteArray& bytes) override
    {
        // Counted before the responder runs: its answers arrive after this write.
        const quint64 number = ++m_writesMade;
        if (!m_active)
            return number;
        std::function<void(const ByteArray&)> responder;
        {
            std::lock_guard lock(m_mutex);
            m_writes.push_back({bytes, QThread::currentThread()});
            responder = m_responder;
        }
        if (responder)
            responder(bytes);
        return number;
    }
    QThread* eventThread() const override { return m_thread ? m_thread.get() : thread(); }

    /// Delivers bytes later, on the event thread, as one read, as having arrived now.
    void inject(const ByteArray& bytes) { inject(bytes, m_writesMade); }
    /// The same, as having arrived when writesBefore writes had been made.
    void inject(const ByteArray& bytes, quint64 writesBefore)
    {
        QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        QMetaObject::invokeMethod(m_receiver.get(), [this, data, writesBefore] { emit afterReceive(data, writesBefore); },
                                  Qt::QueuedConnection);
    }
    /// Writes made so far, discarded ones included.
    quint64 writesMade() const { return m_writesMade; }
    /// Reports the port lost, later, on the event thread, as an unplugged device does.
    void lose()
    {
        QMetaObject::invokeMethod(m_receiver.get(), [this] { emit portLost(QStringLiteral("The device hung up")); },
                                  Qt::QueuedConnection);
    }
    /// Delivers a response frame.
    void answer(std::uint8_t code, const ByteArray& payload) { inject(buildFrame(code, payload)); }

    /// Called with every frame written (on the writer's thread).
    void setResponder(std::function<void(const ByteArray&)> responder)
    {
        std::lock_guard lock(m_mutex);
        m_responder = std::move(responder);
    }

    std::vector<Write> writes() const
    {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    std::size_t writeCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_writes.size();
    }
    /// The frames written, read back.
    std::vector<LinkFrame> frames() const
    {
        std::vector<LinkFrame> all;
        FrameReader reader;
        for (const Write& w : writes())
            for (LinkFrame& f : reader.feed(w.bytes))
                all.push_back(std::move(f));
        return all;
    }

    std::atomic<bool> failOpen{false};
    std::atomic<int> baud{0};

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_receiver;
    std::atomic<bool> m_active{false};
    std::atomic<quint64> m_writesMade{0};
    mutable std::mutex m_mutex;
    std::vector<Write> m_writes;
    std::function<void(const ByteArray&)> m_responder;
};

/// Processes events until pred holds or a generous limit passes.
template <typename Predicate>
bool waitUntil(Predicate pred, int limitMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Lets every queued delivery of the test's thread run.
inline void pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
