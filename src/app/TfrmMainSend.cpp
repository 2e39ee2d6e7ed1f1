// The window's Send, its badges for a list and its badge preview: the design
// made ready for the badge, the Send operation and its questions, the batch
// window, and the picture the badge will show.
#include "app/TfrmMain.h"

#include "app/BarcodeSendQuestion.h"
#include "app/LayerListView.h"
#include "app/AppSettings.h"
#include "app/TfrmBatch.h"
#include "designer/MailMerge.h"
#include "i18n/StringTable.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"
#include "ota/ui/OtaButtons.h"
#include "ota/ui/TfrmFirmwareUpdate.h"
#include "ota/ui/TfrmProcessing.h"
#include "transfer/BadgeImageBuilder.h"
#include "lists/BatchJob.h"
#include "lists/ListReader.h"
#include "lists/ListSetup.h"
#include "transfer/ProductCatalog.h"
#include "lists/BatchRecord.h"
#include "transfer/CatalogInks.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

// ---- Send ---------------------------------------------------------------------------------------

void TfrmMain::btnSendClick()
{
    // The checks run in order: a design is open, its type is known, and no Send is running. A
    // design with list fields is then asked about, with Cancel as the default button, so Enter
    // never sends the placeholders.
    if (!m_doc.hasDesign())
        return;
    if (!m_doc.typeKnown()) {
        showMessage(QMessageBox::Critical, m_strings.format(u"strSendUnknownType", {m_doc.typeName()}));
        return;
    }
    if (m_session.send().isRunning())
        return; // the Send of the last click is still under way
    if (!designHasListFields(m_doc.image())) {
        sendDesign();
        return;
    }
    // Sent as it is, the badge would show the placeholders.
    if (m_sendQuestion && m_sendQuestion->isVisible())
        return;
    // The question is kept in m_sendQuestion so that a second click while it is shown does
    // nothing.
    m_sendQuestion = new QMessageBox(QMessageBox::Question, m_productTitle, m_strings.text(u"strSendListFieldsQuestion"),
                                     QMessageBox::NoButton, this);
    m_sendQuestion->setObjectName(QStringLiteral("sendListFieldsBox"));
    m_sendQuestion->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* anyway = m_sendQuestion->addButton(m_strings.text(u"strSendAnyway"), QMessageBox::AcceptRole);
    anyway->setObjectName(QStringLiteral("btnSendAnyway"));
    QPushButton* cancel = m_sendQuestion->addButton(m_strings.text(u"btnCancelCaption"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelSend"));
    m_sendQuestion->setDefaultButton(cancel);
    // The design and the running Send are checked again, because either can change while the box
    // is open. Any answer other than Send anyway sends nothing.
    connect(m_sendQuestion, &QMessageBox::finished, this, [this, box = m_sendQuestion, anyway] {
        if (box->clickedButton() == anyway && m_doc.hasDesign() && !m_session.send().isRunning())
            sendDesign();
    });
    m_sendQuestion->setWindowModality(Qt::WindowModal);
    m_sendQuestion->open();
}

void TfrmMain::sendDesign()
{
    // An empty port name stops here with a Critical message, and no Send is started.
    if (chosenPort().isEmpty()) {
        showMessage(QMessageBox::Critical, m_strings.text(u"strNoPortChosen"));
        return;
    }
    if (m_session.send().isRunning())
        return;
    try {
        // The base is asked first: without one there is nothing to ask about.
        // The buffer is built from the design as it is once the questions are
        // answered, and the design stays so until the Send ends.
        m_session.send().start([this] { return badgeBuilder().buildImageBuffer(); }, m_doc.badgeType().typeVal,
                               [this] { askAboutBarcodes(); });
    } catch (const KvellisError& e) {
        // Only a KvellisError thrown while start runs is shown here.
        showError(e);
    }
}

// If the check throws, proceed(false) is called before the error is shown, so the Send is told to
// stop. Otherwise the person's answer goes back through the two callbacks, true to go on and false
// to stop.
void TfrmMain::askAboutBarcodes()
{
    std::vector<BarcodeWarning> warnings;
    try {
        warnings = BarcodeCheck::run(badgeBuilder());
    } catch (const KvellisError& e) {
        m_session.send().proceed(false);
        showError(e);
        return;
    }
    m_barcodeQuestion = confirmBarcodesBeforeSend(this, m_productTitle, warnings, m_strings,
                                                  [this] { m_session.send().proceed(true); },
                                                  [this] { m_session.send().proceed(false); });
}

// The design is unfrozen and the progress bar hidden before any message, so the window is usable
// while a message shows. Error shows its error when there is one. Sent, NoBase, Refused and Failed
// show the text for key: Critical when kind is Error, otherwise Information, and nothing when key
// is empty. AlreadySending and Cancelled stay silent.
void TfrmMain::onSendFinished(const SendImageResult& result)
{
    using End = SendImageResult::End;
    m_doc.setFrozen(false);
    m_sendProgress->setVisible(false);
    updateStatus();
    switch (result.end) {
    case End::Error:
        if (result.error)
            showError(*result.error);
        break;
    case End::Sent:
    case End::NoBase:
    case End::Refused:
    case End::Failed:
        if (!result.key.isEmpty())
            showMessage(result.kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                        m_strings.text(result.key));
        break;
    case End::AlreadySending:
    case End::Cancelled:
        break;
    }
}

// A new builder is made on each call from the current image, badge type and inks, and returned by
// value.
BadgeImageBuilder TfrmMain::badgeBuilder() const
{
    return BadgeImageBuilder(m_doc.image(), m_doc.badgeType(), inks());
}

// m_inks is a cache assigned inside a const method. It is read again from the catalog only when
// the type name or the palette differs from the cached pair, for example after a template of
// another type is opened.
const BadgePalette& TfrmMain::inks() const
{
    if (!m_inks || m_inks->type != m_doc.typeName() || m_inks->palette != m_doc.badgeType().palette)
        m_inks = TypeInks{m_doc.typeName(), m_doc.badgeType().palette, catalogInks(configPath(), m_doc.typeName(), m_doc.badgeType().palette)};
    return m_inks->inks;
}

// The maximum is at least 1, so a total of 0 shows an empty bar and the start text. Chunk 3 of 10,
// for example, fills the bar to 3/10 and formats strSendingChunk with 3 and 10.
void TfrmMain::showSendProgress(int number, int total)
{
    m_sendProgress->setVisible(true);
    m_sendProgress->setMaximum(std::max(1, total));
    m_sendProgress->setValue(number);
    lblStatusPort->setText(total > 0 ? m_strings.format(u"strSendingChunk", {QString::number(number), QString::number(total)})
                                     : m_strings.text(u"strSendingStart"));
}

void TfrmMain::onBadgeReported(BadgeReport report)
{
    // Each badge report is shown as a Critical message through the key badgeReportKey gives for
    // it.
    showMessage(QMessageBox::Critical, m_strings.text(badgeReportKey(report)));
}

// ---- Badges for a list --------------------------------------------------------------------------

void TfrmMain::btnBatchClick()
{
    // The insert conditions apply, and only one batch window may be shown at a time. A type not in
    // the catalog is refused before a list is chosen.
    if (!canInsert() || (m_batch && m_batch->isVisible()))
        return;
    if (!m_doc.typeKnown()) {
        showMessage(QMessageBox::Critical, m_strings.format(u"strSendUnknownType", {m_doc.typeName()}));
        return;
    }
    auto* dialog = new QFileDialog(this, QString(), m_lastFolder,
                                   m_strings.text(u"strDataFilter") + QStringLiteral(" (*.csv *.txt *.xlsx *.ods)"));
    dialog->setObjectName(QStringLiteral("dlgOpenList"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &TfrmMain::openBatch);
    dialog->open();
}

// The guards are checked again, since the file dialog was open meanwhile. The template loader
// captures the config path by value, so it can still run after this call. The first sheet's table
// is read at once; sheets().value(0) gives an empty name when there are no sheets.
void TfrmMain::openBatch(const QString& dataPath)
{
    if (!canInsert() || (m_batch && m_batch->isVisible()))
        return;
    const QString config = configPath();
    auto source = std::make_unique<ListSource>(
        m_doc.image(),
        BatchJob::Badge{m_doc.badgeType(), inks()},
        m_doc.fileName(), dataPath, [config](const QString& path) { return ListSetupJob::loadTemplate(ProductCatalog(config), path); });
    // A list that cannot be read at all is refused here; one whose fields or
    // templates need choosing opens, and the window offers the choices.
    try {
        (void)source->table(source->sheets().value(0));
    } catch (const KvellisError& e) {
        showError(e);
        return;
    }
    // The callback answers whether a port is chosen at the moment the batch window asks, not now.
    m_batch = new TfrmBatch(nullptr, m_session.link(), m_strings, [this] { return !chosenPort().isEmpty(); }, this);
    m_batch->setAttribute(Qt::WA_DeleteOnClose);
    m_batch->setTemplateName(QFileInfo(m_doc.fileName()).fileName());
    m_batch->setEventFiles(configPath(), dataFolder());
    // The list setup saved for this template and list pair is handed to the window along with the
    // source.
    m_batch->setListSource(std::move(source), AppSettings::listSetup(m_doc.fileName(), dataPath));
    // The window's badge preview shows the row at hand; the template's own comes back after.
    connect(m_batch, &TfrmBatch::rowShown, this, [this](int, const QImage& preview) { showPreviewImage(preview); });
    // When the batch window finishes, schedulePreview brings back the design's own preview in
    // place of the last row shown.
    connect(m_batch, &QDialog::finished, this, &TfrmMain::schedulePreview);
    m_batch->open();
}

// ---- Badge preview ------------------------------------------------------------------------------------

void TfrmMain::schedulePreview()
{
    // Each call restarts m_previewTimer, so a burst of calls leads to one timer run. Nothing is
    // scheduled while a geometry edit is active.
    if (m_doc.hasDesign() && !m_doc.geometryEditActive())
        m_previewTimer.start();
}

// An unknown type, or a builder that throws, leaves preview null, so "unavailable" text is shown.
// The error goes only to debug output, never to a message box.
void TfrmMain::refreshPreview()
{
    if (!m_doc.hasDesign())
        return;
    QImage preview;
    if (m_doc.typeKnown()) {
        try {
            preview = badgeBuilder().previewImage();
        } catch (const KvellisError& e) {
            debugOutput(e.message());
        }
    }
    showPreviewImage(preview);
}

void TfrmMain::showPreviewImage(const QImage& preview)
{
    m_preview = preview;
    if (preview.isNull()) {
        lblBadgePreview->setPixmap({});
        lblBadgePreview->setText(m_strings.text(u"strPreviewUnavailable"));
        return;
    }
    // room is at least 1x1, so scaled() is never given an empty size. Previews are only shrunk,
    // never enlarged. A 296x128 preview in a 200x150 label becomes 200x86 (128*200/296), while a
    // 100x50 preview is shown as it is.
    const QSize room = lblBadgePreview->contentsRect().size().expandedTo(QSize(1, 1));
    lblBadgePreview->setPixmap(QPixmap::fromImage(
        preview.size().width() > room.width() || preview.size().height() > room.height()
            ? preview.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : preview));
}
