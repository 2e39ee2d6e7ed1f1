#pragma once

#include "app/capture/CameraProvider.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <memory>

class CaptureImageView;
class QAction;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class StringTable;

/// The photo capture window: lists the cameras, shows the chosen one live,
/// grabs a frame on F5 (or "Catch[F5]"), lets the user drag a box around the
/// face on the still picture and, on a double-click in the box or on "Use
/// photo", closes with Accepted holding the picture cut to the box ("Use
/// photo" without a box takes the largest centred 4 : 3 part of the frame).
///
/// Show it with open(); take the picture from pictureCaptured() or from
/// capturedPicture() once finished(QDialog::Accepted) arrives. The camera is
/// stopped and released however the window closes. The caller usually sets
/// Qt::WA_DeleteOnClose and keeps a QPointer, so a second window cannot be
/// opened while one exists.
class TfrmCapture : public QDialog {
    Q_OBJECT
public:
    TfrmCapture(CameraProvider& cameras, const StringTable& strings, QWidget* parent = nullptr);
    ~TfrmCapture() override;

    /// The cropped picture once the window was accepted; null before.
    QImage capturedPicture() const { return m_captured; }
    /// Whether a camera is open (started, or starting).
    bool isCameraOpen() const { return m_camera != nullptr; }

    /// Grabs the latest frame onto the still picture and shows it. Without a
    /// frame the still picture stays as it was.
    void actCaptureExecute();

    void done(int result) override;

signals:
    /// The cropped picture, just before the window closes with Accepted.
    void pictureCaptured(const QImage& picture);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyCaptions();
    /// Fills the camera box from the provider.
    void EnumAllUSBCamera();
    /// Opens the camera selected in the box; false when it cannot be opened.
    /// A camera that fails after starting is reported by cameraFailed().
    bool VideoPreview();
    void cbbCameraChange(int index);
    void ievPreviewDblClick();
    void usePhoto();
    void takePicture(const QImage& picture);
    void camerasChanged();
    void cameraFailed(const QString& detail);
    void showOpenCameraFail();
    void releaseCamera();

    CameraProvider& m_cameras;
    const StringTable& m_strings;

    QStackedWidget* pgcCapture = nullptr;
    QWidget* tsVideoWindow = nullptr;
    QWidget* pnlToolbar = nullptr;
    QComboBox* cbbCamera = nullptr;
    QPushButton* btnCapture = nullptr;
    QPushButton* btnCancelVideo = nullptr;
    QPushButton* btnUsePhoto = nullptr;
    QPushButton* btnRetake = nullptr;
    QPushButton* btnCancelStill = nullptr;
    QWidget* pnlVideoWindow = nullptr;
    QWidget* tsPreview = nullptr;
    QLabel* pnlHint = nullptr;
    QWidget* pnlPreview = nullptr;
    CaptureImageView* ievPreview = nullptr;
    QAction* actCapture = nullptr;

    std::unique_ptr<CameraDevice> m_camera;
    QString m_selectedId;  // the camera chosen in the box, open or not
    QPointer<QMessageBox> m_failBox;
    QImage m_captured;
    bool m_shown = false;
};
