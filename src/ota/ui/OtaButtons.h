#pragma once

#include "ota/FirmwareUpdate.h"
#include "ota/UpdateServiceSettings.h"

#include "link/BaseLink.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class FirmwareUpdate;
class QWidget;
class StringTable;
class TfrmFirmwareUpdate;
class TfrmProcessing;
class UpdateCheckClient;

/// What the "Dev OTA" and "Base OTA" buttons of the main window do: runs the
/// update flow without waiting, shows its messages (message boxes opened, never
/// executed), offers the update in TfrmFirmwareUpdate, and while firmware goes
/// to the base shows the busy window TfrmProcessing with the link's label and
/// progress, every other window disabled, until the link reports the end; then
/// shows the result. A second click while an update runs is ignored; a click
/// while an image is being sent is refused with "waitNFCOffMsg".
///
/// The busy window and the disabling follow every firmware transfer of the
/// link. The link's messages are shown here only while an update started here
/// runs (ownsLinkMessages()); the main window shows the others.
class OtaButtons : public QObject {
    Q_OBJECT
public:
    /// parent: the main window (parent of the message boxes and windows).
    /// languageId: FLanguageID. firmwareDir: where downloads are kept. The link
    /// and the strings must outlive the controller.
    OtaButtons(QWidget* parent, BaseLink& link, const StringTable& strings, UpdateServiceSettings settings,
               int languageId, QString firmwareDir);
    /// Gives back any window it disabled.
    ~OtaButtons() override;

    void btnDevOTAClick();
    void btnPedOTAClick();
    /// Where a click reads the port to use: the text in the window's port box at
    /// that moment, as Send does. Empty: the click only says "choose a port first".
    /// Without a source (tests of the flow alone) the link's port is used as it is.
    void setPortSource(std::function<QString()> portInTheBox) { m_portInTheBox = std::move(portInTheBox); }

    /// From a click until the update ended (no offer, declined, error, or the
    /// transfer's result).
    bool updateRunning() const { return m_running; }
    /// True while the link's messages belong to an update started here.
    bool ownsLinkMessages() const { return m_ownsLinkMessages; }

    TfrmProcessing* processingWindow() const { return m_processing.get(); }
    /// The open download window, or null.
    TfrmFirmwareUpdate* downloadWindow() const { return m_download; }
    FirmwareUpdate& flow() { return *m_flow; }
    UpdateCheckClient& updateCheck() { return *m_check; }

signals:
    /// An update started here has ended, whatever the outcome.
    void updateEnded();

private:
    void click(int ATypeIndex);
    void showMessage(LinkMessageKind kind, const QString& text);
    void openOffer(const UpdateOffer& offer);
    void onFlowFinished(UpdateFlowOutcome outcome);
    void onFlowFailed(const QString& message);
    void onOtaStarted();
    void onOtaEnded();
    void onLinkMessage(LinkMessageKind kind, const QString& key);
    void onTransferEnded(TNActionType type);
    void disableWindows();
    void enableWindows();
    void endUpdate();

    QPointer<QWidget> m_parent;
    BaseLink& m_link;
    const StringTable& m_strings;
    UpdateServiceSettings m_settings;
    QString m_firmwareDir;
    std::unique_ptr<UpdateCheckClient> m_check;
    std::unique_ptr<FirmwareUpdate> m_flow;
    std::unique_ptr<TfrmProcessing> m_processing;
    QPointer<TfrmFirmwareUpdate> m_download;
    QList<QPointer<QWidget>> FWindowList;
    std::function<QString()> m_portInTheBox;
    QString m_busyKey = QStringLiteral("strSendOTAPrompt");
    bool m_running = false;
    bool m_ownsLinkMessages = false;
};
