#pragma once

#include "ota/UpdateServiceSettings.h"

#include "log/KvellisError.h"

#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class StringTable;

/// The firmware file an update-check reply names.
struct FirmwareFile {
    QString url;
    qint32 size = 0;
    QString md5;
};

/// Fetches one firmware file into the firmware folder and verifies it by size
/// and MD5. UI-free: the download window and the command line drive it and show
/// its signals. The body is streamed into a temporary file in the folder and
/// takes the final name only once it passed the check, so a failed or partial
/// download never leaves a file under that name. Every outcome is signalled,
/// failures with a message; start() may be called again after a failure.
class FirmwareDownloader : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Heading, Downloading, Succeeded, Failed };
    Q_ENUM(State)

    /// firmwareDir: the folder the file is stored in (made when missing).
    FirmwareDownloader(UpdateServiceSettings settings, QString firmwareDir, QObject* parent = nullptr);
    /// Stops a running transfer before the objects it uses are released.
    ~FirmwareDownloader() override;

    /// "Firmware" beside the running executable, or in the user's data folder when installed.
    static QString defaultFirmwareDir();

    /// The local file name: the last '/'-separated piece of the address (query
    /// and fragment left out). Throws KvellisError unless it is a plain file name
    /// that is valid on every platform.
    static QString ExtractURLFileName(const QString& url);

    /// True when the file exists, has exactly `size` bytes and its MD5 equals
    /// `md5` regardless of the case of the hexadecimal digits.
    static bool fileMatches(const QString& path, qint32 size, const QString& md5);

    /// The table whose language failed() speaks; without one it speaks English.
    /// The table must outlive the downloader.
    void setStrings(const StringTable* strings) { m_strings = strings; }

    void setFile(const FirmwareFile& file) { m_file = file; }
    const FirmwareFile& file() const { return m_file; }

    /// Full path of the local firmware file; set by StartDownload.
    const QString& FFilename() const { return m_fileName; }

    /// Starts fetching the file. A file already present with the right size and
    /// MD5 gives succeeded() at once, before this returns, without any request;
    /// a refused file name gives failed() at once. Otherwise the outcome follows
    /// from the event loop. Does nothing while a download is running.
    void StartDownload();

    /// Stops a running download and removes its temporary file; only cancelled() follows.
    void cancel();

    State state() const { return m_state; }
    bool isRunning() const { return m_state == State::Heading || m_state == State::Downloading; }

signals:
    /// The size of the file for the progress bar: the length of the HEAD reply, else
    /// of the GET reply, else the announced file size; 0 if unknown.
    void progressMaximum(qint64 maximum);
    /// Body bytes received so far.
    void progress(qint64 received, qint64 maximum);
    void succeeded(const QString& filePath);
    /// message is in the language of the table given to setStrings().
    void failed(const QString& message);
    /// A running download was stopped by cancel().
    void cancelled();

private:
    void startGet();
    void onHeadFinished();
    /// HEAD only sizes the progress bar: when it fails or stays unanswered, GET goes on without it.
    void headFailed(const QString& why);
    void onGetMetaData();
    void checkRate();
    void onGetReadyRead();
    void onGetFinished();
    void fail(const KvellisError& error);
    void releaseTransfer();
    void restartIdleTimer();

    UpdateServiceSettings m_settings;
    const StringTable* m_strings = nullptr;
    QSslConfiguration m_sslConfiguration;
    QString m_firmwareDir;
    FirmwareFile m_file;
    QString m_fileName;
    State m_state = State::Idle;
    qint64 m_maximum = 0;
    qint64 m_received = 0;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<QTimer> m_idleTimer;
    std::unique_ptr<QTimer> m_rateTimer;
    qint64 m_windowStartBytes = 0;
    std::unique_ptr<QSaveFile> m_saveFile;
    QCryptographicHash m_hash{QCryptographicHash::Md5};
    // Declared last: released first, before the manager, file and hash it feeds.
    QNetworkReply* m_reply = nullptr;
};

