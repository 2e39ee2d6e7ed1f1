/*
 * Drives SerialPort against a pseudo-terminal whose controlling side plays the base, and checks
 * the text of its open errors. PtyMaster creates the pair and exposes the path the port opens.
 * Tests write to and read from the controlling side while waitUntil waits on this thread, and the
 * port's event loop carries bytes the other way. The error tests compare three texts: the message
 * a failed open throws, what userMessage makes of it for the window, and how
 * serialOpenFailureReason maps QSerialPort error kinds to wording.
 */
#include "FakeTransport.h"

#include "link/FrameCodec.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>

#include <future>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

/// The controlling side of a pseudo-terminal; the port opens the other side.
class PtyMaster {
public:
    // If posix_openpt, grantpt or unlockpt fails, the path stays empty, which every test checks
    // before opening the port. Raw mode on the pair means bytes pass without echo or line-ending
    // changes, so frames arrive exactly as sent.
    PtyMaster()
    {
        m_fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0)
            return;
        termios raw{};
        tcgetattr(m_fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_fd, TCSANOW, &raw);
        m_path = QString::fromLocal8Bit(ptsname(m_fd));
    }
    ~PtyMaster() { close(); }
    // m_fd is reset to -1 so that an explicit close followed by the destructor closes the
    // descriptor only once.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    const QString& path() const { return m_path; }

    // Each call writes the whole buffer in one system call; a short write fails the calling test.
    void send(const ByteArray& bytes) { ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    /// Reads until count bytes arrived (or a generous limit passed).
    ByteArray receive(std::size_t count)
    {
        // Polls in 50 ms steps so the 20 s limit is checked often. It returns whatever arrived, so
        // a caller comparing sizes sees a timeout as a short result.
        ByteArray bytes;
        QElapsedTimer limit;
        limit.start();
        while (bytes.size() < count && limit.elapsed() < 20000) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                std::uint8_t buffer[4096];
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0)
                    bytes.insert(bytes.end(), buffer, buffer + n);
            }
        }
        return bytes;
    }

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace

TEST(SerialPort, OpeningAMissingPortRaisesTheOpenError)
{
    SerialPort port;
    port.setPortName("/dev/kvellis-no-such-port");
    try {
        port.setActive(true);
        FAIL() << "opened a missing port";
    } catch (const KvellisError& e) {
        // The first line names the device and ends in a carriage return, and more text must follow
        // it.
        EXPECT_TRUE(e.message().startsWith("Device \"/dev/kvellis-no-such-port\" Open Error !!!\r")) << e.what();
        EXPECT_GT(e.message().size(), QString("Device \"/dev/kvellis-no-such-port\" Open Error !!!\r").size());
        // The port tried and what to do, on a line of their own: the command line's
        // English text says how to list the ports, a window's table where to choose one.
        EXPECT_TRUE(e.message().endsWith("\r\nPort tried: \"/dev/kvellis-no-such-port\". Run \"kvellis-cli ports\" to "
                                         "list the serial ports of this computer."))
            << qPrintable(e.message());
        // userMessage keeps the same first line but swaps the command-line hint for advice about
        // the window's port box.
        const StringTable strings;
        const QString shown = userMessage(e, strings);
        EXPECT_TRUE(shown.endsWith("\r\nPort tried: \"/dev/kvellis-no-such-port\". Choose the base's port in the Serial "
                                   "Port box."))
            << qPrintable(shown);
        EXPECT_FALSE(shown.contains("kvellis-cli")) << qPrintable(shown);
        EXPECT_TRUE(shown.startsWith("Device \"/dev/kvellis-no-such-port\" Open Error !!!\r")) << qPrintable(shown);
    }
    EXPECT_FALSE(port.isActive());
}

TEST(SerialPort, CarriesFramesBothWaysOnTheThreadItLivesOn)
{
    PtyMaster base;
    ASSERT_FALSE(base.path().isEmpty());
    SerialPort port;
    port.setPortName(base.path());
    port.setActive(true);
    ASSERT_TRUE(port.isActive());
    // The port runs its I/O on the thread that created it, which here is the test's own.
    EXPECT_EQ(port.eventThread(), QThread::currentThread());

    // Received bytes come on the port's thread, exactly as read, whatever the pieces.
    ByteArray received;
    std::vector<QThread*> threads;
    // With the port as context object, the lambda runs on the port's thread; the loop below checks
    // this for every piece that arrives.
    QObject::connect(&port, &LinkTransport::afterReceive, &port, [&](const QByteArray& bytes) {
        received.insert(received.end(), bytes.begin(), bytes.end());
        threads.push_back(QThread::currentThread());
    });
    const ByteArray answer = buildFrame(0xA3, {1, 8});
    // Sending one byte per write makes the port see the frame in many reads, and their
    // concatenation must still equal it.
    for (const std::uint8_t b : answer)
        base.send({b});
    ASSERT_TRUE(waitUntil([&] { return received.size() == answer.size(); }));
    EXPECT_EQ(received, answer);
    for (QThread* t : threads)
        EXPECT_EQ(t, port.eventThread());

    // Frames written at once and from the event loop arrive whole, and numbered.
    const ByteArray a = buildFrame(0xBB, ByteArray(1004, 0x89));
    const ByteArray b = buildFrame(0xA2, {});
    quint64 last = 0;
    // Each direct write returns the next number starting from 1, so after 20 rounds last is 20.
    // The two queued writes per round run only as the event loop turns, making 20 large and 40
    // empty frames, 60 in all.
    for (int i = 0; i < 20; ++i) {
        const quint64 number = port.write(a);
        EXPECT_EQ(number, last + 1);
        last = number;
        QMetaObject::invokeMethod(&port, [&port, &b] { port.write(b); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&port, [&port, &b] { port.write(b); }, Qt::QueuedConnection);
    }
    // The port writes what the line does not take at once as its event loop
    // turns: read on another thread while this one runs it.
    auto reading = std::async(std::launch::async, [&] { return base.receive(20 * a.size() + 40 * b.size()); });
    // The reading thread counts bytes, not frames. Meanwhile waitUntil on this thread lets the
    // queued writes and any bytes the line did not take go out.
    ASSERT_TRUE(waitUntil([&] { return reading.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    const ByteArray bytes = reading.get();
    FrameReader reader;
    // The reader splits the byte stream back into frames. Zero discarded bytes means no frame was
    // cut or mixed with another.
    const auto frames = reader.feed(bytes);
    EXPECT_EQ(reader.discardedBytes(), 0u);
    ASSERT_EQ(frames.size(), 60u);
    int big = 0;
    for (const LinkFrame& f : frames)
        big += f.code == 0xBB ? 1 : 0;
    EXPECT_EQ(big, 20);

    port.setActive(false);
    EXPECT_FALSE(port.isActive());
    port.write(b); // discarded, not an error
    port.setActive(true);
    EXPECT_TRUE(port.isActive());
    port.setPortName("/dev/kvellis-no-such-port");
    EXPECT_FALSE(port.isActive()) << "choosing another port closes the open one";
}

TEST(SerialPort, ABaseThatGoesAwayClosesThePort)
{
    auto base = std::make_unique<PtyMaster>();
    ASSERT_FALSE(base->path().isEmpty());
    // Holding the terminal side open keeps its number from being reused by another
    // process while the port still holds the device's lock file.
    const int keep = ::open(base->path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keep, 0);
    // The deleter closes keep when the test ends. Because it is declared before port, it is
    // destroyed after it, so keep stays open for the port's whole life.
    const std::unique_ptr<int, void (*)(int*)> closeKeep(new int(keep), [](int* fd) {
        ::close(*fd);
        delete fd;
    });
    SerialPort port;
    port.setPortName(base->path());
    port.setActive(true);
    std::atomic<bool> lost{false};
    // A direct connection runs the lambda on whichever thread emits portLost, which is why the
    // flag is atomic.
    QObject::connect(&port, &SerialPort::portLost, &port, [&] { lost = true; }, Qt::DirectConnection);
    // Destroying the PtyMaster closes the controlling side, and the open port must notice this by
    // itself.
    base.reset();
    ASSERT_TRUE(waitUntil([&] { return lost.load(); }));
    EXPECT_FALSE(port.isActive());
}

TEST(SerialPort, AChangeOfLineSpeedAppliesToTheOpenPortAtOnce)
{
    PtyMaster base;
    ASSERT_FALSE(base.path().isEmpty());
    SerialPort port;
    port.setPortName(base.path());
    port.setActive(true);
    // The speed is set after opening, so this checks that it reaches the open device and not only
    // the next open.
    port.setBaudRate(115200);
    EXPECT_EQ(port.baudRate(), 115200);

    // A second, non-blocking descriptor on the terminal side reads the settings the port applied.
    // It is closed before the assertion so that a failure cannot leave it open.
    const int tty = ::open(base.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(tty, 0);
    termios tio{};
    const bool read = tcgetattr(tty, &tio) == 0;
    ::close(tty);
    ASSERT_TRUE(read);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B115200));
}

namespace {
/// The text of the error that opening the port throws, or empty text when it opened.
QString openError(SerialPort& port, const QString& name)
{
    // The name is set first, then the port is activated. Empty text means the port opened and is
    // still active.
    port.setPortName(name);
    try {
        port.setActive(true);
    } catch (const KvellisError& e) {
        return e.message();
    }
    return {};
}
} // namespace

TEST(SerialPort, OpenErrorsSayWhatTheUserCanDo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("notes.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a port");
    }
    struct Case {
        QString name;
        QString says;
    };
    // A regular file and a folder each open as a path but fail as ports, and each gets its own
    // wording.
    const Case cases[] = {
        {file, QStringLiteral("\"%1\" is not a serial port.").arg(file)},
        {dir.path(), QStringLiteral("\"%1\" is a folder, not a serial port.").arg(dir.path())},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh port, so one failure cannot affect the next case.
        SerialPort port;
        const QString error = openError(port, c.name);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Device \"%1\" Open Error !!!\r").arg(c.name))) << qPrintable(error);
        EXPECT_TRUE(error.contains(c.says)) << qPrintable(error);
        EXPECT_FALSE(port.isActive());
    }
}

TEST(SerialPort, APortInUseSaysSo)
{
    PtyMaster base;
    ASSERT_FALSE(base.path().isEmpty());
    SerialPort first;
    // The first port stays open for the rest of the test, so a second open of the same device must
    // fail.
    ASSERT_TRUE(openError(first, base.path()).isEmpty());
    SerialPort second;
    const QString error = openError(second, base.path());
    EXPECT_TRUE(error.contains("in use by another program")) << qPrintable(error);
}

TEST(SerialPort, OpenFailureReasonsForWhatTheSystemRefuses)
{
    // Each kind the system names gets our own words (which follow the language);
    // its own text stays only where no kind fits.
    struct Case {
        int kind;
        QString systemText;
        QString says;
        bool systemTextShown;
    };
    // Three PermissionError rows differ only in their system text. A plain refusal points to group
    // membership, while locking or busy texts mean another program has the port. Only an unknown
    // kind with nonempty text shows the system's own words; empty text falls back to Unknown
    // error.
    const Case cases[] = {
        {QSerialPort::PermissionError, "Permission denied", "sudo usermod -aG dialout $USER", false},
        {QSerialPort::PermissionError, "Permission error while locking the device", "in use by another program", false},
        {QSerialPort::PermissionError, "Device or resource busy", "in use by another program", false},
        {QSerialPort::UnsupportedOperationError, "Inappropriate ioctl for device", "is not a serial port", false},
        {QSerialPort::DeviceNotFoundError, "No such file or directory",
         "The serial port \"/dev/kvellis-no-such-port\" does not exist.", false},
        {QSerialPort::ResourceError, "Input/output error", "is not available", false},
        {QSerialPort::TimeoutError, "Operation timed out", "did not answer in time", false},
        {QSerialPort::UnknownError, "Something unforeseen", "The system did not open the port: Something unforeseen", true},
        {QSerialPort::UnknownError, "", "The system did not open the port: Unknown error", false},
    };
    for (const Case& c : cases) {
        const KvellisError reason = serialOpenFailureReason("/dev/kvellis-no-such-port", c.kind, c.systemText);
        EXPECT_TRUE(reason.message().contains(c.says)) << qPrintable(reason.message());
        EXPECT_FALSE(reason.key().isEmpty()) << "a text of its own that follows the language: " << qPrintable(reason.message());
        if (!c.systemText.isEmpty())
            EXPECT_EQ(reason.message().contains(c.systemText), c.systemTextShown) << qPrintable(reason.message());
    }
}
