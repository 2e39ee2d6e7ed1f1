/*
 * Creates the pseudo-terminal pair for the simulated base. The constructor opens the master,
 * unlocks the slave, opens the slave in raw mode and makes the master non-blocking. hangUp closes
 * only the master, and the destructor closes whichever descriptors are still open.
 */
#include "basesim/PseudoTerminal.h"

#include "log/KvellisError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
QString systemError(const char* what)
{
    return QStringLiteral("Cannot create the pseudo-terminal (%1): %2")
        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

PseudoTerminal::PseudoTerminal()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        throw KvellisError(systemError("posix_openpt"));
    char name[256] = {};
    // On failure the master is closed before throwing, so a failed constructor keeps no
    // descriptor. The text is built first because close may change errno.
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || ptsname_r(m_master, name, sizeof name) != 0) {
        const QString text = systemError("grantpt/unlockpt/ptsname");
        ::close(m_master);
        throw KvellisError(text);
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio {};
    if (m_slave < 0 || tcgetattr(m_slave, &tio) != 0) {
        const QString text = systemError("open slave");
        if (m_slave >= 0)
            ::close(m_slave);
        ::close(m_master);
        throw KvellisError(text);
    }
    cfmakeraw(&tio);
    // VMIN 1 and VTIME 0: a read on the slave waits for at least one byte, with no timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(m_slave, TCSANOW, &tio);
    const int flags = fcntl(m_master, F_GETFL);
    fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
}

void PseudoTerminal::hangUp()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}
