#pragma once

#include "designer/DesignRecords.h"

#include "log/KvellisError.h"

#include <QImage>
#include <QString>

#include <optional>

/// The barcode generator shared by all barcode layers, on libzint. Settings
/// stay from one use to the next; the picture is drawn again only after a
/// setting changed. Black on white, no border, no white space, no rotation.
class BarcodeGenerator {
public:
    BarcodeGenerator() = default;

    BarcodeSymbology symbology() const { return m_symbology; }
    void setSymbology(BarcodeSymbology s);
    const QString& inputText() const { return m_inputText; }
    void setInputText(const QString& text);
    int barHeight() const { return m_barHeight; }
    void setBarHeight(int height);
    double scale() const { return m_scale; }
    void setScale(double scale);
    bool showText() const { return m_showText; }
    void setShowText(bool on);

    /// The barcode as a 32-bit picture (RGB32). Throws KvellisError with the
    /// reason (refusal(), or what the library's refusal means, in our own
    /// words) when the data cannot be drawn; the previous picture is kept and
    /// the next call tries again.
    QImage picture();
    /// The last picture made (null before the first success).
    const QImage& lastPicture() const { return m_picture; }

    /// Why `data` cannot be carried by a symbology, in the user's terms (a
    /// string-table error), or nothing when it can. The library would take
    /// some such data anyway and draw a code that reads as something else.
    static std::optional<KvellisError> refusal(BarcodeSymbology s, const QString& data);
    /// The symbology's name as people know it ("Code 128").
    static QString displayName(BarcodeSymbology s);

    /// The library's symbol type for a symbology (BARCODE_QRCODE, ...).
    static int zintSymbolType(BarcodeSymbology s);

private:
    BarcodeSymbology m_symbology = BarcodeSymbology::QrCode;
    QString m_inputText = QStringLiteral("123456");
    int m_barHeight = 50;
    double m_scale = 1.0;
    bool m_showText = true;
    bool m_dirty = true;
    QImage m_picture;
};

