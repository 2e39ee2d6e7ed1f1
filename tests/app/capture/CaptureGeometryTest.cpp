/*
 * Checks the geometry the capture window relies on: where a picture is drawn inside a view, how
 * view points map back to picture pixels, and how a dragged box is clamped and held to an aspect.
 * Each table row feeds one parameterized test, and gtest names each case after the row's name
 * field. The mapping test chains viewToPicture and selectionRect, then maps the result back with
 * pictureToView, so these must agree with fittedPictureRect.
 */
#include "app/capture/CaptureGeometry.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// drawn is the expected rect in view coordinates; an empty QRectF means nothing is drawn.
struct FitCase {
    const char* name;
    QSize picture;
    QSize view;
    QRectF drawn;
};

// Lets gtest print a failing row by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const FitCase& c)
{
    return os << c.name;
}

class FittedPictureRect : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittedPictureRect, ShrinksLargePicturesKeepsSmallOnesAndCentres)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(fittedPictureRect(c.picture, c.view), c.drawn);
}

// Expected rects use the smaller of the two size ratios and then centre the result. 1280 × 960 in
// 960 × 540 scales by min(0.75, 0.5625) = 0.5625 to 720 × 540, with left (960 − 720) / 2 = 120.
// 2000 × 500 in 1000 × 800 scales by 0.5 to 1000 × 250, with top (800 − 250) / 2 = 275. A 640 ×
// 480 picture stays at its own size.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FittedPictureRect,
    ::testing::Values(
        FitCase{"small_picture_centred_unscaled", {640, 480}, {960, 540}, {160, 30, 640, 480}},
        FitCase{"exact_fit", {960, 540}, {960, 540}, {0, 0, 960, 540}},
        FitCase{"full_hd_halved", {1920, 1080}, {960, 540}, {0, 0, 960, 540}},
        FitCase{"tall_limited_by_height", {1280, 960}, {960, 540}, {120, 0, 720, 540}},
        FitCase{"wide_limited_by_width", {2000, 500}, {1000, 800}, {0, 275, 1000, 250}},
        FitCase{"empty_picture", {0, 0}, {960, 540}, {}},
        FitCase{"empty_view", {640, 480}, {0, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DragCase {
    const char* name;
    QSize picture;
    QSize view;
    QPointF from;  // view points
    QPointF to;
    QRect selection;  // picture pixels
};

std::ostream& operator<<(std::ostream& os, const DragCase& c)
{
    return os << c.name;
}

class SelectionMapping : public ::testing::TestWithParam<DragCase> {};

TEST_P(SelectionMapping, ViewDragBecomesPicturePixels)
{
    const DragCase& c = GetParam();
    // Both drag ends are mapped before the box is built in picture pixels, so the drag direction
    // does not matter: drag_up_left gives the same box as unscaled_offset.
    const QRect selection = selectionRect(viewToPicture(c.from, c.picture, c.view),
                                          viewToPicture(c.to, c.picture, c.view), c.picture);
    EXPECT_EQ(selection, c.selection);
    // Drawn back on the view, the selection covers what was dragged (inside the picture).
    if (!selection.isEmpty()) {
        const QRectF drawn = pictureToView(selection, c.picture, c.view);
        // The part of the drag outside the drawn picture is cut off before comparing, because the
        // selection was clamped to the picture. The one-pixel tolerance covers rounding to whole
        // picture pixels.
        const QRectF dragged = QRectF(c.from, c.to).normalized().intersected(fittedPictureRect(c.picture, c.view));
        EXPECT_NEAR(drawn.left(), dragged.left(), 1.0);
        EXPECT_NEAR(drawn.top(), dragged.top(), 1.0);
        EXPECT_NEAR(drawn.right(), dragged.right(), 1.0);
        EXPECT_NEAR(drawn.bottom(), dragged.bottom(), 1.0);
    }
}

// In beyond_bottom_right, (700, 400) maps to (540, 370) and (959, 539) maps to (799, 509), which
// is clamped to the 640 × 480 corner, giving 100 × 110. In outside_only_is_nothing both ends map
// left of and above the picture, so both clamp to the origin and the box has no area.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SelectionMapping,
    ::testing::Values(
        // 640 × 480 in 960 × 540 sits at (160, 30) unscaled.
        DragCase{"unscaled_offset", {640, 480}, {960, 540}, {260, 130}, {560, 430}, {100, 100, 300, 300}},
        DragCase{"drag_up_left", {640, 480}, {960, 540}, {560, 430}, {260, 130}, {100, 100, 300, 300}},
        // 1920 × 1080 shown at half size: each view pixel is two picture pixels.
        DragCase{"halved", {1920, 1080}, {960, 540}, {100, 50}, {250, 200}, {200, 100, 300, 300}},
        // 1280 × 960 at 0.5625 from (120, 0): 180 × 135 view pixels are 320 × 240.
        DragCase{"scaled_and_offset", {1280, 960}, {960, 540}, {120, 0}, {300, 135}, {0, 0, 320, 240}},
        DragCase{"clamped_to_picture", {640, 480}, {960, 540}, {0, 0}, {260, 130}, {0, 0, 100, 100}},
        DragCase{"beyond_bottom_right", {640, 480}, {960, 540}, {700, 400}, {959, 539}, {540, 370, 100, 110}},
        DragCase{"outside_only_is_nothing", {640, 480}, {960, 540}, {10, 10}, {100, 20}, {}},
        DragCase{"click_is_nothing", {640, 480}, {960, 540}, {300, 300}, {300, 300}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AspectCase {
    const char* name;
    QPoint anchor;
    QPoint current;
    QRect selection;
};

std::ostream& operator<<(std::ostream& os, const AspectCase& c)
{
    return os << c.name;
}

class AspectSelection : public ::testing::TestWithParam<AspectCase> {};

TEST_P(AspectSelection, ShiftDragKeepsFourToThreeInsideThePicture)
{
    const AspectCase& c = GetParam();
    const QSize picture(640, 480);
    const QRect selection = selectionRect(c.anchor, c.current, picture, QSize(4, 3));
    EXPECT_EQ(selection, c.selection);
    EXPECT_EQ(selection.width() * 3, selection.height() * 4);
    EXPECT_TRUE(QRect(QPoint(0, 0), picture).contains(selection) || selection.isEmpty());
}

// In stops_at_border there are 140 × 80 pixels of room from the anchor. The box grows in 4 × 3
// steps, and 26 steps (104 × 78) is the most that fits under the 80-pixel height. In up_and_left
// the drag is 200 wide and 50 high, so the width decides: 200 × 150, growing up from the anchor to
// top 150.
INSTANTIATE_TEST_SUITE_P(
    Drags, AspectSelection,
    ::testing::Values(
        AspectCase{"taller_drag_follows_height", {100, 100}, {400, 400}, {100, 100, 400, 300}},
        AspectCase{"wider_drag_follows_width", {100, 100}, {500, 150}, {100, 100, 400, 300}},
        AspectCase{"stops_at_border", {500, 400}, {639, 479}, {500, 400, 104, 78}},
        AspectCase{"up_and_left", {300, 300}, {100, 250}, {100, 150, 200, 150}},
        AspectCase{"whole_picture", {0, 0}, {640, 480}, {0, 0, 640, 480}},
        AspectCase{"too_small", {10, 10}, {12, 11}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 240 : 180 reduces by their common factor 60 to 4 : 3, so the box grows in 4 × 3 steps. A 7 × 6
// drag therefore gives two steps, 8 × 6, decided by the 6-pixel height.
TEST(SelectionRect, AnAspectGivenAsASizeStepsInItsLowestTerms)
{
    EXPECT_EQ(selectionRect({100, 100}, {400, 400}, {640, 480}, QSize(240, 180)), QRect(100, 100, 400, 300));
    EXPECT_EQ(selectionRect({0, 0}, {7, 6}, {640, 480}, QSize(240, 180)), QRect(0, 0, 8, 6));
}

// With no aspect the box is the drag itself. A drag with no width, or a picture of size zero,
// gives an empty rect.
TEST(SelectionRect, WithoutAspectFollowsTheMouseExactly)
{
    EXPECT_EQ(selectionRect({10, 20}, {310, 70}, {640, 480}), QRect(10, 20, 300, 50));
    EXPECT_EQ(selectionRect({10, 20}, {10, 70}, {640, 480}), QRect());
    EXPECT_EQ(selectionRect({10, 20}, {310, 70}, {0, 0}), QRect());
}

} // namespace
