#pragma once

#include "ota/FirmwareDownloader.h"
#include "ota/FirmwareUpdate.h"
#include "ota/UpdateServiceSettings.h"

#include <QDialog>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class StringTable;

/// The window that offers a firmware update, downloads the file into the
/// firmware folder with the download's progress, and verifies it by size and
/// MD5. Show it with open(); it closes with Accepted only when a verified file
/// stands under FFilename() (firmwareReady() tells the path), with Rejected when
/// the person leaves with "Later" or the close box. A failed download says so
/// in the window and "Update now" tries again. Leaving while a download runs
/// stops the download first.
class TfrmFirmwareUpdate : public QDialog {
    Q_OBJECT
public:
    /// A window with a download of its own. firmwareDir: the folder the file
    /// is stored in ("Firmware" beside the program).
    TfrmFirmwareUpdate(const StringTable& strings, UpdateServiceSettings settings, QString firmwareDir,
                       QWidget* parent = nullptr);
    /// A window that shows a download owned elsewhere (the firmware update's),
    /// which must outlive the window.
    TfrmFirmwareUpdate(const StringTable& strings, FirmwareDownloader& downloader, QWidget* parent = nullptr);
    ~TfrmFirmwareUpdate() override;

    /// What "Update now" does to start the download (by default: start the
    /// downloader); the firmware update hands in its acceptOffer().
    void setStartDownload(std::function<void()> start) { m_startDownload = std::move(start); }

    /// Caption, version labels, description and the file to fetch.
    void setOffer(const UpdateOffer& offer);
    const FirmwareFile& file() const { return m_downloader->file(); }
    /// Full path of the local firmware file once "Update now" was pressed.
    QString FFilename() const { return m_downloader->FFilename(); }
    FirmwareDownloader& downloader() { return *m_downloader; }

    void btnUpdateNowClick();
    /// Stops a running download before the window closes with Rejected.
    void reject() override;

    QLabel* imgLogo = nullptr;
    QLabel* lblCurrentVersion = nullptr;
    QLabel* lblLatestVersion = nullptr;
    QLabel* lblUpdateInfo = nullptr;
    QFrame* pnlUpdateProgress = nullptr;
    QLabel* lblUpdateProgress = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnUpdateNow = nullptr;
    QPushButton* btnLater = nullptr;
    /// What went wrong with the last attempt; empty otherwise.
    QLabel* lblStatus = nullptr;

signals:
    /// The window closed with Accepted: the verified file's path.
    void firmwareReady(const QString& path);

private:
    void build();
    void ApplyCaptions();
    void onMaximum(qint64 maximum);
    void onProgress(qint64 received, qint64 maximum);
    void onSucceeded(const QString& path);
    void onFailed(const QString& detail);
    void showStatus(const QString& text, const QString& detail);

    const StringTable& m_strings;
    std::unique_ptr<FirmwareDownloader> m_ownDownloader; // when the window has a download of its own
    FirmwareDownloader* m_downloader = nullptr;
    std::function<void()> m_startDownload;
    bool m_starting = false;   // inside StartDownload: a failure now is the file name or the folder
    bool m_headDone = false;   // the server told the file's size: it was reached
    qint64 m_maximum = 0;
    qint64 m_received = 0;
};
