#pragma once

// Pictures and colours shared by the transfer tests.

#include <QImage>

#include <set>

inline const QRgb kWhite = qRgb(255, 255, 255);
inline const QRgb kBlack = qRgb(0, 0, 0);
inline const QRgb kRed = qRgb(255, 0, 0);

/// A w × h picture of one colour (RGB32).
inline QImage solid(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

/// The distinct colours of a picture, opaque.
inline std::set<QRgb> coloursOf(const QImage& img)
{
    std::set<QRgb> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            out.insert(img.pixel(x, y) | 0xFF000000u);
    return out;
}
