/*
 * A fixed-size, window-modal dialog that shows a firmware offer and runs its download through a
 * FirmwareDownloader, either one it owns or one handed in and shared. setOffer fills the texts and
 * gives the file to the downloader; Update now starts the transfer, the downloader's signals drive
 * the bar, and success accepts the dialog and then reports the path. A failure leaves the dialog
 * open with a status and the button enabled; Later or closing cancels a running transfer.
 */
#include "ota/ui/TfrmFirmwareUpdate.h"

#include "i18n/CaptionTables.h"
#include "i18n/StringTable.h"
#include "log/DebugOutput.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <limits>

TfrmFirmwareUpdate::TfrmFirmwareUpdate(const StringTable& strings, UpdateServiceSettings settings,
                                       QString firmwareDir, QWidget* parent)
    : QDialog(parent), m_strings(strings),
      m_ownDownloader(std::make_unique<FirmwareDownloader>(std::move(settings), std::move(firmwareDir))),
      m_downloader(m_ownDownloader.get())
{
    // Only the owned downloader gets the string table here; a shared downloader is not touched.
    m_downloader->setStrings(&m_strings);
    build();
}

TfrmFirmwareUpdate::TfrmFirmwareUpdate(const StringTable& strings, FirmwareDownloader& downloader, QWidget* parent)
    : QDialog(parent), m_strings(strings), m_downloader(&downloader)
{
    build();
}

void TfrmFirmwareUpdate::build()
{
    setObjectName(QStringLiteral("TfrmFirmwareUpdate"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    setFixedSize(417, 271);

    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(350, 8, 52, 48);
    imgLogo->setScaledContents(true);
    imgLogo->setPixmap(QPixmap(QStringLiteral(":/ota/firmware-logo.png")));

    lblCurrentVersion = new QLabel(this);
    lblCurrentVersion->setObjectName(QStringLiteral("lblCurrentVersion"));
    lblCurrentVersion->setGeometry(9, 15, 335, 18);

    lblLatestVersion = new QLabel(this);
    lblLatestVersion->setObjectName(QStringLiteral("lblLatestVersion"));
    lblLatestVersion->setGeometry(9, 40, 335, 18);

    lblUpdateInfo = new QLabel(this);
    lblUpdateInfo->setObjectName(QStringLiteral("lblUpdateInfo"));
    lblUpdateInfo->setGeometry(13, 71, 389, 89);
    lblUpdateInfo->setWordWrap(true);
    lblUpdateInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    pnlUpdateProgress = new QFrame(this);
    pnlUpdateProgress->setObjectName(QStringLiteral("pnlUpdateProgress"));
    pnlUpdateProgress->setGeometry(9, 166, 395, 51);
    pnlUpdateProgress->setFrameShape(QFrame::NoFrame);

    lblUpdateProgress = new QLabel(pnlUpdateProgress);
    lblUpdateProgress->setObjectName(QStringLiteral("lblUpdateProgress"));
    lblUpdateProgress->setGeometry(5, 8, 385, 18);

    ProgressBar1 = new QProgressBar(pnlUpdateProgress);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(5, 30, 387, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(9, 220, 228, 48);
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette red = lblStatus->palette();
    red.setColor(QPalette::WindowText, QColor(0xB0, 0x1E, 0x1E));
    lblStatus->setPalette(red);

    btnUpdateNow = new QPushButton(this);
    btnUpdateNow->setObjectName(QStringLiteral("btnUpdateNow"));
    btnUpdateNow->setGeometry(243, 236, 75, 25);
    btnUpdateNow->setDefault(true);
    btnUpdateNow->setAutoDefault(true);

    btnLater = new QPushButton(this);
    btnLater->setObjectName(QStringLiteral("btnLater"));
    btnLater->setGeometry(327, 236, 75, 25);
    btnLater->setAutoDefault(false);

    // Captions are found by object name, so the names set above must be in place before this call.
    ApplyCaptions();

    connect(btnUpdateNow, &QPushButton::clicked, this, &TfrmFirmwareUpdate::btnUpdateNowClick);
    connect(btnLater, &QPushButton::clicked, this, &TfrmFirmwareUpdate::reject);
    connect(m_downloader, &FirmwareDownloader::progressMaximum, this, &TfrmFirmwareUpdate::onMaximum);
    connect(m_downloader, &FirmwareDownloader::progress, this, &TfrmFirmwareUpdate::onProgress);
    connect(m_downloader, &FirmwareDownloader::succeeded, this, &TfrmFirmwareUpdate::onSucceeded);
    connect(m_downloader, &FirmwareDownloader::failed, this, &TfrmFirmwareUpdate::onFailed);
}

TfrmFirmwareUpdate::~TfrmFirmwareUpdate()
{
    // The transfer stops before the controls its signals reach go away.
    m_downloader->disconnect(this);
    // With a shared downloader this cancels that shared transfer as well, since it is the same
    // object.
    m_downloader->cancel();
}

void TfrmFirmwareUpdate::ApplyCaptions()
{
    applyCaptionTable(firmwareDownloadCaptionTable(), m_strings, [this](const CaptionRow& row, const QStringList& texts) {
        const QString text = texts.value(0);
        // A control is tried as a button first, then as a label; a row whose name matches neither
        // is skipped, and a row with no text blanks the control.
        if (auto* button = findChild<QAbstractButton*>(row.control)) {
            button->setText(text);
            button->setAccessibleName(text);
        } else if (auto* label = findChild<QLabel*>(row.control)) {
            label->setText(text);
            label->setAccessibleName(text);
        }
    });
    ProgressBar1->setAccessibleName(lblUpdateProgress->text());
    pnlUpdateProgress->setAccessibleName(lblUpdateProgress->text());
    lblStatus->setAccessibleName(QString());
}

void TfrmFirmwareUpdate::setOffer(const UpdateOffer& offer)
{
    setWindowTitle(offer.caption);
    imgLogo->setAccessibleName(offer.caption);
    lblCurrentVersion->setText(offer.currentVersionText);
    lblCurrentVersion->setAccessibleName(offer.currentVersionText);
    lblLatestVersion->setText(offer.latestVersionText);
    lblLatestVersion->setAccessibleName(offer.latestVersionText);
    lblUpdateInfo->setText(offer.description);
    lblUpdateInfo->setAccessibleName(offer.description);
    // The downloader learns the offered file here, so Update now fetches exactly what was offered.
    m_downloader->setFile(offer.file);
}

void TfrmFirmwareUpdate::btnUpdateNowClick()
{
    // A second click during a transfer does nothing; the button stays disabled until a failure
    // enables it again.
    if (m_downloader->isRunning())
        return;
    btnUpdateNow->setEnabled(false);
    showStatus(QString(), QString());
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // These are reset so that onFailed classifies this attempt alone.
    m_headDone = false;
    m_maximum = 0;
    m_received = 0;
    // A verified file already present answers before StartDownload returns, without a request.
    m_starting = true;
    // The start hook, when one was given, takes the place of the direct call to the downloader.
    if (m_startDownload)
        m_startDownload();
    else
        m_downloader->StartDownload();
    m_starting = false;
}

void TfrmFirmwareUpdate::reject()
{
    // Later, Esc and the window's close button all arrive here.
    if (m_downloader->isRunning())
        m_downloader->cancel(); // stops the transfer and removes its partial file
    QDialog::reject();
}

void TfrmFirmwareUpdate::onMaximum(qint64 maximum)
{
    m_headDone = true;
    m_maximum = maximum;
    // QProgressBar takes an int, so a size beyond int's range, such as 5 GB, shows as int's
    // maximum, and a negative size shows as 0.
    const int top = int(std::clamp<qint64>(maximum, 0, std::numeric_limits<int>::max()));
    // An unknown size (0) shows a busy bar rather than one stuck at the start.
    ProgressBar1->setRange(0, top);
    ProgressBar1->setValue(0);
}

void TfrmFirmwareUpdate::onProgress(qint64 received, qint64 maximum)
{
    m_received = received;
    // Without a known size the bar stays busy, but the received count is still kept for onFailed.
    if (maximum > 0)
        ProgressBar1->setValue(int(std::min(received, maximum)));
}

void TfrmFirmwareUpdate::onSucceeded(const QString& path)
{
    showStatus(QString(), QString());
    // A busy bar (range 0..0) is given the range 0..1 so that it can show as full.
    if (ProgressBar1->maximum() == 0)
        ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(ProgressBar1->maximum());
    // The dialog is accepted before firmwareReady is emitted, so anything connected to finished
    // sees the acceptance first.
    accept();
    emit firmwareReady(path);
}

void TfrmFirmwareUpdate::onFailed(const QString& detail)
{
    // For example, with 1000 announced: if the server reports 1200 and all 1200 arrive, or if
    // exactly 1000 arrive, it counts as a failed check; 600 of 1000 stays a plain download
    // failure.
    const qint32 announced = m_downloader->file().size;
    const char16_t* key = u"strFirmwareDownloadFailed";
    if (m_starting) {
        key = u"strFirmwareDownloadFailed"; // the address or the folder: the detail says which
    } else if (!m_headDone) {
        // No size was ever reported, so the service did not answer the download request.
        key = u"strFirmwareServiceUnreachable";
    } else if (m_received == announced || (m_maximum > 0 && m_maximum != announced && m_received == m_maximum)) {
        // Everything the server had arrived, and it is not the file that was announced.
        key = u"strFirmwareCheckFailed";
    }
    // A busy bar would keep moving after the failure, so it gets a plain range back.
    if (ProgressBar1->maximum() == 0)
        ProgressBar1->setRange(0, 100);
    showStatus(m_strings.text(key), detail);
    btnUpdateNow->setEnabled(true);
}

void TfrmFirmwareUpdate::showStatus(const QString& text, const QString& detail)
{
    lblStatus->setText(text);
    // The detail goes only into the tooltip and the accessible description; passing two empty
    // strings clears the status.
    lblStatus->setToolTip(detail);
    lblStatus->setAccessibleName(text);
    lblStatus->setAccessibleDescription(detail);
}
