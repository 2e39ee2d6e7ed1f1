// The design commands of the main window: New, Open, Save, the insert
// commands, colour adjustment, photo capture and Send. Every change goes
// through the editing service, so each is one undo step; dialogs are shown
// with open() and answer by signals, so the window never waits.
#include "app/TfrmMain.h"

#include "app/DesignView.h"
#include "app/LayerListView.h"
#include "app/LayerPropertyPanel.h"
#include "designer/NewLayer.h"
#include "app/TfrmBatch.h"
#include "designer/MailMerge.h"
#include "lists/BatchJob.h"
#include "lists/BatchRecord.h"
#include "app/capture/PhotoLayerValue.h"
#include "app/capture/SystemCameraProvider.h"
#include "app/capture/TfrmCapture.h"
#include "designer/TemplateFile.h"
#include "designer/ui/ColorAdjustDialog.h"
#include "ota/ui/OtaButtons.h"
#include "ota/ui/TfrmFirmwareUpdate.h"
#include "ota/ui/TfrmProcessing.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"
#include "transfer/BadgeImageBuilder.h"
#include "app/BarcodeSendQuestion.h"
#include "transfer/CatalogInks.h"
#include "transfer/ProductCatalog.h"
#include "transfer/ui/TfrmNewTpl.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// Compares only the text after the last dot, without regard to case: "badge.WT" and "a.b.wt" pass,
// while "badge.wt.bak" and a name with no dot fail. The file's contents are never read.
bool isTemplateFile(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("wt"), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- Messages ---------------------------------------------------------------------

QMessageBox* TfrmMain::showMessage(QMessageBox::Icon icon, const QString& text)
{
    // Only Critical and Warning boxes go to the session log. simplified() folds line breaks and
    // runs of spaces into single spaces, so each entry stays on one log line.
    if (icon == QMessageBox::Critical || icon == QMessageBox::Warning)
        m_session.log(QStringLiteral("Error shown: %1").arg(text.simplified()));
    // A carriage return, alone (the port's open error) or before a line feed, is one line break on screen.
    auto* box = new QMessageBox(icon, m_productTitle, QString(text).replace(QRegularExpression(QStringLiteral("\r\n?")), QStringLiteral("\n")),
                                QMessageBox::Ok, this);
    // With WA_DeleteOnClose and open(), the box is window-modal but does not block, and it deletes
    // itself once closed. A caller that wants its answer connects to finished on the returned
    // pointer before going back to the event loop, and must not use that pointer after finished.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}

// Every error passes through userMessage with the window's string table and is shown as Critical,
// so it is also written to the session log.
void TfrmMain::showError(const KvellisError& error)
{
    showMessage(QMessageBox::Critical, userMessage(error, m_strings));
}

// proceed runs at once when no design is open or nothing is unsaved. Otherwise it moves into the
// box's handler. It then runs only after Discard, or after Save once a file has been written.
// Cancel, or a save that fails, drops it, so the waiting New, Open or close never happens.
void TfrmMain::askToSaveThen(std::function<void()> proceed)
{
    if (!m_doc.hasDesign() || !m_doc.isModified()) {
        proceed();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, m_productTitle, m_strings.text(u"strSaveChangesQuestion"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("saveChangesBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* save = box->addButton(m_strings.text(u"btnSaveAsCaption"), QMessageBox::AcceptRole);
    QPushButton* discard = box->addButton(m_strings.text(u"strDiscard"), QMessageBox::DestructiveRole);
    box->addButton(m_strings.text(u"btnCancelCaption"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancelChanges"));
    box->setDefaultButton(save);
    save->setObjectName(QStringLiteral("btnSaveChanges"));
    discard->setObjectName(QStringLiteral("btnDiscardChanges"));
    // save and discard are compared by pointer with clickedButton. Any other answer, Cancel
    // included, matches no branch, so proceed is dropped together with the box.
    connect(box, &QMessageBox::finished, this, [this, box, save, discard, proceed = std::move(proceed)] {
        if (box->clickedButton() == discard) {
            proceed();
        } else if (box->clickedButton() == save && FSending()) {
            // Nothing is saved while a picture is sent: say so and ask again.
            connect(showMessage(QMessageBox::Warning, m_strings.text(u"strSaveWhileSending")), &QMessageBox::finished,
                    this, [this, proceed] { askToSaveThen(proceed); });
        } else if (box->clickedButton() == save) {
            // From here saveThen holds proceed and calls it only after m_doc.save has returned
            // without throwing.
            saveThen(proceed);
        }
    });
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// ---- Title and command states ---------------------------------------------------

void TfrmMain::updateTitle()
{
    // With no design the title is the bare product title. Otherwise it shows the document's file
    // name, or its type name while it has no file, as in "Badge.wt[*] - " followed by the product
    // title. Qt shows [*] as an asterisk only while windowModified is set.
    if (!m_doc.hasDesign()) {
        setWindowTitle(m_productTitle);
        return;
    }
    const QString name = m_doc.fileName().isEmpty() ? m_doc.typeName() : QFileInfo(m_doc.fileName()).fileName();
    setWindowTitle(QStringLiteral("%1[*] - %2").arg(name, m_productTitle));
    setWindowModified(m_doc.isModified());
}

// These buttons follow hasDesign alone. A Send under way or a detached view is checked again
// inside each handler, not here.
void TfrmMain::updateDesignCommands()
{
    const bool design = m_doc.hasDesign();
    for (QPushButton* b : {btnText, btnShape, btnBarcode, btnImg, btnCapture, btnBatch, btnSaveAs, btnSend, btnRemove})
        b->setEnabled(design);
}

// ---- New, Open, Save ----------------------------------------------------------------

void TfrmMain::btnNewClick()
{
    // A closed dialog deletes itself a moment later: only a shown one refuses.
    if (m_newTpl && m_newTpl->isVisible())
        return;
    // The test is repeated because this callback may run much later, after a save question and a
    // file dialog, and another click may have opened the dialog by then.
    askToSaveThen([this] {
        if (m_newTpl && m_newTpl->isVisible())
            return;
        // The catalog is read from configPath each time the dialog is made, so a catalog changed
        // on disk is seen at the next New.
        m_newTpl = new TfrmNewTpl(ProductCatalog(configPath()), m_strings, this);
        // The dialog is captured by value, so the handler reads the dialog that emitted accepted
        // even if m_newTpl points elsewhere by then. An accept with no chosen item makes nothing,
        // and a KvellisError from newDesign is shown instead of leaving the slot.
        connect(m_newTpl, &QDialog::accepted, this, [this, dialog = m_newTpl] {
            const std::optional<ProductItem> item = dialog->chosenItem();
            if (!item)
                return;
            try {
                newDesign({item->name, item->width(), item->height(), item->palette, item->typeVal});
            } catch (const KvellisError& e) {
                showError(e);
            }
        });
        m_newTpl->open();
    });
}

QFileDialog* TfrmMain::templateDialog(bool save)
{
    auto* dialog = new QFileDialog(this, QString(), m_lastFolder,
                                   m_strings.text(u"strTemplateFilter") + QStringLiteral(" (*.wt)"));
    dialog->setObjectName(save ? QStringLiteral("dlgSaveLayers") : QStringLiteral("dlgOpenLayers"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Saved files end in .wt, so they show under the filter.
    dialog->setDefaultSuffix(QStringLiteral("wt"));
    if (save && !m_doc.fileName().isEmpty())
        dialog->selectFile(m_doc.fileName());
    return dialog;
}

void TfrmMain::btnOpenClick()
{
    askToSaveThen([this] {
        QFileDialog* dialog = templateDialog(false);
        // fileSelected fires only for an accepted file, so a cancelled dialog opens nothing and
        // m_lastFolder stays as it was.
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { openTemplateChecked(path); });
        dialog->open();
    });
}

// m_lastFolder moves only after the open succeeds, so a failing path does not change where the
// next dialog starts. A template whose type is not in the catalog still opens, with a warning;
// btnSendClick and btnBatchClick refuse it later through typeKnown.
void TfrmMain::openTemplateChecked(const QString& path)
{
    try {
        openTemplate(path);
    } catch (const KvellisError& e) {
        showError(e);
        return;
    }
    m_lastFolder = QFileInfo(path).absolutePath();
    if (!m_doc.typeKnown())
        showMessage(QMessageBox::Warning, m_strings.format(u"strTypeNotInCatalog", {m_doc.typeName()}));
}

void TfrmMain::btnSaveAsClick()
{
    // Always asks for a file name, even when the design already has a file, and has nothing to run
    // after the save.
    saveThen({});
}

// With no template record it does nothing and says nothing; during a Send it warns instead. A
// design that has never been saved goes through the Save As dialog. The status and the title are
// refreshed even when save threw.
void TfrmMain::saveDesign()
{
    if (FSending() || !m_doc.templateRecord()) {
        if (FSending())
            showMessage(QMessageBox::Warning, m_strings.text(u"strSaveWhileSending"));
        return;
    }
    if (m_doc.fileName().isEmpty()) {
        saveThen({});
        return;
    }
    try {
        m_doc.save(m_doc.fileName());
    } catch (const KvellisError& e) {
        showError(e);
    }
    updateStatus();
    updateTitle();
}

void TfrmMain::openTemplateAsking(const QString& path)
{
    askToSaveThen([this, path] { openTemplateChecked(path); });
}

// During a Send, or with no template record, it returns without a dialog and never calls proceed,
// so whatever waited on the save is dropped.
void TfrmMain::saveThen(std::function<void()> proceed)
{
    if (FSending() || !m_doc.templateRecord())
        return;
    QFileDialog* dialog = templateDialog(true);
    connect(dialog, &QFileDialog::fileSelected, this, [this, proceed = std::move(proceed)](const QString& path) {
        try {
            m_doc.save(path);
        } catch (const KvellisError& e) {
            showError(e);
            return; // nothing saved: whatever waited for the save does not go on
        }
        m_lastFolder = QFileInfo(path).absolutePath();
        updateStatus();
        updateTitle();
        if (proceed)
            proceed();
    });
    dialog->open();
}

// The first close with unsaved changes is ignored while the question is asked. The callback sets
// m_closeConfirmed and calls close() again, and that call passes the first test. Without the flag,
// the design would still be modified after Discard, and the question would come back.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (m_closeConfirmed || !m_doc.hasDesign() || !m_doc.isModified()) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    askToSaveThen([this] {
        m_closeConfirmed = true;
        close();
    });
}

// Only a drag of exactly one local file ending in .wt is accepted. Any other drag is not, so no
// drop is offered.
void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile() && isTemplateFile(urls.first().toLocalFile()))
        event->acceptProposedAction();
}

// The count and the local-file test are repeated, but not the suffix test. The path then goes
// through the save question before anything is opened.
void TfrmMain::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return;
    const QString path = urls.first().toLocalFile();
    event->acceptProposedAction();
    openTemplateAsking(path);
}

// ---- Insert commands --------------------------------------------------------------------

bool TfrmMain::canInsert() const
{
    // Three conditions must all hold: no Send running, a design open, and the layer view attached.
    // Each insert path calls this again at the moment it adds, not only when its dialog opens.
    return !FSending() && m_doc.hasDesign() && ImageEnLayerMView->isAttached();
}

void TfrmMain::btnTextClick()
{
    if (!canInsert())
        return;
    // The lambda captures font by reference, so it may only run while this call is still on the
    // stack.
    const QString font = m_strings.text(u"yaheifont");
    m_doc.addLayer(NewLayer::text(), m_strings.text(u"btnTextCaption"),
                   [this, &font](DesignLayer& t) {
                       NewLayer::textDefaults(t, font);
                       t.text = m_strings.text(u"strDefaultText");
                   },
                   pnlLayerProps->newLayerStyle());
}

void TfrmMain::btnShapeClick()
{
    if (!canInsert())
        return;
    // The number of palette colours of the badge type is captured by value and handed to
    // shapeDefaults.
    const std::size_t colours = m_doc.badgeType().palette.size();
    m_doc.addLayer(NewLayer::shape(), m_strings.text(u"strShape"),
                   [colours](DesignLayer& s) { NewLayer::shapeDefaults(s, colours); }, pnlLayerProps->newLayerStyle());
}

void TfrmMain::btnBarcodeClick()
{
    if (!canInsert())
        return;
    // The symbology is set to QR code before each insert, so a new barcode layer always starts as
    // QR, whatever was used last. If making the picture throws, the error is shown and no layer is
    // added.
    m_barcode.setSymbology(BarcodeSymbology::QrCode);
    QImage picture;
    try {
        picture = m_barcode.picture();
    } catch (const KvellisError& e) {
        showError(e);
        return;
    }
    const QString data = m_barcode.inputText();
    m_doc.addLayer(NewLayer::barcode(picture), m_strings.text(u"strBarcode"),
                   [&data](DesignLayer& b) { NewLayer::barcodeDefaults(b, data); }, pnlLayerProps->newLayerStyle());
}

// The filter lists every format QImageReader can read, such as "*.png *.jpg". It starts in
// m_lastPictureFolder, which is kept apart from the template folder.
void TfrmMain::btnImgClick()
{
    if (!canInsert())
        return;
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    auto* dialog = new QFileDialog(this, QString(), m_lastPictureFolder,
                                   m_strings.text(u"strPictureFilter") + QStringLiteral(" (") + patterns.join(u' ')
                                       + QStringLiteral(")"));
    dialog->setObjectName(QStringLiteral("dlgOpenPicture"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Only a chosen file adds a layer: a cancelled dialog leaves the design as it was.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // The folder is remembered as soon as a file is chosen, even if addPictureLayer then
        // refuses the picture.
        m_lastPictureFolder = QFileInfo(path).absolutePath();
        addPictureLayer(path);
    });
    dialog->open();
}

// canInsert is checked again because a Send may have started while the dialog was open. An empty
// path reads nothing and raises no problem, so the layer is added with a null picture.
void TfrmMain::addPictureLayer(const QString& path)
{
    if (!canInsert())
        return;
    QImage picture;
    QString problem;
    if (!path.isEmpty()) {
        QImageReader reader(path);
        // Zero removes QImageReader's own allocation limit, so large pictures are judged only by
        // the side check.
        reader.setAllocationLimit(0); // the size check below is ours
        const QSize size = reader.size();
        // size() comes from the file header, without decoding. A picture that is even one pixel
        // over kMaxPictureSide on either side is refused before it is decoded. When the header
        // gives no valid size, read() alone decides.
        if (size.isValid() && (size.width() > TemplateFile::kMaxPictureSide || size.height() > TemplateFile::kMaxPictureSide))
            problem = m_strings.format(u"strPictureTooLarge", {QDir::toNativeSeparators(path), QString::number(TemplateFile::kMaxPictureSide)});
        else if (!reader.read(&picture))
            problem = m_strings.format(u"strPictureUnreadable", {QDir::toNativeSeparators(path), reader.errorString()});
    }
    // A file that is not a picture adds nothing: the message says why.
    if (!problem.isEmpty()) {
        showMessage(QMessageBox::Warning, problem);
        return;
    }
    // The design's view size is captured by value, and the picture by reference, which is valid
    // only during this call.
    const QSize design = m_doc.image().viewSize;
    m_doc.addLayer(NewLayer::picture(), m_strings.text(u"btnImgCaption"),
                   [&picture, design](DesignLayer& p) { NewLayer::pictureDefaults(p, picture, design); },
                   pnlLayerProps->newLayerStyle());
}

// Index 0 and below are never adjusted, and only Picture and Photo layers are. The dialog keeps
// the layer's id rather than its index. When accepted, the index is looked up again, so a layer
// moved meanwhile is still the one changed, and one that no longer maps above 0 is left alone. A
// null result changes nothing.
void TfrmMain::btnColorAdjustClick()
{
    const int index = m_doc.currentIndex();
    if ((m_colorAdjust && m_colorAdjust->isVisible()) || FSending() || index <= 0)
        return;
    const DesignLayer& l = m_doc.image().layer(index);
    const LayerRole role = layerRole(l, index);
    if (role != LayerRole::Picture && role != LayerRole::Photo)
        return;
    const LayerId id = m_doc.layerId(index);
    m_colorAdjust = new ColorAdjustDialog(l.picture(), m_strings, this);
    connect(m_colorAdjust, &QDialog::accepted, this, [this, id, dialog = m_colorAdjust] {
        const int at = m_doc.indexOf(id);
        if (at <= 0 || dialog->result().isNull())
            return;
        // The whole layer is copied and written back through setLayer, so only its picture
        // changes, and the step carries the adjust caption.
        DesignLayer after = m_doc.image().layer(at);
        after.setPicture(dialog->result());
        m_doc.setLayer(at, after, m_strings.text(u"btnColorAdjustCaption"));
    });
    m_colorAdjust->open();
}

// ---- Photo capture ------------------------------------------------------------------------

CameraProvider& TfrmMain::cameras()
{
    // The camera provider is made on first use and then kept in m_cameras. The test-camera option
    // and its localised name are set before it is first handed out.
    if (!m_cameras) {
        auto cameras = std::make_unique<SystemCameraProvider>(m_options.testCamera);
        cameras->setTestCameraName(m_strings.text(u"strTestCamera"));
        m_cameras = std::move(cameras);
    }
    return *m_cameras;
}

// kNoLayerId asks for a new photo layer; any other id names the photo layer to replace. Pictures
// arrive later, so the handler checks the Send and the design again. Photos are sized from the
// badge type's width and height, not from the view size used for pictures. An empty result from
// newPhotoLayer or recapturedPhotoLayer changes nothing.
void TfrmMain::openCapture(LayerId recapture)
{
    if (!canInsert() || (m_capture && m_capture->isVisible()))
        return;
    m_capture = new TfrmCapture(cameras(), m_strings, this);
    m_capture->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_capture, &TfrmCapture::pictureCaptured, this, [this, recapture](const QImage& picture) {
        if (FSending() || !m_doc.hasDesign())
            return;
        if (recapture == kNoLayerId) {
            if (const auto layer = newPhotoLayer(picture, QSize(m_doc.badgeType().width, m_doc.badgeType().height)))
                m_doc.addLayer(*layer, m_strings.text(u"btnCaptureCaption"), {}, pnlLayerProps->newLayerStyle());
            return;
        }
        // The layer is looked up again by its id. A layer removed meanwhile, or one now at index
        // 0, gets no new photo.
        const int index = m_doc.indexOf(recapture);
        if (index <= 0)
            return;
        if (const auto layer = recapturedPhotoLayer(m_doc.image().layer(index), picture,
                                                      QSize(m_doc.badgeType().width, m_doc.badgeType().height)))
            m_doc.setLayer(index, *layer, m_strings.text(u"btnCaptureCaption"));
    });
    m_capture->open();
}

void TfrmMain::btnCaptureClick()
{
    openCapture(kNoLayerId);
}

// A double click re-captures a photo layer in place; any other layer, and index 0, are ignored.
void TfrmMain::ImageEnViewDblClick()
{
    const int index = m_doc.currentIndex();
    if (index > 0 && isPhotoLayer(m_doc.image().layer(index), index))
        openCapture(m_doc.layerId(index));
}
