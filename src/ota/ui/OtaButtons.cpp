#include "ota/ui/OtaButtons.h"

#include "ota/ui/TfrmFirmwareUpdate.h"
#include "ota/ui/TfrmProcessing.h"

#include "i18n/StringTable.h"
#include "log/DebugOutput.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

OtaButtons::OtaButtons(QWidget* parent, BaseLink& link, const StringTable& strings, UpdateServiceSettings settings,
                       int languageId, QString firmwareDir)
    : QObject(parent), m_parent(parent), m_strings(strings),
      m_update(std::make_unique<FirmwareUpdate>(link, std::move(settings), std::move(firmwareDir), m_strings,
                                                languageId))
{
    // A window of its own over the main window (no task-bar entry of its own).
    m_processing = std::make_unique<TfrmProcessing>(m_strings, m_parent);
    m_processing->hide();

    connect(m_update.get(), &FirmwareUpdate::offerReady, this, &OtaButtons::openOffer);
    connect(m_update.get(), &FirmwareUpdate::transferStarted, this, &OtaButtons::onTransferStarted);
    connect(m_update.get(), &FirmwareUpdate::badgeWriting, this, [this] {
        m_processing->setInfo(m_strings.text(u"strDevUpdatingPrompt"));
    });
    connect(m_update.get(), &FirmwareUpdate::progress, this, [this](int number, int total) {
        if (m_processing->isVisible())
            m_processing->setProgress(number, total);
    });
    connect(m_update.get(), &FirmwareUpdate::finished, this, &OtaButtons::onFinished);
}

OtaButtons::~OtaButtons()
{
    enableWindows();
    if (m_download)
        delete m_download.data();
}

void OtaButtons::btnDevOTAClick()
{
    click(Device::Badge);
}

void OtaButtons::btnPedOTAClick()
{
    click(Device::Base);
}

void OtaButtons::click(Device device)
{
    if (m_update->isRunning()) {
        debugOutput(QStringLiteral("Firmware update button ignored: an update is already running"));
        return;
    }
    if (m_portInTheBox && m_portInTheBox().trimmed().isEmpty()) {
        // Never the port of an earlier choice, never an empty port name.
        showMessage(MessageKind::Error, m_strings.text(u"strNoPortChosen"));
        return;
    }
    m_update->start(device);
}

void OtaButtons::showMessage(MessageKind kind, const QString& text)
{
    auto* box = new QMessageBox(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                                QApplication::applicationDisplayName(), text, QMessageBox::Ok, m_parent);
    box->setObjectName(QStringLiteral("otaMessageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(text);
    box->open();
}

void OtaButtons::openOffer(const UpdateOffer& offer)
{
    // The window shows the update's own download; "Update now" accepts the offer.
    auto* window = new TfrmFirmwareUpdate(m_strings, m_update->downloader(), m_parent);
    m_download = window;
    window->setOffer(offer);
    window->setStartDownload([this] { m_update->acceptOffer(); });
    connect(window, &QDialog::finished, this, [this, window](int result) {
        window->deleteLater(); // its download has stopped or is done: it closed
        // Accepted: the verified file is on its way to the device already.
        if (result != QDialog::Accepted)
            m_update->declineOffer();
    });
    window->open();
}

void OtaButtons::onTransferStarted()
{
    disableWindows();
    m_processing->showMessage(m_strings.text(u"strSendOTAPrompt"));
}

void OtaButtons::onFinished(const FirmwareUpdateResult& result)
{
    // The windows come back before the message is shown.
    enableWindows();
    m_processing->hide();
    // A failed download was said in the download window, where the person left it.
    if (result.end != FirmwareUpdateResult::End::DownloadFailed) {
        const QString text = result.message(m_strings);
        if (!text.isEmpty())
            showMessage(result.kind, text);
    }
    emit updateEnded(result);
}

void OtaButtons::disableWindows()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == m_processing.get() || !w->isVisible() || !w->isEnabled())
            continue;
        w->setEnabled(false);
        m_disabledWindows << QPointer<QWidget>(w);
    }
    // The busy window is a window of the main window's: it stays usable.
    m_processing->setEnabled(true);
}

void OtaButtons::enableWindows()
{
    const QList<QPointer<QWidget>> windows = std::exchange(m_disabledWindows, {});
    for (const QPointer<QWidget>& w : windows)
        if (w)
            w->setEnabled(true);
}
