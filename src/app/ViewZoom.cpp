/*
 * Keeps one zoom percentage for the design view and drives it from the View menu's actions, the
 * editable zoom box, Ctrl+wheel events from the view and a fit-to-zone calculation. Every path
 * ends in setPercent. It clamps the value, rescales the view, lets the zone follow, scrolls so the
 * anchored design point stays on screen and refreshes the box through showPercent. The snapping
 * action passes its state to the view and stores it in QSettings. Menu, action and box texts stay
 * empty until retranslate is called.
 */
#include "app/ViewZoom.h"

#include "app/DesignRulers.h"
#include "app/DesignView.h"
#include "app/DesignZone.h"
#include "designer/DesignDocument.h"
#include "i18n/StringTable.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Ascending preset zooms: the box lists them, and zoomIn and zoomOut step between them with binary
// searches, which need this order.
constexpr std::array<int, 14> kSteps = {25, 33, 50, 67, 75, 100, 125, 150, 200, 300, 400, 500, 600, 800};
const QString kSnapKey = QStringLiteral("View/Snapping");

} // namespace

ViewZoom::ViewZoom(DesignZone& zone, DesignDocument& doc, StringTable& strings)
    : QObject(&zone), m_zone(zone), m_doc(doc), m_strings(strings)
{
    m_menu = new QMenu(&zone);
    m_menu->setObjectName(QStringLiteral("mnuView"));
    auto add = [this](const char* name, std::initializer_list<QKeySequence> keys, auto run) {
        QAction* a = m_menu->addAction(QString());
        a->setObjectName(QLatin1String(name));
        a->setShortcuts(QList<QKeySequence>(keys));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    m_in = add("actZoomIn", {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)}, [this] { zoomIn(); });
    m_out = add("actZoomOut", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { zoomOut(); });
    m_actual = add("actZoomActual", {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { setPercent(100); });
    m_fit = add("actZoomFit", {QKeySequence(Qt::CTRL | Qt::Key_9)}, [this] { fit(); });
    m_menu->addSeparator();
    m_snap = add("actSnapping", {}, [this](bool on) { setSnapping(on); });
    m_snap->setCheckable(true);
    // Snapping is on when the setting was never stored. The view is told directly because
    // setChecked does not emit triggered, the only signal connected.
    const bool snapping = QSettings().value(kSnapKey, true).toBool();
    m_snap->setChecked(snapping);
    zone.view().setSnapping(snapping);

    m_box = new QComboBox(&zone);
    m_box->setObjectName(QStringLiteral("cbZoom"));
    m_box->setEditable(true);
    // Typed values are never added to the list; takeTyped reads them from the line edit instead.
    m_box->setInsertPolicy(QComboBox::NoInsert);
    for (int step : kSteps)
        m_box->addItem(QStringLiteral("%1 %").arg(step), step);
    m_box->setMinimumContentsLength(6);
    // activated comes only from user picks, so the setCurrentIndex in showPercent does not loop
    // back here.
    connect(m_box, &QComboBox::activated, this, [this](int row) { setPercent(m_box->itemData(row).toInt()); });
    connect(m_box->lineEdit(), &QLineEdit::editingFinished, this, &ViewZoom::takeTyped);
    // A zero angle changes nothing.
    connect(&zone.view(), &DesignView::zoomWheel, this, [this](int angle, const QPoint& pos) {
        if (angle > 0)
            zoomIn(pos);
        else if (angle < 0)
            zoomOut(pos);
    });
    connect(&m_doc, &DesignDocument::documentChanged, this, &ViewZoom::followDesign);
    showPercent();
}

void ViewZoom::retranslate()
{
    m_menu->setTitle(m_strings.text(u"strViewMenu"));
    m_in->setText(m_strings.text(u"strZoomIn"));
    m_out->setText(m_strings.text(u"strZoomOut"));
    m_actual->setText(m_strings.text(u"strZoomActual"));
    m_fit->setText(m_strings.text(u"strZoomFit"));
    m_snap->setText(m_strings.text(u"strSnapping"));
    m_box->setAccessibleName(m_strings.text(u"strZoom"));
    m_box->lineEdit()->setAccessibleName(m_strings.text(u"strZoom"));
}

void ViewZoom::showPercent()
{
    const QString text = QStringLiteral("%1 %").arg(m_percent);
    // For a typed zoom such as 110, findData gives -1 and the list selection is cleared. The edit
    // text is set afterwards so it still reads "110 %".
    m_box->setCurrentIndex(m_box->findData(m_percent));
    m_box->setEditText(text);
    m_box->setAccessibleDescription(text);
}

void ViewZoom::takeTyped()
{
    // Takes one to five digits with an optional percent sign and spaces, e.g. " 150% " gives 150.
    // setPercent then clamps it, so 99999 becomes 800 and 0 becomes 25.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d{1,5})\\s*%?\\s*$"));
    const QRegularExpressionMatch m = number.match(m_box->currentText());
    if (m.hasMatch())
        setPercent(m.captured(1).toInt());
    else
        showPercent(); // not a zoom: the box shows the one in use
}

void ViewZoom::zoomIn(std::optional<QPoint> anchor)
{
    // upper_bound gives the first step strictly above the current zoom: 125 from 100, and also 125
    // from a typed 110. From 800 there is none, so kMaxPercent.
    const auto next = std::upper_bound(kSteps.begin(), kSteps.end(), m_percent);
    setPercent(next == kSteps.end() ? kMaxPercent : *next, anchor);
}

void ViewZoom::zoomOut(std::optional<QPoint> anchor)
{
    // lower_bound gives the first step not below the current zoom, and the one before it is the
    // next lower step: 75 from 100, 100 from 110. From 25 there is none, so kMinPercent.
    const auto below = std::lower_bound(kSteps.begin(), kSteps.end(), m_percent);
    setPercent(below == kSteps.begin() ? kMinPercent : *std::prev(below), anchor);
}

int ViewZoom::fitPercent() const
{
    // 0 means "cannot fit"; a zero badge side would also divide by zero below.
    if (!m_doc.hasDesign() || m_doc.badgeType().width <= 0 || m_doc.badgeType().height <= 0)
        return 0;
    const DesignView& view = m_zone.view();
    // The view's offset inside the scroll box is taken as a margin on both sides.
    const QSize room = m_zone.scrollBox().size() - 2 * QSize(view.x(), view.y());
    if (room.width() < 50 || room.height() < 50)
        return 0; // the zone is not laid out yet
    // The smaller ratio makes both sides fit: room 600 × 400 for a 300 × 300 badge gives min(2.0,
    // 1.33), so 133 %.
    const double fits = std::min(double(room.width()) / m_doc.badgeType().width, double(room.height()) / m_doc.badgeType().height);
    return std::clamp(int(std::floor(fits * 100)), kMinPercent, kMaxPercent);
}

void ViewZoom::fit()
{
    // A result of 0 leaves the zoom as it is.
    if (const int fits = fitPercent())
        setPercent(fits);
}

void ViewZoom::setSnapping(bool on)
{
    m_zone.view().setSnapping(on);
    m_snap->setChecked(on);
    QSettings().setValue(kSnapKey, on);
}

void ViewZoom::setPercent(int percent, std::optional<QPoint> anchor)
{
    percent = std::clamp(percent, kMinPercent, kMaxPercent);
    DesignView* view = &m_zone.view();
    QScrollArea* scroll = &m_zone.scrollBox();
    // Without an anchor, the viewport's centre mapped into view coordinates is used.
    const QPoint at = anchor.value_or(view->mapFrom(scroll->viewport(), scroll->viewport()->rect().center()));
    // The anchor in unzoomed design units, measured with the old zoom before it changes.
    const QPointF designPoint = QPointF(at) / view->zoom();
    const QPoint onScreen = view->mapTo(scroll->viewport(), at);
    m_percent = percent;
    view->setZoom(percent / 100.0);
    // The zone follows the rescaled view before the new screen position is measured below.
    followDesign();
    // The design point under the mouse stays under it where the zone scrolls.
    const QPoint now = view->mapTo(scroll->viewport(), (designPoint * view->zoom()).toPoint());
    // Scrolls by how far the design point moved on screen. Example: at 100 % a point at x = 200
    // moves to 400 at 200 %, so the bar moves 200 to the right. QScrollBar clamps the value to its
    // range.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->value() + now.x() - onScreen.x());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + now.y() - onScreen.y());
    showPercent();
}

void ViewZoom::followDesign()
{
    m_zone.followView();
}
