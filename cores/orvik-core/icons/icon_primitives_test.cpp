/*
 * Tests the way from a rectangle to recorded shapes: fitting the grid, rounding corners, building
 * curve points and drawing the primitives. Most drawing tests make a canvas of a chosen unit on a
 * recording painter, call one or more primitives and inspect the recorded shapes in drawing order,
 * while the corner tests call the geometry directly. Small units such as 0.2 or 0.3 bring out the
 * floors measured in screen points, and a translucent colour brings out the missing end dots.
 * Where shapes are reached by index, their number is mostly asserted first.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "orvik-core/icons/icon_canvas.h"
#include "orvik-core/icons/icon_outlines.h"
#include "orvik-core/icons/icon_points.h"
#include "orvik-core/icons/icon_primitives.h"
#include "orvik-core/icons/icon_test_support.h"

namespace orvik {
namespace {

using testing::distance;
using testing::kOpaque;
using testing::kTranslucent;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The result is dereferenced unchecked, so the unit has to be one for which the fit succeeds. The
// painter must outlive the canvas, which draws through it.
IconCanvas unit_canvas(RecordingPainter& painter, float unit, IconColor color = kOpaque) {
    return *fit_icon_grid(painter, testing::grid_rect(unit), color);
}

// For a case that is not drawable, unit and origin are never read. An origin coordinate that is
// not finite marks an axis that is left unchecked.
struct FitCase {
    const char* name;
    IconRect rect;
    bool drawable;
    float unit;
    IconPoint origin;
};

TEST(FitIconGrid, FitsTheLargestCentredSquareOrNothing) {
    // The grid is 20 units wide, so the unit is the shorter side divided by 20. For 30 by 20 that
    // is 1, and the spare 10 points are split into an x offset of 5. The tall one is 40 by 80:
    // unit 2, with y starting at 10 + 20 = 30.
    const FitCase cases[] = {
        {"30 by 20 keeps the centred square", {{0, 0}, {30, 20}}, true, 1.0f, {5, 0}},
        {"tall rectangle", {{10, 10}, {50, 90}}, true, 2.0f, {10, 30}},
        {"NaN width uses the height", {{0, 0}, {kNaN, 20}}, true, 1.0f, {kNaN, 0}},
        {"NaN height uses the width", {{0, 0}, {40, kNaN}}, true, 2.0f, {0, kNaN}},
        {"infinite width with height 20", {{0, 0}, {kInf, 20}}, true, 1.0f, {kInf, 0}},
        {"zero width", {{5, 5}, {5, 30}}, false, 0, {}},
        {"negative width", {{10, 0}, {0, 20}}, false, 0, {}},
        {"negative height", {{0, 20}, {20, 0}}, false, 0, {}},
        {"both infinite", {{0, 0}, {kInf, kInf}}, false, 0, {}},
        {"both NaN", {{0, 0}, {kNaN, kNaN}}, false, 0, {}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPainter painter;
        const auto canvas = fit_icon_grid(painter, c.rect, kOpaque);
        ASSERT_EQ(canvas.has_value(), c.drawable);
        // Having no canvas is the expected result here, and there is nothing more to compare.
        if (!canvas) continue;
        EXPECT_FLOAT_EQ(canvas->unit, c.unit);
        // The stroke is 1.42 grid units wide, so it grows with the icon.
        EXPECT_FLOAT_EQ(canvas->stroke_width, 1.42f * c.unit);
        EXPECT_EQ(canvas->color, kOpaque);
        EXPECT_EQ(canvas->stroke_color, kOpaque);
        // NaN compares unequal even to itself, so a non-finite origin cannot be checked this way.
        if (std::isfinite(c.origin.x)) {
            EXPECT_FLOAT_EQ(canvas->origin.x, c.origin.x);
        }
        if (std::isfinite(c.origin.y)) {
            EXPECT_FLOAT_EQ(canvas->origin.y, c.origin.y);
        }
    }
}

TEST(RoundCorners, LeavesShortListsAndTinyRadiiAlone) {
    const std::vector<IconPoint> corner{{0, 0}, {10, 0}, {10, 10}};
    // 0.02 is the largest radius that still counts as no rounding, because the limit itself is
    // included.
    EXPECT_EQ(round_corners(corner, false, 0.02f), corner);
    EXPECT_EQ(round_corners(corner, true, 0.0f), corner);
    const std::vector<IconPoint> two{{0, 0}, {10, 0}};
    EXPECT_EQ(round_corners(two, true, 1.0f), two);
}

TEST(RoundCorners, RightAngleBecomesAQuarterCircleFillet) {
    const std::vector<IconPoint> corner{{0, 0}, {10, 0}, {10, 10}};
    const auto out = round_corners(corner, false, 0.38f);
    // Two end points kept as they are plus a fillet of six.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out.front(), corner.front());
    EXPECT_EQ(out.back(), corner.back());
    // In a right angle the centre lies one radius inside each edge: 10 - 0.38 across and 0.38
    // down.
    const IconPoint centre{9.62f, 0.38f};
    for (std::size_t i = 1; i <= 6; ++i) EXPECT_NEAR(distance(out[i], centre), 0.38f, 1e-5f) << i;
    // The fillet starts on the incoming edge and ends on the outgoing one,
    // 0.38 units from the corner along each.
    EXPECT_NEAR(out[1].x, 9.62f, 1e-5f);
    EXPECT_NEAR(out[1].y, 0.0f, 1e-5f);
    EXPECT_NEAR(out[6].x, 10.0f, 1e-5f);
    EXPECT_NEAR(out[6].y, 0.38f, 1e-5f);
}

TEST(RoundCorners, FilletNeverTakesMoreThanFortyFivePercentOfAnEdge) {
    // Both edges are 0.5 long, so the fillet may take 0.45 * 0.5 = 0.225 of each instead of the
    // 1.6 asked for. In a right angle the radius shrinks to the same 0.225.
    const std::vector<IconPoint> corner{{0, 0}, {0.5f, 0}, {0.5f, 0.5f}};
    const auto out = round_corners(corner, false, 1.6f);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_NEAR(out[1].x, 0.5f - 0.225f, 1e-5f);
    EXPECT_NEAR(out[6].y, 0.225f, 1e-5f);
    EXPECT_NEAR(distance(out[1], {0.275f, 0.225f}), 0.225f, 1e-5f);
}

TEST(RoundCorners, KeepsStraightFoldedAndDegenerateCornersSharp) {
    struct Case {
        const char* name;
        std::vector<IconPoint> points;
    };
    // Each case leaves through a different guard. The first two have a cosine of about -0.999 and
    // almost 1, both beyond 0.996; the third has an edge of length zero; in the last the edges of
    // 0.05 allow a fillet of only 0.0225.
    const Case cases[] = {
        {"nearly straight", {{0, 0}, {10, 0}, {20, 0.5f}}},
        {"folded back", {{0, 0}, {10, 0}, {0, 0.1f}}},
        {"zero-length edge", {{0, 0}, {10, 0}, {10, 0}}},
        {"fillet below 0.03 units", {{0, 0}, {0.05f, 0}, {0.05f, 0.05f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact equality is right here, since a sharp corner is copied and not computed.
        EXPECT_EQ(round_corners(c.points, false, 0.38f), c.points);
    }
}

TEST(RoundCorners, ClosedListsRoundEveryVertex) {
    const std::vector<IconPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_EQ(round_corners(square, true, 1.0f).size(), 24u);
    // The open square keeps its two ends and rounds two corners, 2 + 12 = 14, where the closed one
    // rounds four.
    EXPECT_EQ(round_corners(square, false, 1.0f).size(), 6u * 4 - 10);
}

TEST(PointBuilders, ArcRunsClockwiseOverTheInclusiveRange) {
    RecordingPainter painter;
    const IconCanvas canvas = unit_canvas(painter, 2.0f);
    // Four steps over half a turn are 45 degrees each, and both ends are included, hence five
    // points. At unit 2 the first is (10 + 5) * 2 = 30 across.
    const auto half = collect_arc_points(canvas, 10, 10, 5, 0, kIconPi, 4, 0, 4);
    ASSERT_EQ(half.size(), 5u);
    EXPECT_NEAR(half[0].x, 30.0f, 1e-4f);
    EXPECT_NEAR(half[0].y, 20.0f, 1e-4f);
    EXPECT_NEAR(half[2].x, 20.0f, 1e-4f);  // angle pi/2 is straight down on screen
    EXPECT_NEAR(half[2].y, 30.0f, 1e-4f);
    EXPECT_NEAR(half[4].x, 10.0f, 1e-4f);

    EXPECT_EQ(collect_arc_points(canvas, 10, 10, 5, 0, kIconPi, 4, 1, 2).size(), 2u);
    // A start index above the end index means an empty range, not one walked backwards.
    EXPECT_TRUE(collect_arc_points(canvas, 10, 10, 5, 0, kIconPi, 4, 3, 2).empty());
    EXPECT_TRUE(collect_bezier_points(canvas, {}, {}, {}, {}, 4, 5, 4).empty());

    // With n = 1 only the two ends of the quarter arc are built: (10 + 6) * 2 = 32 across for the
    // first and (10 + 2) * 2 = 24 down for the second.
    const auto oval = collect_ellipse_arc_points(canvas, 10, 10, 6, 2, 0, kIconPi / 2, 1, 0, 1);
    ASSERT_EQ(oval.size(), 2u);
    EXPECT_NEAR(oval[0].x, 32.0f, 1e-4f);
    EXPECT_NEAR(oval[1].y, 24.0f, 1e-4f);
}

TEST(PointBuilders, ShapePointsAreHalfOpenAndBezierHitsItsEnds) {
    RecordingPainter painter;
    const IconCanvas canvas = unit_canvas(painter, 1.0f);
    const auto ring = collect_shape_points(canvas, 10, 10, 4, 2, 8, 0, 8);
    ASSERT_EQ(ring.size(), 8u);
    EXPECT_NEAR(ring[0].x, 14.0f, 1e-5f);
    // Index 2 of 8 is a quarter turn, so the point lies ry = 2 below the centre.
    EXPECT_NEAR(ring[2].y, 12.0f, 1e-5f);

    const auto curve = collect_bezier_points(canvas, {2, 2}, {2, 10}, {10, 10}, {10, 2}, 4, 0, 4);
    ASSERT_EQ(curve.size(), 5u);
    // The ends can be compared exactly, because there one Bezier weight is 1 and the others are 0.
    EXPECT_EQ(curve.front(), (IconPoint{2, 2}));
    EXPECT_EQ(curve.back(), (IconPoint{10, 2}));
    EXPECT_NEAR(curve[2].x, 6.0f, 1e-5f);
    EXPECT_NEAR(curve[2].y, 8.0f, 1e-5f);  // 0.125*2 + 0.375*10 + 0.375*10 + 0.125*2
}

TEST(Segment, IsACapsuleWithAHalfWidthFloor) {
    // At unit 0.2 the width would be 0.284 points; the floor of 0.45 on the half width makes it
    // 0.9. The end points still follow the unit, so only the thickness is affected.
    for (const float unit : {1.0f, 0.2f}) {
        SCOPED_TRACE(unit);
        RecordingPainter painter;
        stroke_segment(unit_canvas(painter, unit), 2, 5, 12, 5, 1.42f);
        ASSERT_EQ(painter.shapes().size(), 1u);
        const RecordedShape& s = painter.shapes()[0];
        ASSERT_TRUE(testing::is_capsule(s));
        EXPECT_EQ(s.fill, kOpaque);
        const auto g = testing::capsule_geometry(s);
        EXPECT_NEAR(g.width, unit == 1.0f ? 1.42f : 0.9f, 1e-4f);
        EXPECT_NEAR(g.a.x, 2 * unit, 1e-4f);
        EXPECT_NEAR(g.b.x, 12 * unit, 1e-4f);
        // Points 0..6 go round the far end B, the round cap beyond it.
        EXPECT_NEAR(s.points[3].x, 12 * unit + g.width / 2, 1e-4f);
    }
}

TEST(Segment, ZeroLengthBecomesADot) {
    // Half of 1.42 is 0.71 at unit 1. At unit 0.5 it would be 0.355 and the segment floor of 0.45
    // takes over, not the larger floor that dot uses.
    for (const auto& [unit, radius] : {std::pair{1.0f, 0.71f}, std::pair{0.5f, 0.45f}}) {
        RecordingPainter painter;
        stroke_segment(unit_canvas(painter, unit), 10, 10, 10, 10, 1.42f);
        ASSERT_EQ(painter.shapes().size(), 1u);
        const RecordedShape& s = painter.shapes()[0];
        EXPECT_EQ(s.kind, ShapeKind::Circle);
        EXPECT_NEAR(s.radius, radius, 1e-5f);
        EXPECT_EQ(s.fill, kOpaque);
        EXPECT_TRUE(s.stroke.is_empty());
    }
}

TEST(Dot, RadiusNeverFallsBelowThreeQuartersOfAPoint) {
    // The middle unit is the one below the floor: 1.25 * 0.3 = 0.375 is raised to 0.75, while the
    // other two scale freely.
    for (const auto& [unit, radius] : {std::pair{1.0f, 1.25f}, std::pair{0.3f, 0.75f}, std::pair{4.0f, 5.0f}}) {
        RecordingPainter painter;
        dot(unit_canvas(painter, unit), 10, 10, 1.25f);
        EXPECT_NEAR(painter.shapes().at(0).radius, radius, 1e-5f) << unit;
    }
    // Outline circles have no floor.
    RecordingPainter painter;
    stroke_circle(unit_canvas(painter, 0.3f), 10, 10, 1.25f);
    EXPECT_NEAR(painter.shapes().at(0).radius, 0.375f, 1e-6f);
    EXPECT_TRUE(painter.shapes()[0].fill.is_transparent());
}

TEST(StrokePath, OpaqueColoursGetRoundEndDotsOthersKeepFlatEnds) {
    const std::vector<IconPoint> pts{{1, 1}, {5, 1}, {5, 6}};
    {
        RecordingPainter painter;
        stroke_path(unit_canvas(painter, 0.3f), pts);
        const auto& shapes = painter.shapes();
        // The path comes first, then the dots for its first and last point.
        ASSERT_EQ(shapes.size(), 3u);
        EXPECT_EQ(shapes[0].kind, ShapeKind::Path);
        EXPECT_FALSE(shapes[0].closed);
        EXPECT_TRUE(shapes[0].fill.is_transparent());
        EXPECT_NEAR(shapes[0].stroke.width, 0.426f, 1e-5f);
        // The end dots are half the stroke wide: no dot floor applies.
        EXPECT_EQ(shapes[1].points[0], pts.front());
        EXPECT_EQ(shapes[2].points[0], pts.back());
        // Half of 1.42 * 0.3 = 0.426.
        EXPECT_NEAR(shapes[1].radius, 0.213f, 1e-5f);
    }
    {
        RecordingPainter painter;
        stroke_path(unit_canvas(painter, 1.0f, kTranslucent), pts);
        // Only the path is left, as the translucent colour gets no end dots.
        ASSERT_EQ(painter.shapes().size(), 1u);
    }
    {
        RecordingPainter painter;
        stroke_path(unit_canvas(painter, 1.0f), std::vector<IconPoint>{{1, 1}});
        EXPECT_TRUE(painter.shapes().empty());
    }
}

TEST(StrokeFloors, SegmentsKeepTheirFloorWhilePolylinesThin) {
    RecordingPainter painter;
    const IconCanvas canvas = unit_canvas(painter, 0.2f);
    stroke_polyline(canvas, std::vector<IconPoint>{{2, 2}, {10, 2}, {10, 10}});
    stroke_segment(canvas, 2, 12, 18, 12, 1.42f);
    // The polyline also records two end dots after its path, so the path is the first shape and
    // the capsule the last.
    const auto& shapes = painter.shapes();
    EXPECT_NEAR(shapes.front().stroke.width, 0.284f, 1e-5f);
    EXPECT_NEAR(testing::capsule_geometry(shapes.back()).width, 0.9f, 1e-4f);
}

TEST(EmptyStroke, WidthZeroOrTransparentEmptiesPathsButFillsStay) {
    RecordingPainter painter;
    const IconCanvas base = unit_canvas(painter, 1.0f);
    const std::vector<IconPoint> tri{{2, 2}, {12, 2}, {7, 10}};
    // One canvas has a stroke of no width in an opaque colour, the other a normal width in a
    // transparent colour. Either alone makes the stroke empty.
    for (const IconCanvas& canvas :
         {IconCanvas{painter, base.origin, 0.0f, kOpaque, 1.0f, kOpaque},
          IconCanvas{painter, base.origin, 1.42f, kTransparent, 1.0f, kTransparent}}) {
        // Both canvases record into the same painter, so the shapes of the previous round have to
        // go before counting.
        painter.clear();
        stroke_polygon(canvas, tri, 0.45f);
        fill_polygon(canvas, tri, 0.45f);
        stroke_segment(canvas, 2, 2, 8, 8, 1.42f);
        ASSERT_EQ(painter.shapes().size(), 3u);
        // Compared with the plain empty stroke, not just tested for emptiness: the leftover width
        // or colour must not reach the painter.
        EXPECT_EQ(painter.shapes()[0].stroke, IconStroke::none());
        EXPECT_TRUE(painter.shapes()[0].closed);
        // Fills and segments take the canvas colour and do not look at the canvas stroke, so they
        // are still handed over, even when that colour is transparent.
        EXPECT_EQ(painter.shapes()[1].fill, canvas.color);
        EXPECT_TRUE(testing::is_capsule(painter.shapes()[2]));
    }
}

TEST(Polygons, DrawNothingWithTwoPointsOrFewer) {
    RecordingPainter painter;
    const IconCanvas canvas = unit_canvas(painter, 1.0f);
    stroke_polygon(canvas, std::vector<IconPoint>{{2, 2}, {12, 2}}, 0.45f);
    fill_polygon(canvas, std::vector<IconPoint>{{2, 2}, {12, 2}}, 0.45f);
    EXPECT_TRUE(painter.shapes().empty());
    fill_polygon(canvas, std::vector<IconPoint>{{2, 2}, {12, 2}, {7, 10}}, 0.45f);
    ASSERT_EQ(painter.shapes().size(), 1u);
    // Three corners with six fillet points each.
    EXPECT_EQ(painter.shapes()[0].points.size(), 18u);
    EXPECT_TRUE(painter.shapes()[0].stroke.is_empty());
}

TEST(Rectangles, CornerRadiusIsWholePointsHalvesAwayFromZero) {
    struct Case {
        float r;
        float unit;
        std::uint8_t expected;
    };
    // The product is rounded, not r alone: 1.2 * 1.5 = 1.8 gives 2, while 0.5 * 0.8 = 0.4 and 0.9
    // * 0.5 = 0.45 give 0. Exactly 0.5 goes up to 1, and 200 stops at the limit of 127.
    const Case cases[] = {{0.5f, 1.0f, 1}, {1.2f, 1.5f, 2}, {0.5f, 0.8f, 0}, {0.6f, 0.8f, 0},
                          {0.9f, 0.5f, 0}, {2.2f, 1.0f, 2}, {0.0f, 3.0f, 0}, {200.0f, 1.0f, 127}};
    for (const Case& c : cases) {
        RecordingPainter painter;
        EXPECT_EQ(rect_corner_radius(unit_canvas(painter, c.unit), c.r), c.expected) << c.r << " at " << c.unit;
    }
}

TEST(Rectangles, PlacementAndFillFollowTheKind) {
    RecordingPainter painter;
    const IconCanvas canvas = unit_canvas(painter, 2.0f);
    stroke_rect(canvas, 2, 3, 10, 12, 1);
    stroke_rect_centred(canvas, 2, 3, 10, 12, 1);
    fill_rect(canvas, 2, 3, 10, 12, 1);
    const auto& s = painter.shapes();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].placement, StrokePlacement::Inside);
    EXPECT_EQ(s[1].placement, StrokePlacement::Centred);
    EXPECT_EQ(s[2].placement, StrokePlacement::Outside);
    // At unit 2 the corners (2, 3) and (10, 12) double, and the radius of 1 unit becomes 2 points.
    // A recorded rectangle keeps its two corners as points 0 and 1.
    EXPECT_EQ(s[0].points[0], (IconPoint{4, 6}));
    EXPECT_EQ(s[0].points[1], (IconPoint{20, 24}));
    EXPECT_EQ(s[0].corner_radius, 2);
    EXPECT_TRUE(s[0].fill.is_transparent());
    EXPECT_NEAR(s[0].stroke.width, 2.84f, 1e-5f);
    EXPECT_EQ(s[2].fill, kOpaque);
    EXPECT_EQ(s[2].stroke, IconStroke::none());
}

TEST(Cloud, OpenCloudLeavesTheBottomFreeClosedOneJoinsIt) {
    EXPECT_EQ(cloud_points(true, 11).size(), 39u);
    EXPECT_EQ(cloud_points(false, 12).size(), 37u);
    {
        RecordingPainter painter;
        paint_cloud(unit_canvas(painter, 1.0f), true, 11);
        // The opaque colour adds end dots after the path, so only the first shape is looked at.
        const RecordedShape& path = painter.shapes().at(0);
        EXPECT_FALSE(path.closed);
        // Rounding leaves the ends of an open list alone, so they are still where the outline put
        // them.
        EXPECT_NEAR(distance(path.points.front(), {6.6f, 14.2f}), 0.0f, 1e-5f);
        EXPECT_NEAR(distance(path.points.back(), {13.4f, 14.2f}), 0.0f, 1e-5f);
        // Nothing of the outline runs between the two ends along the bottom.
        for (const IconPoint& p : path.points) {
            // The range stops 0.1 short of each end, which leaves out the end points themselves at
            // y = 14.2. Anything between them has to stay above y = 14, smaller y being higher on
            // screen.
            if (p.x > 6.7f && p.x < 13.3f) {
                EXPECT_LT(p.y, 14.0f);
            }
        }
    }
    {
        RecordingPainter painter;
        paint_cloud(unit_canvas(painter, 1.0f), false, 12);
        // A closed outline has no ends and so no dots, even in an opaque colour.
        ASSERT_EQ(painter.shapes().size(), 1u);
        EXPECT_TRUE(painter.shapes()[0].closed);
    }
}

}  // namespace
}  // namespace orvik
