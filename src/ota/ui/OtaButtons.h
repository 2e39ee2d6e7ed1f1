#pragma once

#include "ota/FirmwareUpdate.h"
#include "ota/UpdateServiceSettings.h"

#include "link/Device.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class BaseLink;
class QWidget;
class StringTable;
class TfrmFirmwareUpdate;
class TfrmProcessing;

/// What the "Dev OTA" and "Base OTA" buttons of the main window do: runs the
/// firmware update without waiting, offers it in TfrmFirmwareUpdate (which
/// shows the update's download), and while the firmware goes out shows the
/// busy window TfrmProcessing with the transfer's label and progress, every
/// other window disabled; then shows the update's result (message boxes opened,
/// never executed). A second click while an update runs is ignored; a click
/// while an image is being sent ends with "waitNFCOffMsg".
class OtaButtons : public QObject {
    Q_OBJECT
public:
    /// parent: the main window (parent of the message boxes and windows).
    /// languageId: the user-interface locale id. firmwareDir: where downloads
    /// are kept. The link and the strings must outlive the controller.
    OtaButtons(QWidget* parent, BaseLink& link, const StringTable& strings, UpdateServiceSettings settings,
               int languageId, QString firmwareDir);
    /// Gives back any window it disabled.
    ~OtaButtons() override;

    void btnDevOTAClick();
    void btnPedOTAClick();
    /// Where a click reads the port to use: the text in the window's port box at
    /// that moment, as Send does. Empty: the click only says "choose a port first".
    /// Without a source (tests of the buttons alone) the link's port is used as it is.
    void setPortSource(std::function<QString()> portInTheBox) { m_portInTheBox = std::move(portInTheBox); }

    /// From a click until the update ended.
    bool updateRunning() const { return m_update->isRunning(); }

    TfrmProcessing* processingWindow() const { return m_processing.get(); }
    /// The open download window, or null.
    TfrmFirmwareUpdate* downloadWindow() const { return m_download; }
    FirmwareUpdate& update() { return *m_update; }

signals:
    /// An update started here has ended, after its message was shown.
    void updateEnded(const FirmwareUpdateResult& result);

private:
    void click(Device device);
    void showMessage(MessageKind kind, const QString& text);
    void openOffer(const UpdateOffer& offer);
    void onTransferStarted();
    void onFinished(const FirmwareUpdateResult& result);
    void disableWindows();
    void enableWindows();

    QPointer<QWidget> m_parent;
    const StringTable& m_strings;
    std::unique_ptr<FirmwareUpdate> m_update;
    std::unique_ptr<TfrmProcessing> m_processing;
    QPointer<TfrmFirmwareUpdate> m_download;
    QList<QPointer<QWidget>> m_disabledWindows;
    std::function<QString()> m_portInTheBox;
};
