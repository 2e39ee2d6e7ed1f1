#pragma once

#include "link/ByteArray.h"
#include "transfer/ProductCatalog.h"

#include <QImage>

#include <cstdint>
#include <vector>

/// A plane of the badge buffer, one entry per pixel, in pixel order.
using BitString = std::vector<bool>;

/// Index of the palette colour nearest to `colour` (squared RGB distance);
/// ties go to the lower index, an empty palette gives 0.
int nearestColourIndex(QRgb colour, const BadgePalette& palette);

/// Adds a real amount to one byte channel in place, clamped to 0..255,
/// rounded down.
void clampAddByte(std::uint8_t& channel, double amount);

/// Packs bits eight to a byte, first bit in bit 7; a short last group keeps
/// its bits from bit 7 down with the rest zero.
ByteArray bitStringToBytes(const BitString& bits);

/// Floyd-Steinberg error diffusion onto `palette`, left to right in every row,
/// all four shares scaled by `strength`. `destination` becomes an 8-bit
/// indexed image of the source's size whose colour table is the palette.
void ditherToPalette(const QImage& source, QImage& destination, const BadgePalette& palette, double strength);

/// ditherToPalette straight to an RGB32 picture, exactly what the indexed
/// result converted to RGB32 would be, without the indexed copy.
QImage ditherToPaletteColours(const QImage& source, const BadgePalette& palette, double strength);

/// How many colours the layout of a type code can store (3, 2 or 16; 0 for
/// unknown codes). Pixels are only mapped to the first that many colours so
/// that a longer palette cannot shift the planes.
int layoutColourCount(int typeVal);

/// Size in bytes of the buffer of a `width` × `height` picture of a type.
qsizetype badgeBufferSize(int typeVal, int width, int height);

/// The pixel side of buildImageBuffer: mirrors and flips the flattened picture
/// as the type needs, maps every pixel to its colour index and packs planes or
/// 4-bit cells. Empty for type codes outside 0..6.
ByteArray encodeBadgePicture(const QImage& flattened, const BadgePalette& palette, int typeVal);

/// The inverse, for previews: the picture a badge of this type shows for the
/// buffer, in design orientation (RGB32). Throws KvellisError when the buffer
/// size does not fit the type and size.
QImage decodeBadgeBuffer(const ByteArray& buffer, int typeVal, int width, int height, const BadgePalette& palette);
/// The same picture as 8-bit indices into the layout's palette (its colour
/// table): a quarter of the memory, and written to a file much faster.
QImage decodeBadgeBufferIndexed(const ByteArray& buffer, int typeVal, int width, int height, const BadgePalette& palette);

/// The palette cut to the colours the layout of `typeVal` can store.
BadgePalette layoutPalette(const BadgePalette& palette, int typeVal);
