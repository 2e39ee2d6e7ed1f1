/*
 * Builds and drives a frameless busy window: a fixed 376 × 76 white boxed panel holding a spinner,
 * a wrapped message and a grey progress line above it. showMessage places and reveals the window;
 * setInfo and setProgress then only change text. Each text change also becomes the label's
 * accessible name, so screen readers follow it.
 */
#include "ota/ui/TfrmProcessing.h"

#include "ota/ui/LoadingSpinner.h"

#include "i18n/StringTable.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TfrmProcessing::TfrmProcessing(const StringTable& strings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_strings(strings)
{
    setObjectName(QStringLiteral("TfrmProcessing"));
    setWindowTitle(strings.text(u"frmProcessingCaption"));
    setAccessibleName(windowTitle());
    // The size is fixed because the child geometries below are absolute pixel positions inside
    // this 376 × 76 area.
    setFixedSize(376, 76);

    pnlBack = new QFrame(this);
    pnlBack->setObjectName(QStringLiteral("pnlBack"));
    pnlBack->setGeometry(0, 0, 376, 76);
    pnlBack->setFrameShape(QFrame::Box);
    pnlBack->setFrameShadow(QFrame::Plain);
    pnlBack->setAutoFillBackground(true);
    QPalette white = pnlBack->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    pnlBack->setPalette(white);
    pnlBack->setAccessibleName(windowTitle());

    imgLoading = new LoadingSpinner(pnlBack);
    imgLoading->setObjectName(QStringLiteral("imgLoading"));
    imgLoading->setGeometry(23, 24, 32, 32);
    imgLoading->setAccessibleName(windowTitle());

    lblInfo = new QLabel(pnlBack);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setGeometry(80, 31, 273, 32);
    lblInfo->setWordWrap(true);
    lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Above the message: how far the transfer has gone.
    lblProgress = new QLabel(pnlBack);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setGeometry(80, 9, 273, 20);
    lblProgress->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette grey = lblProgress->palette();
    grey.setColor(QPalette::WindowText, QColor(0x55, 0x55, 0x55));
    lblProgress->setPalette(grey);
}

void TfrmProcessing::showMessage(const QString& text)
{
    setInfo(text);
    // Clearing the progress line keeps an earlier operation's count from showing under a new
    // message.
    lblProgress->clear();
    lblProgress->setAccessibleName(QString());
    centre();
    show();
    raise();
}

void TfrmProcessing::setInfo(const QString& text)
{
    lblInfo->setText(text);
    lblInfo->setAccessibleName(text);
}

void TfrmProcessing::setProgress(int number, int total)
{
    // The count is widened to 64 bits so that number × 100 cannot overflow int. For example, 3 of
    // 8 gives 300 / 8 = 37, truncated. A total of zero or less shows 0 rather than dividing.
    const int percent = total > 0 ? int(qint64(number) * 100 / total) : 0;
    const QString text = m_strings.format(
        u"strOtaChunkProgress", {QString::number(number), QString::number(total), QString::number(percent)});
    lblProgress->setText(text);
    lblProgress->setAccessibleName(text);
}

void TfrmProcessing::centre()
{
    // The window centres on the parent's screen when there is a parent, else on the primary
    // screen. With neither screen it stays where it is.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}
