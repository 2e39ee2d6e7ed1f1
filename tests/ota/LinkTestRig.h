#pragma once

#include "basesim/BaseSimulator.h"
#include "link/BaseLink.h"
#include "link/SerialPort.h"

#include <QByteArray>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

/// The simulated base on a real pseudo-terminal, and the link opened on it, with
/// the link's signals recorded on the test's thread.
struct LinkTestRig {
    struct End {
        Transfer type;
        bool success;
        QString key; ///< the message key of the end
    };

    explicit LinkTestRig(BaseSimOptions options = {}) : sim(options)
    {
        sim.start();
        port.setPortName(sim.portPath());
        link = std::make_unique<BaseLink>(port);
        link->setPauseFunction([](int) {}); // the real pauses only slow the tests down
        QObject::connect(link.get(), &BaseLink::transferEnded, &context, [this](Transfer type, TransferEnd end) {
            ends.push_back(End{type, end == TransferEnd::Succeeded, transferEndKey(type, end)});
        });
    }
    ~LinkTestRig() { link.reset(); }

    /// Waits (generously) until a transfer has ended; the recorded end, if any.
    std::optional<End> waitForEnd(int timeoutMs = 120000)
    {
        QEventLoop loop;
        QObject::connect(link.get(), &BaseLink::transferEnded, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (ends.empty())
            loop.exec();
        processEvents(50);
        return ends.empty() ? std::nullopt : std::optional<End>(ends.front());
    }

    /// Lets queued signals and the link's thread run for a while.
    static void processEvents(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    BaseSimulator sim;
    SerialPort port;
    std::unique_ptr<BaseLink> link;
    QObject context;
    std::vector<End> ends;
};
