#include "ota/ui/OtaButtons.h"

#include "ota/FirmwareUpdate.h"
#include "ota/UpdateCheckClient.h"
#include "ota/ui/TfrmFirmwareUpdate.h"
#include "ota/ui/TfrmProcessing.h"

#include "i18n/StringTable.h"
#include "log/DebugOutput.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

OtaButtons::OtaButtons(QWidget* parent, BaseLink& link, const StringTable& strings, UpdateServiceSettings settings,
                       int languageId, QString firmwareDir)
    : QObject(parent), m_parent(parent), m_link(link), m_strings(strings), m_settings(std::move(settings)),
      m_firmwareDir(std::move(firmwareDir))
{
    m_check = std::make_unique<UpdateCheckClient>(m_settings);
    m_check->setStrings(&m_strings);
    m_flow = std::make_unique<FirmwareUpdate>(m_link, *m_check, m_strings, languageId);
    // A window of its own over the main window (no task-bar entry of its own).
    m_processing = std::make_unique<TfrmProcessing>(m_strings, m_parent);
    m_processing->hide();

    connect(m_flow.get(), &FirmwareUpdate::message, this, &OtaButtons::showMessage);
    connect(m_flow.get(), &FirmwareUpdate::offerReady, this, &OtaButtons::openOffer);
    connect(m_flow.get(), &FirmwareUpdate::finished, this, &OtaButtons::onFlowFinished);
    connect(m_flow.get(), &FirmwareUpdate::failed, this, &OtaButtons::onFlowFailed);

    // The link emits on the serial thread too: this object as context brings every
    // effect to the user-interface thread, in order.
    connect(&m_link, &BaseLink::busyLabel, this, [this](const QString& key) {
        m_busyKey = key;
        if (m_processing->isVisible())
            m_processing->setInfo(m_strings.text(key));
    });
    connect(&m_link, &BaseLink::otaStarted, this, &OtaButtons::onOtaStarted);
    connect(&m_link, &BaseLink::otaEnded, this, &OtaButtons::onOtaEnded);
    connect(&m_link, &BaseLink::chunkSent, this, [this](int number, int total) {
        if (m_processing->isVisible())
            m_processing->setProgress(number, total);
    });
    connect(&m_link, &BaseLink::message, this, &OtaButtons::onLinkMessage);
    connect(&m_link, &BaseLink::transferEnded, this,
            [this](TNActionType type, bool, const QString&) { onTransferEnded(type); });
}

OtaButtons::~OtaButtons()
{
    enableWindows();
    if (m_download)
        delete m_download.data(); // stops its download first
}

void OtaButtons::btnDevOTAClick()
{
    click(otaBadge);
}

void OtaButtons::btnPedOTAClick()
{
    click(otaBase);
}

void OtaButtons::click(int ATypeIndex)
{
    if (m_running) {
        debugOutput(QStringLiteral("Firmware update button ignored: an update is already running"));
        return;
    }
    if (m_portInTheBox && m_portInTheBox().trimmed().isEmpty()) {
        // Never the port of an earlier choice, never an empty port name.
        showMessage(LinkMessageKind::Error, m_strings.text(u"strNoPortChosen"));
        return;
    }
    m_running = true;
    if (!m_flow->start(ATypeIndex))
        m_running = false;
}

void OtaButtons::showMessage(LinkMessageKind kind, const QString& text)
{
    auto* box = new QMessageBox(kind == LinkMessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                                QApplication::applicationDisplayName(), text, QMessageBox::Ok, m_parent);
    box->setObjectName(QStringLiteral("otaMessageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(text);
    box->open();
}

void OtaButtons::openOffer(const UpdateOffer& offer)
{
    auto* window = new TfrmFirmwareUpdate(m_strings, m_settings, m_firmwareDir, m_parent);
    m_download = window;
    window->setOffer(offer);
    connect(window, &QDialog::finished, this, [this, window](int result) {
        const QString path = result == QDialog::Accepted ? window->FFilename() : QString();
        window->deleteLater(); // its download has stopped: it closed
        if (path.isEmpty()) {
            m_flow->declineOffer();
            return;
        }
        // The link's answer to the start (also a refusal) belongs to this update.
        m_ownsLinkMessages = true;
        m_flow->acceptOffer(path);
    });
    window->open();
}

void OtaButtons::onFlowFinished(UpdateFlowOutcome outcome)
{
    if (outcome == UpdateFlowOutcome::Started)
        return; // the link's transferEnded ends the update
    endUpdate();
}

void OtaButtons::onFlowFailed(const QString& message)
{
    endUpdate();
    showMessage(LinkMessageKind::Error, message);
}

void OtaButtons::onOtaStarted()
{
    disableWindows();
    m_processing->showMessage(m_strings.text(m_busyKey));
}

void OtaButtons::onOtaEnded()
{
    enableWindows();
    m_processing->hide();
}

void OtaButtons::onLinkMessage(LinkMessageKind kind, const QString& key)
{
    if (m_ownsLinkMessages)
        showMessage(kind, m_strings.text(key));
}

void OtaButtons::onTransferEnded(TNActionType type)
{
    if (type == TNActionType::natImage || !m_ownsLinkMessages)
        return;
    endUpdate();
}

void OtaButtons::endUpdate()
{
    const bool wasRunning = m_running;
    m_running = false;
    m_ownsLinkMessages = false;
    if (wasRunning)
        emit updateEnded();
}

void OtaButtons::disableWindows()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == m_processing.get() || !w->isVisible() || !w->isEnabled())
            continue;
        w->setEnabled(false);
        FWindowList << QPointer<QWidget>(w);
    }
    // The busy window is a window of the main window's: it stays usable.
    m_processing->setEnabled(true);
}

void OtaButtons::enableWindows()
{
    const QList<QPointer<QWidget>> windows = std::exchange(FWindowList, {});
    for (const QPointer<QWidget>& w : windows)
        if (w)
            w->setEnabled(true);
}
