/*
 * Lays badges out on A4 PDF pages at 300 dots per inch, one grid cell per badge, with a caption
 * below each badge and a numbered header on each page. The constructor fixes the grid and scale
 * once. At true size it counts how many cells fit; otherwise it searches column counts for the
 * largest scale that holds the requested number. add places badges in reading order and opens a
 * new page when the current one is full. The first page and the painter are opened on first use,
 * and finish ends painting and returns the page count.
 */
#include "lists/ProofSheet.h"

#include "log/KvellisError.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kDpi = 300;
// A design pixel is taken as 1/96 inch, so true size is 300/96, about 3.125 device pixels per
// design pixel.
constexpr double kDesignDpi = 96.0;
// Space around and between badges, and for the caption under each, in device pixels.
constexpr double kGap = 0.04 * kDpi;
constexpr double kCaption = 0.16 * kDpi;
constexpr double kHeader = 0.30 * kDpi;
} // namespace

ProofSheet::ProofSheet(QIODevice& device, const QString& header, QSize badgeSize, int perPage)
    : m_header(header)
    , m_badge(badgeSize)
{
    if (m_badge.isEmpty())
        throw KvellisError(QStringLiteral("A proof sheet needs a badge with a size."));
    if (perPage < 0 || perPage > kMaxPerPage)
        throw KvellisError(QStringLiteral("--per-page wants a number from 1 to %1.").arg(kMaxPerPage));
    m_writer = std::make_unique<QPdfWriter>(&device);
    m_writer->setResolution(kDpi);
    m_writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                        QPageLayout::Millimeter));
    m_writer->setTitle(header);
    m_writer->setCreator(QStringLiteral("Kvellis"));
    const QRect page = m_writer->pageLayout().paintRectPixels(kDpi);
    // The header band takes the top kHeader pixels, 90 at 300 dpi, of the printable rect; the
    // badges share what is left.
    m_area = QRectF(0, kHeader, page.width(), page.height() - kHeader);

    const double w = m_badge.width();
    const double h = m_badge.height();
    // The largest scale at which one badge with its gap, plus the caption below, fits a cell of a
    // columns-by-rows grid.
    auto fit = [&](int columns, int rows) {
        const double cellW = m_area.width() / columns - kGap;
        const double cellH = m_area.height() / rows - kGap - kCaption;
        return std::min(cellW / w, cellH / h);
    };
    if (perPage == 0) {
        m_scale = kDpi / kDesignDpi;
        // Example: a 96-pixel-wide badge at scale 3.125 is 300 pixels wide, plus a 12-pixel gap
        // makes 312, so an area W pixels wide fits floor(W/312) columns, at least 1.
        m_columns = std::max(1, static_cast<int>(m_area.width() / (w * m_scale + kGap)));
        m_rows = std::max(1, static_cast<int>(m_area.height() / (h * m_scale + kGap + kCaption)));
        // A badge larger than the page is shrunk to the page.
        m_scale = std::min(m_scale, fit(m_columns, m_rows));
    } else {
        double best = -1;
        for (int columns = 1; columns <= perPage; ++columns) {
            // Rows are perPage divided by columns, rounded up; example: perPage 5 tries 1x5, 2x3,
            // 3x2, 4x2 and 5x1, and the strict comparison keeps the first grid with the best
            // scale.
            const int rows = (perPage + columns - 1) / columns;
            if (const double s = fit(columns, rows); s > best) {
                best = s;
                m_columns = columns;
                m_rows = rows;
            }
        }
        m_scale = best;
        // Exactly perPage badges a page, even where the grid has room for more.
        m_rows = (perPage + m_columns - 1) / m_columns;
    }
    // At true size a page holds every cell of the grid; otherwise it holds exactly perPage badges.
    m_perPageLimit = perPage == 0 ? m_columns * m_rows : perPage;
}

ProofSheet::~ProofSheet()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

void ProofSheet::startPage()
{
    // The painter begins on the writer, which already counts as the first page, so newPage is
    // called only for later pages.
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_writer.get()))
            throw KvellisError(QStringLiteral("The proof sheet cannot be drawn."));
    } else {
        m_writer->newPage();
    }
    ++m_pages;
    m_onPage = 0;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(static_cast<int>(kHeader * 0.45));
    font.setBold(true);
    m_painter->setFont(font);
    m_painter->setPen(Qt::black);
    m_painter->drawText(QRectF(0, 0, m_area.width(), kHeader), Qt::AlignLeft | Qt::AlignVCenter,
                        m_header + QStringLiteral("  ·  %1").arg(m_pages));
}

void ProofSheet::add(int row, const QString& name, const QImage& picture)
{
    // A page opens on the first badge, or when the current page already holds m_perPageLimit
    // badges.
    if (!m_painter || m_onPage == m_perPageLimit)
        startPage();
    const int column = m_onPage % m_columns;
    const int line = m_onPage / m_columns;
    ++m_onPage;
    const double cellW = m_area.width() / m_columns;
    const double cellH = m_area.height() / m_rows;
    // Badges of a list may be of several types: each at its own size, within its cell.
    const QSize badge = picture.isNull() ? m_badge : picture.size().boundedTo(m_badge);
    const QSizeF size(badge.width() * m_scale, badge.height() * m_scale);
    // The badge is centered across its cell and set half a gap below the cell's top; the caption
    // goes 2 pixels under it.
    const QRectF target(m_area.left() + column * cellW + (cellW - size.width()) / 2, m_area.top() + line * cellH + kGap / 2,
                        size.width(), size.height());
    // Badge pixels stay sharp squares: no smoothing when scaled.
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_painter->drawImage(target, picture);
    m_painter->setPen(QPen(Qt::gray, 1));
    m_painter->setBrush(Qt::NoBrush);
    // A 1-pixel gray frame just outside the picture.
    m_painter->drawRect(target.adjusted(-1, -1, 1, 1));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(static_cast<int>(kCaption * 0.55));
    m_painter->setFont(font);
    m_painter->setPen(Qt::black);
    const QRectF caption(m_area.left() + column * cellW, target.bottom() + 2, cellW, kCaption);
    m_painter->drawText(caption, Qt::AlignHCenter | Qt::AlignTop,
                        QFontMetricsF(font).elidedText(QStringLiteral("%1  %2").arg(row + 1).arg(name), Qt::ElideRight, cellW - kGap));
}

int ProofSheet::finish()
{
    // With no badge added, a page with only the header is still drawn, so the PDF has at least one
    // page.
    if (!m_painter)
        startPage();
    if (!m_painter->end())
        throw KvellisError(QStringLiteral("The proof sheet cannot be drawn."));
    // The painter is dropped before the writer it paints on, and both are released, so the
    // destructor finds no active painter to end.
    m_painter.reset();
    m_writer.reset();
    return m_pages;
}
