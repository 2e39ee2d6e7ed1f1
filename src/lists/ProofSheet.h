#pragma once

#include <QImage>
#include <QString>

#include <memory>

class QIODevice;
class QPdfWriter;
class QPainter;

/// A proof sheet of a list: a PDF of A4 pages showing every badge as it will
/// show (the picture the badge's buffer decodes to), each with its row number
/// and first-column value under it, and on each page a header line. Badges
/// are drawn at their true size (one design pixel is 1/96 inch, as fonts are
/// sized) as many as fit a page, or scaled to a grid of a given number per
/// page. Badges are added one at a time, so a long list is never held whole.
/// UI-free.
class ProofSheet {
public:
    /// perPage 0: true size. The header is printed as given at the top of
    /// each page, followed by the page number.
    /// The PDF goes to `device`, open for writing; the caller keeps it until
    /// finish() and then commits it.
    ProofSheet(QIODevice& device, const QString& header, QSize badgeSize, int perPage = 0);
    ~ProofSheet();

    /// Most badges a page may be asked to hold.
    static constexpr int kMaxPerPage = 100;

    /// Adds the next badge: its 0-based row and name, and its picture.
    void add(int row, const QString& name, const QImage& picture);
    /// Ends the document; throws KvellisError when painting fails.
    /// Returns the number of pages.
    int finish();

    int perPage() const { return m_columns * m_rows; }

private:
    void startPage();

    QString m_header;
    QSize m_badge;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    int m_columns = 1;
    int m_rows = 1;
    double m_scale = 1.0; // device pixels per design pixel
    QRectF m_area;        // the page below the header, device pixels
    int m_perPageLimit = 1;
    int m_onPage = 0;
    int m_pages = 0;
};
