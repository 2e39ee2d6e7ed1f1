/*
 * Builds the capture dialog as two stacked pages, live video with the camera box and a still
 * picture with the crop view, and drives one camera device at a time through the provider.
 * Choosing a camera, the first show and a change in the provider's cameras all lead to
 * VideoPreview(), which releases the current device before opening the one the box names. A
 * failure, at open or later through failed(), ends in a single message box. F5 or Catch copies the
 * latest frame onto the still page, and a double-click in a box or Use photo crops it and accepts.
 * Every way of closing passes through done(), which releases the camera.
 */
#include "app/capture/TfrmCapture.h"

#include "app/capture/CaptureImageView.h"
#include "app/capture/PhotoLayerValue.h"
#include "i18n/CaptionTables.h"
#include "i18n/StringTable.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Height of both bottom bars, the live page's toolbar and the still page's hint, so the two pages
// line up.
constexpr int kBarHeight = 41;

} // namespace

TfrmCapture::TfrmCapture(CameraProvider& cameras, const StringTable& strings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_cameras(cameras), m_strings(strings)
{
    // Object names set here let applyCaptions() find controls through findChild by the names its
    // caption table holds.
    setObjectName(QStringLiteral("TfrmCapture"));
    // Its usual size, smaller where the screen is (1024 × 600 with a title bar).
    QSize size(960, 581);
    // The null check keeps the usual size when no screen is known. Each side is capped on its own:
    // an available area of 1024 × 552 bounds at 1008 × 504, so the window becomes 960 × 504.
    if (const QScreen* s = screen())
        size = size.boundedTo(s->availableGeometry().size() - QSize(16, 48));
    // Fixed, together with the fixed-size hint in the window flags, so the dialog cannot be
    // resized.
    setFixedSize(size);

    // Switching pages only changes which one is current, so the camera keeps running while the
    // still page is shown.
    pgcCapture = new QStackedWidget(this);
    pgcCapture->setObjectName(QStringLiteral("pgcCapture"));
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(pgcCapture);

    // Page 1: live video above the camera box and the Catch button.
    tsVideoWindow = new QWidget;
    tsVideoWindow->setObjectName(QStringLiteral("tsVideoWindow"));
    // pnlVideoWindow is the parent handed to the provider in VideoPreview(), which adds the
    // device's preview widget to it.
    pnlVideoWindow = new QWidget(tsVideoWindow);
    pnlVideoWindow->setObjectName(QStringLiteral("pnlVideoWindow"));
    // VideoPreview() reaches this layout through pnlVideoWindow->layout(), so it must exist before
    // any camera opens.
    auto* videoLayout = new QVBoxLayout(pnlVideoWindow);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    pnlToolbar = new QWidget(tsVideoWindow);
    pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
    pnlToolbar->setFixedHeight(kBarHeight);
    cbbCamera = new QComboBox(pnlToolbar);
    cbbCamera->setObjectName(QStringLiteral("cbbCamera"));
    cbbCamera->setMinimumWidth(185);
    btnCapture = new QPushButton(pnlToolbar);
    btnCapture->setObjectName(QStringLiteral("btnCapture"));
    btnCapture->setMinimumWidth(97);
    // Not auto-default, so Enter on a focused button does not trigger it as the dialog's default;
    // the same holds for every button here.
    btnCapture->setAutoDefault(false);
    auto* toolbarLayout = new QHBoxLayout(pnlToolbar);
    toolbarLayout->setContentsMargins(9, 0, 9, 0);
    toolbarLayout->setSpacing(17);
    toolbarLayout->addWidget(cbbCamera);
    toolbarLayout->addWidget(btnCapture);
    toolbarLayout->addStretch();
    btnCancelVideo = new QPushButton(pnlToolbar);
    btnCancelVideo->setObjectName(QStringLiteral("btnCancelVideo"));
    btnCancelVideo->setAutoDefault(false);
    toolbarLayout->addWidget(btnCancelVideo);
    auto* page1 = new QVBoxLayout(tsVideoWindow);
    page1->setContentsMargins(0, 0, 0, 0);
    page1->setSpacing(0);
    page1->addWidget(pnlVideoWindow, 1);
    page1->addWidget(pnlToolbar);
    pgcCapture->addWidget(tsVideoWindow);

    // Page 2: the still picture above the hint.
    tsPreview = new QWidget;
    tsPreview->setObjectName(QStringLiteral("tsPreview"));
    pnlPreview = new QWidget(tsPreview);
    pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
    ievPreview = new CaptureImageView(pnlPreview);
    ievPreview->setObjectName(QStringLiteral("ievPreview"));
    // Gives the view the photo layer's proportions, the same size usePhoto() fits its centred cut
    // to.
    ievPreview->setAspect(kPhotoLayerSize);
    auto* previewLayout = new QVBoxLayout(pnlPreview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(ievPreview);
    pnlHint = new QLabel(tsPreview);
    pnlHint->setObjectName(QStringLiteral("pnlHint"));
    pnlHint->setFixedHeight(kBarHeight);
    pnlHint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnlHint->setIndent(9);
    // Retake goes back to the live video; Cancel (as Escape) closes without a photo.
    btnRetake = new QPushButton(tsPreview);
    btnRetake->setObjectName(QStringLiteral("btnRetake"));
    btnRetake->setAutoDefault(false);
    btnUsePhoto = new QPushButton(tsPreview);
    btnUsePhoto->setObjectName(QStringLiteral("btnUsePhoto"));
    btnUsePhoto->setAutoDefault(false);
    btnCancelStill = new QPushButton(tsPreview);
    btnCancelStill->setObjectName(QStringLiteral("btnCancelStill"));
    btnCancelStill->setAutoDefault(false);
    auto* hintBar = new QHBoxLayout;
    hintBar->setContentsMargins(0, 0, 9, 0);
    hintBar->addWidget(pnlHint, 1);
    hintBar->addWidget(btnUsePhoto);
    hintBar->addWidget(btnRetake);
    hintBar->addWidget(btnCancelStill);
    auto* page2 = new QVBoxLayout(tsPreview);
    page2->setContentsMargins(0, 0, 0, 0);
    page2->setSpacing(0);
    page2->addWidget(pnlPreview, 1);
    page2->addLayout(hintBar);
    pgcCapture->addWidget(tsPreview);
    // The live page comes first; the camera itself is opened only on the first show.
    pgcCapture->setCurrentWidget(tsVideoWindow);

    // F5 works on either page.
    actCapture = new QAction(this);
    actCapture->setObjectName(QStringLiteral("actCapture"));
    actCapture->setShortcut(QKeySequence(Qt::Key_F5));
    // Window context, so F5 fires whichever page and control has focus.
    actCapture->setShortcutContext(Qt::WindowShortcut);
    addAction(actCapture);
    connect(actCapture, &QAction::triggered, this, &TfrmCapture::actCaptureExecute);
    // The button goes through the action, so F5 and Catch run the same slot.
    connect(btnCapture, &QPushButton::clicked, actCapture, &QAction::trigger);
    // Opens the newly chosen camera; the program's own index changes are made under a
    // QSignalBlocker so they do not trigger this.
    connect(cbbCamera, &QComboBox::currentIndexChanged, this, &TfrmCapture::cbbCameraChange);
    connect(ievPreview, &CaptureImageView::doubleClicked, this, &TfrmCapture::ievPreviewDblClick);
    connect(btnUsePhoto, &QPushButton::clicked, this, &TfrmCapture::usePhoto);
    // Retake only switches back: the camera stayed open, so live video resumes without reopening.
    connect(btnRetake, &QPushButton::clicked, this, [this] { pgcCapture->setCurrentWidget(tsVideoWindow); });
    connect(btnCancelStill, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCancelVideo, &QPushButton::clicked, this, &QDialog::reject);
    // A change in the provider's cameras refills the box and keeps or replaces the chosen camera.
    connect(&m_cameras, &CameraProvider::camerasChanged, this, &TfrmCapture::camerasChanged);

    // Captions come before the camera list, which sets the placeholder from the string table; no
    // camera opens until showEvent().
    applyCaptions();
    EnumAllUSBCamera();
}

TfrmCapture::~TfrmCapture()
{
    // Covers a window deleted without being closed, where done() never ran; a second release does
    // nothing because releaseCamera() returns on an empty pointer.
    releaseCamera();
}

void TfrmCapture::applyCaptions()
{
    // For each row of the capture window's caption table, the first text goes to the window title
    // or to the child whose object name the row holds; a row naming no child is skipped.
    applyCaptionTable(captureWindowCaptionTable(), m_strings, [this](const CaptionRow& row, const QStringList& texts) {
        const QString text = texts.value(0);
        if (row.kind == CaptionControlKind::Window) {
            setWindowTitle(text);
            setAccessibleName(text);
            return;
        }
        auto* control = findChild<QWidget*>(row.control);
        if (!control)
            return;
        // Only labels and push buttons take the text; any other control gets only the accessible
        // name.
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(text);
        else if (auto* button = qobject_cast<QPushButton*>(control))
            button->setText(text);
        control->setAccessibleName(text);
    });
    // The hint also says how the box is taken; the buttons of the two pages.
    pnlHint->setText(pnlHint->text() + m_strings.text(u"strCaptureHintDoubleClick"));
    pnlHint->setAccessibleName(pnlHint->text());
    btnRetake->setText(m_strings.text(u"strRetake"));
    btnUsePhoto->setText(m_strings.text(u"strUsePhoto"));
    for (QPushButton* cancel : {btnCancelStill, btnCancelVideo})
        cancel->setText(m_strings.text(u"btnCancelCaption"));
    // Accessible names copy the texts just set, so they must follow the setText calls.
    for (QPushButton* b : {btnUsePhoto, btnRetake, btnCancelStill, btnCancelVideo})
        b->setAccessibleName(b->text());
    // The controls without a caption are named by what they hold.
    cbbCamera->setAccessibleName(m_strings.text(u"cbbCameraName"));
    pnlVideoWindow->setAccessibleName(m_strings.text(u"pnlVideoWindowName"));
    tsVideoWindow->setAccessibleName(pnlVideoWindow->accessibleName());
    ievPreview->setAccessibleName(m_strings.text(u"ievPreviewName"));
    tsPreview->setAccessibleName(ievPreview->accessibleName());
    pnlPreview->setAccessibleName(ievPreview->accessibleName());
    pnlToolbar->setAccessibleName(m_strings.text(u"cbbCameraName"));
    // Uses the window title the table pass set, so this must stay after it.
    pgcCapture->setAccessibleName(windowTitle());
}

void TfrmCapture::EnumAllUSBCamera()
{
    // Blocked so clearing and refilling emit no currentIndexChanged that would open a camera
    // halfway through.
    const QSignalBlocker blocker(cbbCamera);
    cbbCamera->clear();
    // The item data holds the id that VideoPreview() opens and camerasChanged() searches for.
    for (const CameraInfo& camera : m_cameras.cameras())
        cbbCamera->addItem(camera.name, camera.id);
    // The box is a list to choose from, so without cameras it only says so.
    cbbCamera->setPlaceholderText(m_strings.text(u"msgnocameradetected"));
    // Leaves nothing selected; showEvent() and camerasChanged() pick the camera afterwards.
    cbbCamera->setCurrentIndex(-1);
}

void TfrmCapture::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent also runs when a hidden window is shown again; only the first show chooses and
    // opens a camera.
    if (m_shown)
        return;
    m_shown = true;
    // With no camera there is only the placeholder and no message; a camera plugged in later is
    // taken by camerasChanged().
    if (cbbCamera->count() == 0)
        return;
    {
        const QSignalBlocker blocker(cbbCamera);
        // The last camera is chosen, index 2 of three; blocked so the open happens once, below,
        // where its failure is reported.
        cbbCamera->setCurrentIndex(cbbCamera->count() - 1);
    }
    if (!VideoPreview())
        showOpenCameraFail();
}

void TfrmCapture::cbbCameraChange(int)
{
    // The index is unused; VideoPreview() reads the box's current data itself.
    if (!VideoPreview())
        showOpenCameraFail();
}

bool TfrmCapture::VideoPreview()
{
    // The old device goes before the new one opens, and any failure below leaves no camera open.
    releaseCamera();
    // Recorded even when opening fails, so camerasChanged() can keep this choice when the list is
    // refilled.
    m_selectedId = cbbCamera->currentData().toString();
    if (m_selectedId.isEmpty())
        return false;
    // A null result means the provider could not open this id.
    m_camera = m_cameras.open(m_selectedId, pnlVideoWindow);
    if (!m_camera)
        return false;
    pnlVideoWindow->layout()->addWidget(m_camera->preview());
    m_camera->preview()->setAccessibleName(pnlVideoWindow->accessibleName());
    m_camera->preview()->show();
    // Connected before start() so a failure reported while starting still reaches cameraFailed().
    connect(m_camera.get(), &CameraDevice::failed, this, &TfrmCapture::cameraFailed);
    m_camera->start();
    return true;
}

void TfrmCapture::cameraFailed(const QString& detail)
{
    // Logged with the device's detail; the user sees only the general message.
    qWarning("Camera failed: %s", qUtf8Printable(detail));
    // The device is in the middle of emitting: let it finish before it goes.
    if (m_camera) {
        // No further signal from the device reaches this window; release() hands it to deleteLater
        // and leaves m_camera null, so isCameraOpen() turns false and releaseCamera() skips it.
        m_camera->disconnect(this);
        m_camera.release()->deleteLater();
    }
    showOpenCameraFail();
}

void TfrmCapture::showOpenCameraFail()
{
    // At most one box at a time: a failed open followed by failed(), or repeated failures, find
    // the box still showing.
    if (m_failBox)
        return;
    m_failBox = new QMessageBox(QMessageBox::NoIcon, windowTitle(), m_strings.text(u"msgOpenCameraFail"),
                                QMessageBox::Ok, this);
    m_failBox->setObjectName(QStringLiteral("msgOpenCameraFail"));
    // Deleted when closed, which clears the QPointer so a later failure opens a new box.
    m_failBox->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the box window-modal and returns at once, so the caller carries on without
    // waiting.
    m_failBox->open();
}

void TfrmCapture::camerasChanged()
{
    EnumAllUSBCamera();
    // -1 when the camera chosen before is no longer listed.
    const int kept = cbbCamera->findData(m_selectedId);
    if (kept >= 0) {
        const QSignalBlocker blocker(cbbCamera);
        // Selected again under a blocker, so the running device is kept and not reopened.
        cbbCamera->setCurrentIndex(kept);
        return;
    }
    // The chosen camera went away (or there was none): take the last one, as
    // on opening, so a camera plugged in now is used at once.
    releaseCamera();
    m_selectedId.clear();
    // Before the first show the choice is left to showEvent(); without cameras the placeholder
    // shows.
    if (!m_shown || cbbCamera->count() == 0)
        return;
    {
        const QSignalBlocker blocker(cbbCamera);
        cbbCamera->setCurrentIndex(cbbCamera->count() - 1);
    }
    if (!VideoPreview())
        showOpenCameraFail();
}

void TfrmCapture::actCaptureExecute()
{
    const QImage frame = m_camera ? m_camera->latestFrame() : QImage();
    if (!frame.isNull())
        ievPreview->setPicture(frame);
    // Use photo is enabled whenever the view holds a picture, which may be one grabbed earlier;
    // the still page is shown either way.
    btnUsePhoto->setEnabled(!ievPreview->picture().isNull());
    pgcCapture->setCurrentWidget(tsPreview);
}

void TfrmCapture::ievPreviewDblClick()
{
    // A double-click with no box drawn does nothing.
    if (!ievPreview->hasSelection())
        return;
    takePicture(ievPreview->croppedPicture());
}

void TfrmCapture::usePhoto()
{
    const QImage& still = ievPreview->picture();
    if (still.isNull())
        return;
    if (ievPreview->hasSelection()) {
        takePicture(ievPreview->croppedPicture());
        return;
    }
    // No box drawn: the largest 4 : 3 part of the frame, centred.
    const QSize cut = kPhotoLayerSize.scaled(still.size(), Qt::KeepAspectRatio);
    takePicture(still.copy(QRect(QPoint((still.width() - cut.width()) / 2, (still.height() - cut.height()) / 2), cut)));
}

void TfrmCapture::takePicture(const QImage& picture)
{
    // Stored before the signal, so capturedPicture() already holds the picture in slots of
    // pictureCaptured().
    m_captured = picture;
    emit pictureCaptured(m_captured);
    // accept() goes through done(), which releases the camera.
    accept();
}

void TfrmCapture::done(int result)
{
    // Accept, Escape and the close box all end here.
    releaseCamera();
    // The camera goes first, then the base emits finished() with the result.
    QDialog::done(result);
}

void TfrmCapture::releaseCamera()
{
    if (!m_camera)
        return;
    // Disconnected before the reset so nothing the device emits while being destroyed reaches
    // cameraFailed().
    m_camera->disconnect(this);
    m_camera.reset();
}
