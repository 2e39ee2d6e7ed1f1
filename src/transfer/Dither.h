#pragma once

#include "designer/DitherChoice.h"
#include "transfer/ProductCatalog.h"

#include <QImage>

/// One error-diffusion kernel: where the error of a pixel goes, as shares of
/// `divisor`, for a scan from left to right (mirrored on right-to-left rows).
struct DiffusionKernel {
    struct Share {
        int dx;
        int dy;
        int weight;
    };
    std::vector<Share> shares;
    int divisor = 1;
};

/// The kernel of an error-diffusion method; empty for None and ordered methods.
const DiffusionKernel& diffusionKernel(DitherMethod method);

/// Reduces a picture to the palette by a method. The result is an 8-bit
/// indexed image of the source's size whose colour table is the palette.
/// The classic choice (Floyd-Steinberg 0.75, row by row, RGB distance) gives
/// exactly what ditherToPalette gives. With `perceptual`, colours are matched
/// in OKLab against `inks` (the colours the panel shows, one per palette
/// colour; the palette itself when `inks` does not fit) and the error is
/// diffused in linear light (ordered methods: thresholds spread in linear
/// light and colours matched there, which keeps the mean light); otherwise by
/// squared RGB distance to the palette.
QImage ditherToIndexed(const QImage& source, const BadgePalette& palette, const DitherChoice& choice,
                       const BadgePalette& inks = {});

/// The same as RGB32 in the palette's colours, as the indexed picture
/// converts.
QImage ditherToColours(const QImage& source, const BadgePalette& palette, const DitherChoice& choice,
                       const BadgePalette& inks = {});

/// Colour spaces used by the perceptual match, exposed for measurements.
namespace ColourSpace {
/// sRGB byte → linear light 0..1.
float srgbToLinear(int value);
/// Linear light 0..1 → OKLab (L, a, b).
void linearToOklab(const float rgb[3], float lab[3]);
} // namespace ColourSpace
