#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

/// Geometry of the still picture in the capture window: where the picture is
/// drawn in its view and how a selection drawn on the view maps back to the
/// picture's own pixels. Pure functions, so the mapping is tested apart from
/// any widget.

/// Where a picture of pictureSize is drawn in a view of viewSize: shrunk to
/// fit with its proportions kept when larger than the view, never enlarged,
/// centred. Empty for an empty picture or view.
QRectF fittedPictureRect(QSize pictureSize, QSize viewSize);

/// The picture edge coordinate under a view point: (0, 0) is the picture's
/// top-left corner, (width, height) its bottom-right one. Points outside the
/// drawn picture are clamped to its border.
QPoint viewToPicture(QPointF viewPoint, QSize pictureSize, QSize viewSize);

/// Where a rectangle of picture pixels is drawn in the view.
QRectF pictureToView(const QRect& pictureRect, QSize pictureSize, QSize viewSize);

/// The selection spanned by two picture edge coordinates (the point where the
/// drag began and where the mouse is now), kept inside the picture.
///
/// With a non-empty aspect (such as 4 : 3, or 240 : 180 which is the same) the
/// selection is exactly 4k × 3k pixels, grows from the anchor
/// toward the current point, follows the larger of the two drag distances and
/// stops at the picture's border. An empty result means no selection.
QRect selectionRect(QPoint anchor, QPoint current, QSize pictureSize, QSize aspect = QSize());
