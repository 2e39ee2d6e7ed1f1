#pragma once

#include "designer/DesignLayer.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <optional>

/// What a captured photo becomes in a design: a picture layer marked with
/// PhotoLayerGuid, 240 × 180 pixels, a new one at (40, 40). The editing
/// service adds or replaces the layer; these functions only build its value.

/// Size of every photo layer; also the 4 : 3 proportion a Shift-drag keeps.
inline constexpr QSize kPhotoLayerSize{240, 180};
/// Where a new photo layer is placed.
inline constexpr QPoint kNewPhotoLayerPosition{40, 40};

/// The cropped picture scaled to the photo layer's size, whatever its
/// proportions; a null picture for a null one.
QImage photoLayerPicture(const QImage& cropped);

/// A new photo layer holding the cropped picture; nothing for a null picture.
std::optional<DesignLayer> newPhotoLayer(const QImage& cropped);

/// The photo layer current with its picture replaced by the cropped one and its
/// size set back to 240 × 180; its place and every other property stay.
/// Nothing for a null picture.
std::optional<DesignLayer> recapturedPhotoLayer(const DesignLayer& current, const QImage& cropped);

/// Whether double-clicking the layer at index should capture its photo again:
/// a picture layer above the background marked with PhotoLayerGuid.
bool isPhotoLayer(const DesignLayer& layer, int index);
