/*
 * Shows the barcode warning question before a send. With no warnings it calls send at once and
 * shows nothing. Otherwise it builds a self-deleting, window-modal box listing the translated
 * warnings, with Send anyway and Cancel, and picks the callback when the box finishes. open()
 * returns at once, so the caller carries on while the box is shown.
 */
#include "app/BarcodeSendQuestion.h"

#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"

#include <QPushButton>

QMessageBox* confirmBarcodesBeforeSend(QWidget* parent, const QString& title, const std::vector<BarcodeWarning>& warnings,
                                       const StringTable& strings, std::function<void()> send,
                                       std::function<void()> cancelled)
{
    // send runs before this returns, and the caller gets nullptr.
    if (warnings.empty()) {
        send();
        return nullptr;
    }
    QStringList lines;
    for (const BarcodeWarning& w : warnings)
        lines << userMessage(w.text, strings);
    auto* box = new QMessageBox(QMessageBox::Warning, title, lines.join(QStringLiteral("\n\n")), QMessageBox::NoButton, parent);
    box->setInformativeText(strings.text(u"strBarcodeSendQuestion"));
    box->setObjectName(QStringLiteral("barcodeSendBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* sendAnyway = box->addButton(strings.text(u"strSendAnyway"), QMessageBox::AcceptRole);
    sendAnyway->setObjectName(QStringLiteral("btnSendAnyway"));
    sendAnyway->setAccessibleName(sendAnyway->text());
    QPushButton* cancel = box->addButton(strings.text(u"btnCancelCaption"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelSend"));
    cancel->setAccessibleName(cancel->text());
    // Cancel is the safe answer to a question about a code that may not scan.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // finished fires on any close, Escape or the title bar included; only a click on Send anyway
    // sends. The callbacks are moved into the lambda, which lives as long as the box.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, sendAnyway, send = std::move(send), cancelled = std::move(cancelled)] {
        if (box->clickedButton() == sendAnyway)
            send();
        else if (cancelled)
            cancelled();
    });
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}
