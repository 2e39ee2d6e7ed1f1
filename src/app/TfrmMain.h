#pragma once

#include "designer/BarcodeGenerator.h"
#include "designer/DesignDocument.h"
#include "i18n/LanguageSelection.h"
#include "i18n/Localizer.h"
#include "app/AppSession.h"
#include "link/BaseLink.h"
#include "transfer/BadgeImageBuilder.h"

#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class CameraProvider;
class ColorAdjustDialog;
class KvellisError;
class LayerPropertyPanel;
class OtaButtons;
class QFileDialog;
class QProgressBar;
class TfrmBatch;
class TfrmCapture;
class TfrmNewTpl;
class FileMenu;
class EditActions;
class DesignZone;
class LayerListView;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class StringTable;

/// What the program was started with.
struct MainWindowOptions {
    /// A folder holding every file the program reads and writes; empty: the
    /// running program's own (see AppPaths).
    QString resourceDir;
    /// A port to choose at start: a listed port's name or a device path.
    QString port;
    /// Offer the generated test camera beside the real ones (no camera needed).
    bool testCamera = false;
};

/// The main window: owns the design (through the editing service), the link to
/// the base and all transfer state, and turns user actions into calls on the
/// core. Its regions: the side panel (commands, layers, insert group, serial
/// port), the design zone with its rulers in the middle, and the format panel
/// on the right.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(StringTable& strings, MainWindowOptions options = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    /// Chooses the language once at start: language.dat beside the program and
    /// config.xml's LanguageID.
    void InitializeLanguage();
    /// Sets every translatable caption of the window from the string table.
    void TranslationChanged();

    // ---- Designs ---------------------------------------------------------------
    /// Makes a new design for a badge type and shows it (New after its dialog).
    void newDesign(const BadgeType& type);
    /// Opens a template file and shows it; the file is read and checked whole
    /// before the current design is touched. Throws KvellisError.
    void openTemplate(const QString& path);
    /// The catalog: the user's or the shipped config.xml (or the resource folder's).
    QString configPath() const;
    /// The program's data folder (logs, firmware, shared events' journals).
    QString dataFolder() const;
    /// The design made ready for the badge: its size, palette, type and the
    /// panel's inks (the catalog is read once for each badge type).
    BadgeImageBuilder badgeBuilder() const;

    // ---- Commands (each change one undo step) -----------------------------------
    void btnNewClick();
    void btnOpenClick();
    void btnSaveAsClick();
    /// Save (Ctrl+S): to the design's file, or through Save As for a new design.
    void saveDesign();
    /// Opens a template after the save question (Open Recent, a dropped file).
    void openTemplateAsking(const QString& path);
    void btnTextClick();
    void btnImgClick();
    void btnShapeClick();
    void btnBarcodeClick();
    void btnColorAdjustClick();
    void btnCaptureClick();
    void ImageEnViewDblClick();
    void btnSendClick();
    /// Badges for a list: a data file's rows sent one after another.
    void btnBatchClick();
    /// Opens the batch window for a data file (after the file dialog).
    void openBatch(const QString& dataPath);
    /// Opens a template with the checks of Open; errors and warnings in message boxes.
    void openTemplateChecked(const QString& path);
    /// The picture the badge will show for the current design (empty without one).
    const QImage& badgePreview() const { return m_preview; }
    /// Draws the badge preview now instead of after the short pause that
    /// gathers a burst of changes.
    void refreshPreview();

    /// Removes the selected layers or the current one (never layer 0).
    void btnRemoveClick();

    DesignDocument& document() { return m_doc; }
    const DesignDocument& document() const { return m_doc; }
    AppSession& session() { return m_session; }
    /// The port the link uses: the chosen port's name or a typed device path.
    QString chosenPort() const;

    /// The language chosen at start (1033 English, 2052 Chinese, ...).
    int languageId() const { return m_languageId; }
    /// True while an image is being sent (from the start of the transfer to its end).
    bool FSending() const { return m_session.imageTransferActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();
    void FormShow();
    void buildSidePanel(QWidget* side);
    void buildFormatPanel(QWidget* format);
    const BadgePalette& inks() const;
    void showDesignZone();
    void ImageEnViewLayerSelectionChange();
    void chooseTypedPort();
    void syncPortBox();
    void updateStatus();
    /// The commands that need a design are off until New or Open made one.
    void updateDesignCommands();
    /// Send after the list-fields question: the port check, then the Send
    /// operation, which asks the base's version before the barcode question.
    void sendDesign();
    /// The barcode question of a Send, once the base has answered.
    void askAboutBarcodes();
    void updateTitle();
    void setAccessibleNames();
    QMessageBox* showMessage(QMessageBox::Icon icon, const QString& text);
    void showError(const KvellisError& error);
    /// Runs proceed at once when nothing would be lost; otherwise after the
    /// person chose Save (and the save succeeded) or Discard; Cancel drops it.
    void askToSaveThen(std::function<void()> proceed);
    void saveThen(std::function<void()> proceed);
    QFileDialog* templateDialog(bool save);
    bool canInsert() const;
    void addPictureLayer(const QString& path);
    CameraProvider& cameras();
    void openCapture(LayerId recapture);
    void onSendFinished(const SendImageResult& result);
    void showSendProgress(int number, int total);
    /// A report of the base about the badge, shown as it comes.
    void onBadgeReported(BadgeReport report);
    void schedulePreview();
    void showPreviewImage(const QImage& preview);

    StringTable& m_strings;
    MainWindowOptions m_options;
    int m_languageId = 0;
    Localizer m_localizer;
    DesignDocument m_doc;
    AppSession m_session;
    QString m_productTitle;
    bool m_shown = false;
    std::unique_ptr<OtaButtons> m_ota;
    std::unique_ptr<CameraProvider> m_cameras;
    QPointer<TfrmNewTpl> m_newTpl;
    QPointer<ColorAdjustDialog> m_colorAdjust;
    /// The question before sending a design with list fields, while shown.
    QPointer<QMessageBox> m_sendQuestion;
    QPointer<TfrmCapture> m_capture;
    QPointer<TfrmBatch> m_batch;
    QPointer<QMessageBox> m_barcodeQuestion;
    QString m_lastFolder;
    QString m_lastPictureFolder;
    bool m_closeConfirmed = false;
    QTimer m_previewTimer;
    QImage m_preview;
    // The inks of the design's badge type, kept so that a preview does not
    // read the catalog again.
    struct TypeInks {
        QString type;
        BadgePalette palette;
        BadgePalette inks;
    };
    mutable std::optional<TypeInks> m_inks;

    /// The barcode generator shared by all barcode layers (input text "123456" at start).
    BarcodeGenerator m_barcode;

    // Controls, named as the window's texts know them; tests find them by
    // these object names.
    QWidget* pnlSide = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnSend = nullptr;
    QPushButton* btnSaveAs = nullptr;
    QGroupBox* grplayers = nullptr;
    LayerListView* ImageEnLayerMView = nullptr;
    QScrollArea* scrlLayers = nullptr;
    QPushButton* btnRemove = nullptr;
    QGroupBox* grpAction = nullptr;
    QPushButton* btnText = nullptr;
    QPushButton* btnShape = nullptr;
    QPushButton* btnBarcode = nullptr;
    QPushButton* btnImg = nullptr;
    QPushButton* btnCapture = nullptr;
    QPushButton* btnBatch = nullptr;
    QGroupBox* grpComm = nullptr;
    QLabel* lblPort = nullptr;
    QComboBox* nrDeviceBox1 = nullptr;
    QPushButton* btnDevOTA = nullptr;
    QPushButton* btnPedOTA = nullptr;

    QWidget* pnlFormat = nullptr;
    LayerPropertyPanel* pnlLayerProps = nullptr;

    QLabel* lblBadgePreview = nullptr;
    QGroupBox* m_previewGroup = nullptr; // below the format column, outside its scrolling
    QProgressBar* m_sendProgress = nullptr;
    QLabel* lblStatusPort = nullptr;
    QLabel* lblStatusDesign = nullptr;
    FileMenu* m_fileMenu = nullptr;
    EditActions* m_editActions = nullptr;
    DesignZone* m_zone = nullptr;
};
