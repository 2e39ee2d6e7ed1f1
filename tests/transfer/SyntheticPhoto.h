#pragma once

// A photo-like test picture made with integer arithmetic only, so that it is
// the same on every machine and every Qt version: smooth light and colour
// fields (value noise at three scales), a soft-edged round subject and fine
// grain like a camera's. Golden hashes of encoded buffers and the benchmarks
// both use it.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace synthetic_photo_detail {

inline std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = seed * 0x9E3779B9u ^ x * 0x85EBCA6Bu ^ y * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

/// Value noise in 0..255 on a lattice of `cell` pixels, bilinear in between.
inline int valueNoise(int x, int y, int cell, std::uint32_t seed)
{
    const int cx = x / cell;
    const int cy = y / cell;
    const int fx = x % cell;
    const int fy = y % cell;
    auto v = [&](int i, int j) { return int(hash(std::uint32_t(cx + i), std::uint32_t(cy + j), seed) & 0xFF); };
    const int top = v(0, 0) * (cell - fx) + v(1, 0) * fx;
    const int bottom = v(0, 1) * (cell - fx) + v(1, 1) * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

} // namespace synthetic_photo_detail

/// A `width` × `height` photo-like picture (RGB32); `seed` picks the scene.
inline QImage syntheticPhoto(int width, int height, std::uint32_t seed = 1)
{
    using namespace synthetic_photo_detail;
    QImage img(width, height, QImage::Format_RGB32);
    const int cx = width * 2 / 5;
    const int cy = height / 2;
    const int radius = std::max(1, std::min(width, height) / 3);
    const int edge = std::max(1, radius / 8);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int c[3];
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t s = seed * 3 + std::uint32_t(k);
                // A sky-to-ground light fall, then fields of colour at three scales.
                const int light = 200 - 120 * y / std::max(1, height);
                const int n = (4 * valueNoise(x, y, 97, s) + 2 * valueNoise(x, y, 23, s + 101) + valueNoise(x, y, 5, s + 211)) / 7;
                c[k] = (light + 2 * n) / 3;
            }
            // A warm round subject with a soft rim.
            const int dx = x - cx;
            const int dy = y - cy;
            // sqrt is exactly rounded, so its floor is the integer root everywhere.
            const int d = int(std::sqrt(double(dx * dx + dy * dy)));
            const int inside = std::clamp((radius - d) * 256 / edge, 0, 256);
            const int subject[3] = {220 - dy * 60 / radius, 150 - dx * 40 / radius, 110 + dx * 30 / radius};
            const int grain = int(hash(std::uint32_t(x), std::uint32_t(y), seed + 7) % 13) - 6;
            for (int k = 0; k < 3; ++k)
                c[k] = std::clamp((c[k] * (256 - inside) + subject[k] * inside) / 256 + grain, 0, 255);
            line[x] = qRgb(c[0], c[1], c[2]);
        }
    }
    return img;
}
