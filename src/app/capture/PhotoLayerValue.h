#pragma once

#include "designer/DesignLayer.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <optional>

/// What a captured photo becomes in a design: a picture layer marked with
/// photoLayerGuid, 240 × 180 pixels, a new one at (40, 40). The editing
/// service adds or replaces the layer; these functions only build its value.

/// Size of every photo layer; also the 4 : 3 proportion a Shift-drag keeps.
inline constexpr QSize kPhotoLayerSize{240, 180};
/// Where a new photo layer is placed.
inline constexpr QPoint kNewPhotoLayerPosition{40, 40};

/// The size of a photo layer in a design of `design` pixels: 240 × 180, or on
/// a design too small for that the largest 4 : 3 box inside it. An empty
/// design size means no limit.
QSize photoLayerSize(QSize design = QSize());

/// The cropped picture scaled to `size`; the capture window keeps its crop at
/// 4 : 3, so nothing is distorted. A null picture for a null one.
QImage photoLayerPicture(const QImage& cropped, QSize size = kPhotoLayerSize);

/// A new photo layer holding the cropped picture, at (40, 40) or nearer the
/// top-left corner where the design needs it, inside the design; nothing for a
/// null picture.
std::optional<DesignLayer> newPhotoLayer(const QImage& cropped, QSize design = QSize());

/// The photo layer current with its picture replaced by the cropped one and its
/// size set back to the photo size of the design; its place (moved only as far
/// as the design's edge needs) and every other property stay. Nothing for a
/// null picture.
std::optional<DesignLayer> recapturedPhotoLayer(const DesignLayer& current, const QImage& cropped,
                                                QSize design = QSize());

/// Whether double-clicking the layer at index should capture its photo again:
/// a picture layer above the background marked with photoLayerGuid.
bool isPhotoLayer(const DesignLayer& layer, int index);
