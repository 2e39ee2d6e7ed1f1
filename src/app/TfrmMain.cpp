/*
 * Builds the main window's widgets and connects them to the design document, the session with the
 * base, the File and Edit menus and the update buttons, then sizes the window to the screen. The
 * constructor makes the side, design and format columns first. It then connects the document's
 * signals so that the status bar, title, grips and badge preview follow each change, and only
 * afterwards calls buildControls to choose the language and set every caption. The port combo box
 * and the session keep each other in step through chooseTypedPort and syncPortBox. New and Open
 * change the document first and then show the design zone and reattach the layer list.
 */
#include "app/TfrmMain.h"

#include "app/CaptionSetter.h"
#include "app/DesignEdgeFrame.h"
#include "app/QtTranslations.h"
#include "app/ScrollColumn.h"
#include "app/capture/CameraProvider.h"
#include "designer/ui/ColorAdjustDialog.h"
#include "ota/UpdateServiceSettings.h"
#include "ota/ui/OtaButtons.h"
#include "ota/ui/TfrmFirmwareUpdate.h"
#include "ota/ui/TfrmProcessing.h"
#include "transfer/ui/TfrmNewTpl.h"
#include "app/capture/TfrmCapture.h"
#include "app/DesignRulers.h"
#include "app/DesignView.h"
#include "app/FileMenu.h"
#include "app/EditActions.h"
#include "app/ViewZoom.h"
#include "app/DesignZone.h"
#include "app/LayerListView.h"
#include "app/LayerPropertyPanel.h"
#include "app/TfrmBatch.h"
#include "i18n/CaptionTables.h"
#include "i18n/StringTable.h"
#include "paths/AppPaths.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"
#include "transfer/ProductCatalog.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

/// The running program's files, or every file in the resource folder a caller chose.
AppPaths pathsFor(const MainWindowOptions& options)
{
    // Called for each path lookup, so every path comes from the options kept in the window. An
    // empty folder falls back to the running program's own files.
    return options.resourceDir.isEmpty() ? AppPaths::forRunningProgram() : AppPaths::inFolder(options.resourceDir);
}

// kFormatWidth is also given to the preview group, so it lines up with the format column above it.
constexpr int kSideWidth = 236;
constexpr int kFormatWidth = 251;
// The starting client area. The constructor adds the menu and status bar heights to it, may grow
// the height, and may shrink both sides to fit the screen.
constexpr QSize kClientSize(1083, 625);
// The window manager's title bar and frame around the window.
constexpr QSize kFrameAllowance(16, 48);

// A fixed-size push button with an object name. The default size is for the four command buttons;
// the other groups pass their own size.
QPushButton* button(QWidget* parent, const char* name, QSize size = {95, 25})
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(size);
    return b;
}

// A bare named container; the caller sets its layout and size.
QWidget* panel(QWidget* parent, const char* name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// Order matters here. The two build calls create the buttons, the port box and m_previewGroup that
// the later layout and connects use. buildControls runs only after the menus exist, because
// TranslationChanged retranslates them.
TfrmMain::TfrmMain(StringTable& strings, MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent)
    , m_strings(strings)
    , m_options(std::move(options))
    , m_localizer(strings)
{
    setObjectName(QStringLiteral("TfrmMain"));
    // The product name and version, never translated.
    m_productTitle = QStringLiteral("Kvellis %1").arg(QCoreApplication::applicationVersion().isEmpty()
                                                          ? QStringLiteral("1.8")
                                                          : QCoreApplication::applicationVersion());
    // With no application version set, the title reads Kvellis 1.8; with version 2.0 it reads
    // Kvellis 2.0.
    setWindowTitle(m_productTitle);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlClient"));
    // Zero margins and spacing let the three columns meet edge to edge.
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pnlSide = panel(central, "pnlSide");
    pnlSide->setFixedWidth(kSideWidth);
    // The zone shares m_doc with the layer list and the property panel built next, so all three
    // show the same design.
    m_zone = new DesignZone(m_doc, m_strings, central);
    pnlFormat = panel(central, "pnlFormat");
    pnlFormat->setFixedWidth(kFormatWidth);
    setCentralWidget(central);
    buildSidePanel(pnlSide);
    buildFormatPanel(pnlFormat);
    // Only the side column is wrapped for scrolling here; the format column gets its own scroll
    // area inside formatColumn below.
    row->addWidget(scrollColumn(pnlSide, QStringLiteral("scrlSide")));
    // Stretch 1 gives all spare width to the design zone, while both side columns keep their fixed
    // widths.
    row->addWidget(m_zone, 1);
    // The badge preview stays in view below the format column, which scrolls
    // on a low screen (1280 × 720) instead of pushing the preview away.
    QWidget* formatColumn = panel(central, "pnlFormatColumn");
    auto* formatRows = new QVBoxLayout(formatColumn);
    formatRows->setContentsMargins(0, 0, 0, 0);
    formatRows->setSpacing(0);
    // The scrolled format panel takes the spare height, and the preview group keeps its natural
    // height under it.
    formatRows->addWidget(scrollColumn(pnlFormat, QStringLiteral("scrlFormat")), 1);
    formatRows->addWidget(m_previewGroup);
    row->addWidget(formatColumn);

    // The File, Edit and View menus, the context menu and the zoom box live in
    // their own classes; the window puts them in its bars and runs File's commands.
    m_fileMenu = new FileMenu(m_doc, m_strings, [this] { return badgeBuilder().previewIndexed(); }, this);
    m_editActions = new EditActions(m_doc, m_zone->view(), m_strings, this);
    // The new-layer style is fetched from the property panel at each insert, so it reflects the
    // panel's settings at that moment.
    m_editActions->setNewLayerStyle([this] { return pnlLayerProps->newLayerStyle(); });
    menuBar()->addMenu(m_fileMenu->menu());
    menuBar()->addMenu(m_editActions->menu());
    menuBar()->addMenu(m_zone->zoom().menu());
    statusBar()->addPermanentWidget(m_zone->zoom().box());
    // Menu commands reach the same handlers as the side-panel buttons, so both paths behave alike.
    connect(m_fileMenu, &FileMenu::newRequested, this, &TfrmMain::btnNewClick);
    connect(m_fileMenu, &FileMenu::openRequested, this, &TfrmMain::btnOpenClick);
    connect(m_fileMenu, &FileMenu::openFileRequested, this, &TfrmMain::openTemplateAsking);
    connect(m_fileMenu, &FileMenu::saveRequested, this, &TfrmMain::saveDesign);
    connect(m_fileMenu, &FileMenu::saveAsRequested, this, &TfrmMain::btnSaveAsClick);
    // Quit goes through close, so the overridden closeEvent runs just as it does for the title-bar
    // close button.
    connect(m_fileMenu, &FileMenu::quitRequested, this, &QWidget::close);

    // Until these labels exist, updateStatus returns at once. This is why the syncPortBox call
    // made inside buildSidePanel leaves the status bar alone.
    lblStatusPort = new QLabel(this);
    lblStatusPort->setObjectName(QStringLiteral("lblStatusPort"));
    lblStatusDesign = new QLabel(this);
    lblStatusDesign->setObjectName(QStringLiteral("lblStatusDesign"));
    // The bar starts hidden and shows no text. It sits in the permanent part of the status bar, so
    // temporary messages do not cover it.
    m_sendProgress = new QProgressBar(this);
    m_sendProgress->setObjectName(QStringLiteral("pbSend"));
    m_sendProgress->setFixedWidth(160);
    m_sendProgress->setTextVisible(false);
    m_sendProgress->hide();
    // Stretch 1 lets the port label take the spare width, which pushes the progress bar and the
    // design label to the right.
    statusBar()->addWidget(lblStatusPort, 1);
    statusBar()->addPermanentWidget(m_sendProgress);
    statusBar()->addPermanentWidget(lblStatusDesign);

    // The property panel follows the document itself; the window keeps the
    // design view's grips in step with what the current layer allows.
    connect(&m_doc, &DesignDocument::selectionChanged, this, &TfrmMain::ImageEnViewLayerSelectionChange);
    connect(&m_doc, &DesignDocument::documentChanged, this, &TfrmMain::updateStatus);
    // The title names the file and marks unsaved changes, as desktop programs do.
    connect(&m_doc, &DesignDocument::documentChanged, this, &TfrmMain::updateTitle);
    connect(&m_doc, &DesignDocument::modifiedChanged, this, &TfrmMain::updateTitle);
    // The grips are updated only when the changed layer is the current one and no geometry edit is
    // running. They stay on when the layer can be resized or when it is the background at index 0.
    connect(&m_doc, &DesignDocument::layerChanged, this, [this](LayerId id, unsigned) {
        // A barcode switched to or from QR Code changes whether grips resize it.
        if (id == m_doc.currentId() && !m_doc.geometryEditActive())
            m_zone->view().setMouseInteract(true, m_doc.canResize(m_doc.currentIndex()) || m_doc.currentIndex() == 0);
    });
    // Delete in the view and the Remove button share one handler, so both get the background
    // check.
    connect(&m_zone->view(), &DesignView::removeRequested, this, &TfrmMain::btnRemoveClick);
    connect(btnRemove, &QPushButton::clicked, this, &TfrmMain::btnRemoveClick);
    connect(btnNew, &QPushButton::clicked, this, &TfrmMain::btnNewClick);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmMain::btnOpenClick);
    connect(btnSaveAs, &QPushButton::clicked, this, &TfrmMain::btnSaveAsClick);
    connect(btnSend, &QPushButton::clicked, this, &TfrmMain::btnSendClick);
    connect(btnText, &QPushButton::clicked, this, &TfrmMain::btnTextClick);
    connect(btnShape, &QPushButton::clicked, this, &TfrmMain::btnShapeClick);
    connect(btnBarcode, &QPushButton::clicked, this, &TfrmMain::btnBarcodeClick);
    connect(btnImg, &QPushButton::clicked, this, &TfrmMain::btnImgClick);
    connect(btnCapture, &QPushButton::clicked, this, &TfrmMain::btnCaptureClick);
    connect(btnBatch, &QPushButton::clicked, this, &TfrmMain::btnBatchClick);
    connect(&m_zone->view(), &DesignView::doubleClicked, this, [this] { ImageEnViewDblClick(); });

    // The Send tells its own end; the base's reports about the badge that no
    // operation awaited come through the session.
    connect(&m_session, &AppSession::badgeReported, this, &TfrmMain::onBadgeReported);
    connect(&m_session.send(), &SendImage::progress, this, &TfrmMain::showSendProgress);
    connect(&m_session.send(), &SendImage::finished, this, &TfrmMain::onSendFinished);
    // From the build of the badge's picture to the Send's end, the design stays as it was built.
    connect(&m_session.send(), &SendImage::transferStarting, this, [this] { m_doc.setFrozen(true); });
    // The lost port's text is dropped; the status line shows the port through chosenPort.
    connect(&m_session, &AppSession::portLost, this, [this](const QString&) { updateStatus(); });

    // The single-shot 60 ms timer is the short pause that gathers changes. Document signals call
    // schedulePreview, and refreshPreview draws when the timer fires.
    m_previewTimer.setSingleShot(true);
    m_previewTimer.setInterval(60);
    connect(&m_previewTimer, &QTimer::timeout, this, &TfrmMain::refreshPreview);
    connect(&m_doc, &DesignDocument::repaintNeeded, this, &TfrmMain::schedulePreview);
    // The layer event's arguments are ignored; any event asks for a new preview.
    connect(&m_doc, &DesignDocument::layerEvent, this, [this] { schedulePreview(); });
    connect(&m_doc, &DesignDocument::documentChanged, this, &TfrmMain::schedulePreview);
    connect(&m_doc, &DesignDocument::documentChanged, this, &TfrmMain::updateDesignCommands);
    connect(&m_doc, &DesignDocument::backgroundChanged, this, &TfrmMain::schedulePreview);
    // Dropped files are handled in dragEnterEvent and dropEvent.
    setAcceptDrops(true);

    // buildControls sets m_languageId, which the update buttons made next are given, so the two
    // calls must stay in this order.
    buildControls();
    m_ota = std::make_unique<OtaButtons>(this, m_session.link(), m_strings,
                                         UpdateServiceSettings::load(pathsFor(m_options).updateIniFile()),
                                         m_languageId, pathsFor(m_options).firmwareDir());
    // The port is asked for at each click, so an update uses whatever port the box shows at that
    // moment.
    m_ota->setPortSource([this] { return chosenPort(); });
    m_session.logUpdateSteps(m_ota->update());
    connect(btnDevOTA, &QPushButton::clicked, m_ota.get(), &OtaButtons::btnDevOTAClick);
    connect(btnPedOTA, &QPushButton::clicked, m_ota.get(), &OtaButtons::btnPedOTAClick);
    // Example: the bars are 50 high, so the height starts at 675. Columns wanting 850 make wanted
    // 900. A free height of 1040 makes room 960, so the height becomes max(675, min(900, 960)) =
    // 900. With a free height of 720, room is 640, the height stays 675, and the bound below trims
    // it.
    const int bars = menuBar()->sizeHint().height() + statusBar()->sizeHint().height();
    int height = kClientSize.height() + bars;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Where the screen has room, open tall enough that the side columns
        // (the tallest page and the badge preview) show without scrolling.
        const int wanted = std::max(pnlFormat->sizeHint().height() + m_previewGroup->sizeHint().height(),
                                    pnlSide->sizeHint().height()) + bars;
        const int room = screen->availableGeometry().height() - 80; // the title bar and frame
        height = std::max(height, std::min(wanted, room));
    }
    QSize size(kClientSize.width(), height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Never larger than the screen's free area (a 1024 × 600 netbook), so
        // the title bar and the menu stay on screen; the design zone scrolls.
        const QRect room = screen->availableGeometry();
        // expandedTo runs last, so the minimum size hint beats the screen bound. Example: a 1024 ×
        // 560 free area bounds the window to 1008 × 512.
        size = size.boundedTo(room.size() - kFrameAllowance).expandedTo(minimumSizeHint());
        resize(size);
        // Centres the window with its frame. Example: (1920 − 1083 − 16) / 2 = 410. The max with 0
        // keeps a window wider than the area at its left edge.
        move(room.x() + std::max(0, (room.width() - size.width() - kFrameAllowance.width()) / 2),
             room.y() + std::max(0, (room.height() - size.height() - kFrameAllowance.height()) / 2));
    } else {
        resize(size);
    }
}

// QPointer members become null once their window is gone, and deleting null does nothing.
TfrmMain::~TfrmMain()
{
    // Windows and views refer to the design and the link: they go first.
    m_ota.reset();
    delete m_newTpl;
    delete m_colorAdjust;
    delete m_capture;
    delete m_batch;
    // The members m_doc and m_session are destroyed right after this body, before QMainWindow
    // deletes its children. Deleting the central widget here removes the views that refer to them
    // first.
    delete centralWidget();
}

// The language comes first so that the lists and captions use it. By now the status labels exist,
// so updateStatus fills them.
void TfrmMain::buildControls()
{
    InitializeLanguage();
    pnlLayerProps->fillLists();
    TranslationChanged();
    updateStatus();
    updateDesignCommands();
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // m_shown limits FormShow to the first show; a window shown again after hiding skips it.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmMain::FormShow()
{
    // Grips are on for the first display, whatever layer is current.
    m_zone->view().setMouseInteract(true, true);
    pnlLayerProps->showCurrentLayer();
    pnlLayerProps->forgetShownKind();
}

void TfrmMain::InitializeLanguage()
{
    // The chosen language id is kept for the update buttons and installQtTranslations, so Qt's own
    // dialogs match it.
    const LanguageChoice choice = initializeLanguage(m_localizer, pathsFor(m_options).languageFile(), configPath());
    m_languageId = choice.languageId;
    installQtTranslations(m_languageId, this);
}

void TfrmMain::TranslationChanged()
{
    // Each row of the caption table is applied to this window through setCaptionOn. The batch
    // button, the preview title and the port placeholder are then set by hand.
    applyCaptionTable(mainWindowCaptionTable(), m_strings,
                      [this](const CaptionRow& row, const QStringList& texts) { setCaptionOn(this, row, texts); });
    m_fileMenu->retranslate();
    m_editActions->retranslate();
    m_zone->retranslate();
    btnBatch->setText(m_strings.text(u"strBatch"));
    if (auto* preview = findChild<QGroupBox*>(QStringLiteral("grpBadgePreview")))
        preview->setTitle(m_strings.text(u"strBadgePreview"));
    nrDeviceBox1->lineEdit()->setPlaceholderText(m_strings.text(u"strPortPlaceholder"));
    // Runs last, so controls named by their caption take the captions just set.
    setAccessibleNames();
}

void TfrmMain::setAccessibleNames()
{
    // Controls with a caption are named by it; the others by what they hold.
    nameControlsByCaption(this);
    ImageEnLayerMView->setAccessibleName(m_strings.text(u"strAccLayers"));
    nrDeviceBox1->setAccessibleName(m_strings.text(u"strAccSerialPort"));
    m_zone->retranslate();
    lblBadgePreview->setAccessibleName(m_strings.text(u"strBadgePreview"));
    pnlLayerProps->setAccessibleNames();
}

// Four sections are stacked: the commands, the layers, the insert group and the serial port. Only
// the layer panel has stretch 1, so it is the only one that grows.
void TfrmMain::buildSidePanel(QWidget* side)
{
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QWidget* actions = panel(side, "pnlActions");
    // The fixed heights of 80, 131 and 110 keep the other sections steady, so the layer list
    // absorbs any height change.
    actions->setFixedHeight(80);
    auto* actionGrid = new QGridLayout(actions);
    actionGrid->setContentsMargins(14, 19, 14, 5);
    actionGrid->setHorizontalSpacing(17);
    actionGrid->setVerticalSpacing(6);
    btnNew = button(actions, "btnNew");
    btnSend = button(actions, "btnSend");
    btnOpen = button(actions, "btnOpen");
    btnSaveAs = button(actions, "btnSaveAs");
    actionGrid->addWidget(btnNew, 0, 0);
    actionGrid->addWidget(btnSend, 0, 1);
    actionGrid->addWidget(btnOpen, 1, 0);
    actionGrid->addWidget(btnSaveAs, 1, 1);
    column->addWidget(actions);

    QWidget* layerPanel = panel(side, "pnlLayer");
    auto* layerPanelBox = new QVBoxLayout(layerPanel);
    layerPanelBox->setContentsMargins(8, 8, 8, 8);
    grplayers = new QGroupBox(layerPanel);
    grplayers->setObjectName(QStringLiteral("grplayers"));
    auto* layerBox = new QVBoxLayout(grplayers);
    layerBox->setContentsMargins(6, 6, 6, 0);
    scrlLayers = new QScrollArea(grplayers);
    scrlLayers->setObjectName(QStringLiteral("scrlLayers"));
    scrlLayers->setWidgetResizable(true);
    scrlLayers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent; setWidget hands it to the scroll area, which then owns it.
    ImageEnLayerMView = new LayerListView(m_doc, m_strings);
    scrlLayers->setWidget(ImageEnLayerMView);
    // Drops anywhere in the visible scroll area reach the layer list, not only drops on the list's
    // own rows.
    ImageEnLayerMView->setDropArea(scrlLayers->viewport());
    layerBox->addWidget(scrlLayers, 1);
    QWidget* removeStrip = panel(grplayers, "pnlLayerButtons");
    removeStrip->setFixedHeight(41);
    auto* removeRow = new QHBoxLayout(removeStrip);
    removeRow->setContentsMargins(0, 8, 0, 8);
    removeRow->addStretch(1);
    btnRemove = button(removeStrip, "btnRemove", {97, 25});
    removeRow->addWidget(btnRemove);
    layerBox->addWidget(removeStrip);
    layerPanelBox->addWidget(grplayers);
    column->addWidget(layerPanel, 1);

    QWidget* addLayer = panel(side, "pnlAddLayer");
    addLayer->setFixedHeight(131);
    auto* addBox = new QVBoxLayout(addLayer);
    addBox->setContentsMargins(8, 0, 8, 8);
    grpAction = new QGroupBox(addLayer);
    grpAction->setObjectName(QStringLiteral("grpAction"));
    auto* insertGrid = new QGridLayout(grpAction);
    insertGrid->setHorizontalSpacing(6);
    btnText = button(grpAction, "btnText", {97, 25});
    btnShape = button(grpAction, "btnShape", {97, 25});
    btnBarcode = button(grpAction, "btnBarcode", {97, 25});
    btnImg = button(grpAction, "btnImg", {97, 25});
    btnCapture = button(grpAction, "btnCapture", {97, 25});
    btnBatch = button(grpAction, "btnBatch", {97, 25});
    insertGrid->addWidget(btnText, 0, 0);
    insertGrid->addWidget(btnShape, 0, 1);
    insertGrid->addWidget(btnBarcode, 1, 0);
    insertGrid->addWidget(btnImg, 1, 1);
    insertGrid->addWidget(btnCapture, 2, 0);
    insertGrid->addWidget(btnBatch, 2, 1);
    addBox->addWidget(grpAction);
    column->addWidget(addLayer);

    QWidget* serial = panel(side, "pnlSerialPort");
    serial->setFixedHeight(110);
    auto* serialBox = new QVBoxLayout(serial);
    serialBox->setContentsMargins(8, 0, 8, 8);
    grpComm = new QGroupBox(serial);
    grpComm->setObjectName(QStringLiteral("grpComm"));
    auto* commGrid = new QGridLayout(grpComm);
    lblPort = new QLabel(grpComm);
    lblPort->setObjectName(QStringLiteral("lblPort"));
    nrDeviceBox1 = new QComboBox(grpComm);
    nrDeviceBox1->setObjectName(QStringLiteral("nrDeviceBox1"));
    nrDeviceBox1->setEditable(true);
    // NoInsert keeps typed text out of the session's port list, which is the box's model.
    nrDeviceBox1->setInsertPolicy(QComboBox::NoInsert);
    nrDeviceBox1->setModel(&m_session.ports());
    // Row −1 starts the box with nothing chosen until syncPortBox shows the session's choice.
    nrDeviceBox1->setCurrentIndex(-1);
    lblPort->setBuddy(nrDeviceBox1);
    btnDevOTA = button(grpComm, "btnDevOTA", {75, 25});
    btnPedOTA = button(grpComm, "btnPedOTA", {75, 25});
    commGrid->addWidget(lblPort, 0, 0);
    commGrid->addWidget(nrDeviceBox1, 0, 1, 1, 2);
    commGrid->addWidget(btnDevOTA, 1, 0);
    commGrid->addWidget(btnPedOTA, 1, 2, Qt::AlignRight);
    commGrid->setColumnStretch(1, 1);
    serialBox->addWidget(grpComm);
    column->addWidget(serial);

    // The port box: a listed port is kept by its name, a typed device path (also
    // one put in without a focus change) is taken as it is, the moment it changes.
    connect(nrDeviceBox1, &QComboBox::activated, this, [this](int row) { m_session.choosePortRow(row); });
    connect(nrDeviceBox1, &QComboBox::editTextChanged, this, &TfrmMain::chooseTypedPort);
    connect(&m_session, &AppSession::portChoiceChanged, this, &TfrmMain::syncPortBox);
    connect(&m_session.ports(), &PortList::portsChanged, this, &TfrmMain::syncPortBox);
    syncPortBox();
    // A start-up port is typed in and chosen at once, taking the same path as text the user
    // enters.
    if (!m_options.port.isEmpty()) {
        nrDeviceBox1->setEditText(m_options.port);
        chooseTypedPort();
    }
}

void TfrmMain::chooseTypedPort()
{
    m_session.choosePortText(nrDeviceBox1->currentText());
}

// Shows the session's choice without making a new one. If a typed port differs from the box text,
// the row is cleared and the typed text shown. If they match, nothing changes. With no typed port,
// the list's current row is shown, or empty text for row −1.
void TfrmMain::syncPortBox()
{
    // Without the blocker, setEditText would fire editTextChanged and call chooseTypedPort again.
    const QSignalBlocker showing(nrDeviceBox1); // showing the choice is no new choice
    if (!m_session.typedPort().isEmpty() && nrDeviceBox1->currentText().trimmed() != m_session.typedPort()) {
        nrDeviceBox1->setCurrentIndex(-1);
        nrDeviceBox1->setEditText(m_session.typedPort());
    } else if (m_session.typedPort().isEmpty()) {
        const PortList& ports = m_session.ports();
        const int row = ports.currentIndex();
        nrDeviceBox1->setCurrentIndex(row);
        nrDeviceBox1->setEditText(row < 0 ? QString() : ports.data(ports.index(row)).toString());
    }
    updateStatus();
}

QString TfrmMain::chosenPort() const
{
    // An empty or blank box means no port, even if the session still holds a choice.
    return nrDeviceBox1->currentText().trimmed().isEmpty() ? QString() : m_session.chosenPort();
}

void TfrmMain::buildFormatPanel(QWidget* format)
{
    auto* column = new QVBoxLayout(format);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The panel shows the current layer's name and box above its pages.
    pnlLayerProps = new LayerPropertyPanel(m_doc, m_barcode, m_strings, format);
    pnlLayerProps->setObjectName(QStringLiteral("pnlLayerProps"));
    column->addWidget(pnlLayerProps, 1);
    connect(pnlLayerProps, &LayerPropertyPanel::errorMessage, this,
            [this](const QString& text) { showMessage(QMessageBox::Critical, text); });
    connect(pnlLayerProps, &LayerPropertyPanel::colorAdjustRequested, this, &TfrmMain::btnColorAdjustClick);
    connect(pnlLayerProps, &LayerPropertyPanel::layerDeselectRequested, this, [this](int) { m_doc.deselectAll(); });

    // What the badge will show: the design reduced to the badge's colours and
    // packed as it will be sent, decoded back.
    auto* previewGroup = new QGroupBox(format->parentWidget());
    m_previewGroup = previewGroup;
    previewGroup->setObjectName(QStringLiteral("grpBadgePreview"));
    auto* previewBox = new QVBoxLayout(previewGroup);
    previewBox->setContentsMargins(4, 4, 4, 4);
    lblBadgePreview = new QLabel(previewGroup);
    lblBadgePreview->setObjectName(QStringLiteral("lblBadgePreview"));
    lblBadgePreview->setAlignment(Qt::AlignCenter);
    // The fixed height with word wrap keeps the group steady when a text message appears in place
    // of the picture.
    lblBadgePreview->setFixedHeight(140);
    lblBadgePreview->setWordWrap(true);
    previewBox->addWidget(lblBadgePreview);
    previewGroup->setFixedWidth(kFormatWidth);
}

// ---- Designs ---------------------------------------------------------------------

QString TfrmMain::dataFolder() const
{
    // Each call rebuilds the paths from the options, so the folders follow m_options.
    return pathsFor(m_options).userDataDir();
}

QString TfrmMain::configPath() const
{
    return pathsFor(m_options).configFile();
}

void TfrmMain::showDesignZone()
{
    // The zone is shown before the layer list reattaches, so both follow the document's new
    // design.
    m_zone->showDesign();
    ImageEnLayerMView->attach();
}

void TfrmMain::newDesign(const BadgeType& type)
{
    m_doc.newDesign(type); // throws before anything changes on an unusable size
    showDesignZone();
}

void TfrmMain::openTemplate(const QString& path)
{
    // The catalog is read afresh for each open, from the path configPath gives at that moment.
    const ProductCatalog catalog(configPath());
    m_doc.open(path, [&catalog](const QString& name) -> std::optional<BadgeType> {
        std::optional<ProductItem> item;
        try {
            // A catalog error is only logged, and the lookup then gives no type; the document
            // decides how to treat an unknown name.
            item = catalog.find(name);
        } catch (const KvellisError& e) {
            debugOutput(e.message());
        }
        if (!item)
            return std::nullopt;
        return item->badgeType();
    });
    showDesignZone();
}

// ---- Layer events -------------------------------------------------------------

void TfrmMain::ImageEnViewLayerSelectionChange()
{
    const int current = m_doc.currentIndex();
    m_zone->view().setMouseInteract(true, m_doc.canResize(current) || current == 0);
}

void TfrmMain::btnRemoveClick()
{
    // Without a design, Remove does nothing.
    if (!m_doc.hasDesign())
        return;
    if (m_doc.targetIndexes().empty()) {
        // Only the background is chosen: it is the badge itself and stays.
        statusBar()->showMessage(m_strings.text(u"strRemoveBackground"), 8000);
        return;
    }
    // Removal goes through the edit actions.
    m_editActions->remove();
}

// ---- Status and actions ----------------------------------------------------------

void TfrmMain::updateStatus()
{
    if (!lblStatusPort)
        return; // still building the window
    // A blank port box shows the no-port text, even if the session still holds a port.
    const QString port = chosenPort();
    lblStatusPort->setText(port.isEmpty() ? m_strings.text(u"strStatusNoPort") : m_strings.format(u"strStatusPort", {port}));
    // The accessible name mirrors the text, so a screen reader reads the current status.
    lblStatusPort->setAccessibleName(lblStatusPort->text());
    if (!m_doc.hasDesign()) {
        lblStatusDesign->setText(m_strings.text(u"strStatusNoDesign"));
    } else {
        // Example: a design 200 wide and 100 high passes "200", "100" and the type name to the
        // strStatusDesign format.
        lblStatusDesign->setText(m_strings.format(
            u"strStatusDesign", {QString::number(m_doc.badgeType().width), QString::number(m_doc.badgeType().height), m_doc.typeName()}));
    }
    lblStatusDesign->setAccessibleName(lblStatusDesign->text());
}
