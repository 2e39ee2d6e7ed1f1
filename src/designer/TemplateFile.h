#pragma once

#include "designer/DesignLayer.h"

#include <QSize>
#include <QString>

#include <vector>

/// The contents of a template file (.wt): the view's background and the
/// layers. See docs/template-format.md for the layout.
struct TemplateContents {
    LayerColor background = 0xFFFFFF;
    ViewBackgroundStyle backgroundStyle = ViewBackgroundStyle::Solid;
    int current = 0;
    std::vector<DesignLayer> layers;
};

/// Reads and writes template files. Loading checks every size against the
/// limits below, so a hostile file cannot exhaust memory.
namespace TemplateFile {

inline constexpr std::uint16_t kFormatVersion = 1;
inline constexpr int kMaxLayers = 1000;
inline constexpr int kMaxPictureSide = 8192;
/// All pictures of a file together (256 MiB of pixels).
inline constexpr qint64 kMaxTotalPixels = qint64(kMaxPictureSide) * kMaxPictureSide;
inline constexpr std::uint32_t kMaxTextBytes = 64 * 1024;
inline constexpr std::uint32_t kMaxUserDataBytes = 64 * 1024;
inline constexpr std::uint32_t kMaxPoints = 4096;
inline constexpr qint64 kMaxFileBytes = 512ll * 1024 * 1024;

/// Throws KvellisError with a message for the user unless a picture of this
/// size may join pictures of otherPixels pixels in one design: every side at
/// most kMaxPictureSide, all pictures together at most kMaxTotalPixels. Checked
/// when a picture is put into a design, so that every design saved opens again.
void checkPictureFits(QSize size, qint64 otherPixels = 0);

/// Serialises; deterministic (same contents, same bytes).
QByteArray toBytes(const TemplateContents& contents);
/// Parses; throws KvellisError with a message for the user.
TemplateContents fromBytes(const QByteArray& bytes);

/// A list of layers in the file's layer encoding (every property, records and
/// pictures included), as the clipboard carries them between designs and
/// between running copies. Deterministic.
QByteArray layersToBytes(const std::vector<DesignLayer>& layers);
/// Reads what layersToBytes wrote with the file's limits; throws KvellisError
/// on anything else. The layers come back unselected.
std::vector<DesignLayer> layersFromBytes(const QByteArray& bytes);

/// Writes atomically: a failed save leaves any previous file untouched.
void save(const TemplateContents& contents, const QString& path);
TemplateContents load(const QString& path);

} // namespace TemplateFile
