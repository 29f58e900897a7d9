/*
 * Runs icons through a painter that records shapes instead of rasterising them, and compares the
 * records with expected numbers. The first tests cover dispatch and unusable rectangles, the next
 * check the range painters directly against a table of their bounds, and the rest pin down
 * geometry of particular icons. At scale 1 the recorded coordinates equal the grid coordinates
 * written in the painters. Many checks pick shapes by index, so reordering the draw calls of an
 * icon can break a test even when the picture stays the same.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_test_support.h"
#include "orvik-core/icons/paint_icon.h"

namespace orvik {
namespace {

using testing::capsule_geometry;
using testing::distance;
using testing::is_capsule;
using testing::kOpaque;
using testing::kTranslucent;
using testing::record_icon;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PaintIcon, EveryIconDrawsAndIdsFrom230DrawNothing) {
    // Runs past the last icon up to 255, so that both the drawn ids and the empty ones above them
    // are covered.
    for (int id = 0; id <= 255; ++id) {
        const auto shapes = record_icon(id);
        if (id < kIconCount) {
            EXPECT_FALSE(shapes.empty()) << "icon " << id;
        } else {
            EXPECT_TRUE(shapes.empty()) << "id " << id;
        }
    }
}

TEST(PaintIcon, DegenerateRectanglesDrawNothingWhateverTheId) {
    // The last entry mixes NaN with a negative side. Comparisons with NaN are false, so the
    // smaller side can come out as NaN or as -1 depending on the operand order, and either must be
    // refused.
    const IconRect rects[] = {{{0, 0}, {0, 20}},   {{0, 0}, {-5, 20}},     {{0, 0}, {20, 0}},
                              {{0, 0}, {kInf, kInf}}, {{0, 0}, {kNaN, kNaN}}, {{0, 0}, {kNaN, -1}}};
    for (const IconRect& rect : rects) {
        for (int id = 0; id < kIconCount; ++id) {
            // A new painter per icon keeps the shapes of one id from being blamed on the next.
            RecordingPainter painter;
            paint_icon(static_cast<IconId>(id), painter, rect, kOpaque);
            ASSERT_TRUE(painter.shapes().empty()) << "icon " << id;
        }
    }
}

TEST(PaintIcon, WideRectangleDrawsInItsCentredSquare) {
    RecordingPainter wide;
    paint_icon(IconId::Home, wide, {{0, 0}, {30, 20}}, kOpaque);
    RecordingPainter square;
    paint_icon(IconId::Home, square, {{0, 0}, {20, 20}}, kOpaque);
    ASSERT_EQ(wide.shapes().size(), square.shapes().size());
    for (std::size_t i = 0; i < wide.shapes().size(); ++i) {
        const auto& w = wide.shapes()[i].points;
        const auto& s = square.shapes()[i].points;
        ASSERT_EQ(w.size(), s.size());
        for (std::size_t k = 0; k < w.size(); ++k) {
            // The largest square in 30 by 20 has side 20, so (30 - 20) / 2 = 5 is left over on
            // either side. Height is the limiting side, hence no shift in y.
            EXPECT_FLOAT_EQ(w[k].x, s[k].x + 5);
            EXPECT_FLOAT_EQ(w[k].y, s[k].y);
        }
    }
}

// A range painter with the first and last id it owns, both inclusive.
struct Range {
    bool (*painter)(IconId, const IconCanvas&);
    int first;
    int last;
};

// Mirrors the calls in paint_icon and must be extended together with them. The rows join without
// gaps (49 then 50, 73 then 74) and start at 30 because lower ids are drawn by paint_icon itself.
const Range kRanges[] = {
    {paint_icons_30_49, 30, 49},     {paint_icons_50_73, 50, 73},     {paint_icons_74_99, 74, 99},
    {paint_icons_100_130, 100, 130}, {paint_icons_131_152, 131, 152}, {paint_icons_153_176, 153, 176},
    {paint_icons_177_194, 177, 194}, {paint_icons_195_212, 195, 212}, {paint_icons_213_229, 213, 229},
};

TEST(RangePainters, EachOwnsExactlyItsInclusiveRange) {
    for (const Range& range : kRanges) {
        for (int id = 0; id <= 255; ++id) {
            RecordingPainter painter;
            const auto canvas = fit_icon_grid(painter, testing::grid_rect(1), kOpaque);
            const bool own = id >= range.first && id <= range.last;
            // The canvas is used without a check since the rectangle for scale 1 is a usable one.
            EXPECT_EQ(range.painter(static_cast<IconId>(id), *canvas), own)
                << range.first << ".." << range.last << " asked for " << id;
            // Goes beyond the return value: a painter must leave no shape behind when it refuses
            // an id, and must draw something for an id it accepts.
            EXPECT_EQ(painter.shapes().empty(), !own) << range.first << ".." << range.last << " asked for " << id;
        }
    }
}

TEST(RangePainters, DispatcherDrawsWhatTheOwningPainterDraws) {
    // Ids at the edges of ranges, where a bound that is off by one would send the icon to a
    // neighbour.
    for (int id : {29, 30, 49, 73, 74, 152, 153, 176, 177, 229}) {
        const auto via_dispatch = record_icon(id);
        for (const Range& range : kRanges) {
            if (id < range.first || id > range.last) continue;
            RecordingPainter painter;
            range.painter(static_cast<IconId>(id), *fit_icon_grid(painter, testing::grid_rect(1), kOpaque));
            EXPECT_EQ(painter.shapes().size(), via_dispatch.size()) << id;
        }
    }
}

TEST(IconEdgeCases, ChevronRightIsOneRoundedPathWithEndDots) {
    const auto shapes = record_icon(IconId::ChevronRight);
    // An open polyline is recorded as the path followed by a dot on either end.
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].kind, ShapeKind::Path);
    // The two end points stay as they are, which leaves six points for the one rounded corner in
    // the middle.
    EXPECT_EQ(shapes[0].points.size(), 8u);
    for (const auto& [dot, at] : {std::pair{shapes[1], IconPoint{7.8f, 5}}, std::pair{shapes[2], IconPoint{7.8f, 15}}}) {
        EXPECT_EQ(dot.kind, ShapeKind::Circle);
        // Half of the normal stroke width of 1.42, so the dots round off the ends of the line.
        EXPECT_NEAR(dot.radius, 0.71f, 1e-5f);
        EXPECT_NEAR(distance(dot.points[0], at), 0.0f, 1e-5f);
    }
}

TEST(IconEdgeCases, FilledDotsKeepTheirFloorOutlineCirclesShrink) {
    struct Case {
        IconId icon;
        float unit;
    };
    // A MoreHorizontal dot has radius 1.25, which at 0.3 would shrink to 0.375; the floor holds it
    // at 0.75.
    for (const Case c : {Case{IconId::MoreHorizontal, 0.3f}, Case{IconId::Info, 0.5f}, Case{IconId::Music, 0.3f},
                         Case{IconId::Keyboard, 0.3f}, Case{IconId::Broadcast, 0.3f}, Case{IconId::Calendar, 0.3f}}) {
        for (const auto& s : record_icon(c.icon, c.unit)) {
            // The limit of 0.5 leaves out the end dots of strokes, which are also filled circles
            // but have no such floor: 0.71 * 0.5 is 0.355 at the largest scale used here.
            if (s.kind == ShapeKind::Circle && !s.fill.is_transparent() && s.radius > 0.5f) {
                EXPECT_NEAR(s.radius, 0.75f, 1e-5f) << static_cast<int>(c.icon);
            }
        }
    }
    // Outline circles carry a transparent fill and must go on shrinking with the scale, since the
    // floor applies to filled dots.
    for (const IconId icon : {IconId::Branch, IconId::Percent, IconId::User}) {
        for (const auto& s : record_icon(icon, 0.3f)) {
            if (s.kind == ShapeKind::Circle && s.fill.is_transparent()) {
                EXPECT_LT(s.radius, 1.0f);
            }
        }
    }
}

TEST(IconEdgeCases, WiderSegmentsAndTheirCommonFloor) {
    const auto kanban = record_icon(IconId::Kanban);
    ASSERT_EQ(kanban.size(), 4u);
    // Shape 0 is the surrounding board, so the bars start at index 1.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_NEAR(capsule_geometry(kanban[i]).width, 1.95f, 1e-4f);
    const auto battery = record_icon(IconId::Battery);
    EXPECT_NEAR(capsule_geometry(battery.at(1)).width, 1.6f, 1e-4f);
    const auto column = record_icon(IconId::ColumnChart, 0.2f);
    // The normal stroke simply scales, 1.42 * 0.2 = 0.284, while the wide segments of the same
    // icon stop shrinking at 0.9.
    EXPECT_NEAR(column.at(0).stroke.width, 0.284f, 1e-5f);
    for (const auto& s : column) {
        if (is_capsule(s)) {
            EXPECT_NEAR(capsule_geometry(s).width, 0.9f, 1e-4f);
        }
    }
}

TEST(IconEdgeCases, RectangleStrokePlacement) {
    for (const IconId icon : {IconId::Save, IconId::Clipboard, IconId::SlidersVertical, IconId::Command}) {
        for (const auto& s : record_icon(icon)) {
            if (s.kind == ShapeKind::Rect) {
                EXPECT_EQ(s.placement, StrokePlacement::Centred) << static_cast<int>(icon);
            }
        }
    }
    std::vector<IconId> inside{IconId::LayoutGrid, IconId::Kanban, IconId::Table, IconId::AppWindow,
                               IconId::Archive,    IconId::Copy,   IconId::Duplicate};
    // These neighbouring ids are added by number, so renumbering the icons would change what is
    // tested here.
    for (int id = 31; id <= 38; ++id) inside.push_back(static_cast<IconId>(id));
    for (const IconId icon : inside) {
        std::size_t rects = 0;
        for (const auto& s : record_icon(icon)) {
            if (s.kind != ShapeKind::Rect) continue;
            ++rects;
            EXPECT_EQ(s.placement, StrokePlacement::Inside) << static_cast<int>(icon);
        }
        // Without the count an icon that recorded no rectangle would pass the loop unchecked.
        EXPECT_GT(rects, 0u) << static_cast<int>(icon);
    }
    // The front sheet's outer edge is the rectangle itself.
    const auto duplicate = record_icon(IconId::Duplicate);
    // For a rectangle, points[1] is the corner with the larger coordinates. Since the stroke is
    // placed inside, that corner is also where the ink ends.
    EXPECT_FLOAT_EQ(duplicate[0].points[1].x, 16.6f);
    EXPECT_FLOAT_EQ(duplicate[0].points[1].y, 16.8f);
}

TEST(IconEdgeCases, RectangleCornerRadiiAreWholePoints) {
    struct Case {
        IconId icon;
        float unit;
        std::uint8_t radius;  // of the icon's last rectangle
    };
    // The radius is scaled first and then becomes a whole number: the 0.9 of SlidersVertical gives
    // 1 at scale 1, but 0.45 gives 0 at scale 0.5, and the 2.2 of Stop gives 2. Command stays at 0
    // even at scale 5.
    const Case cases[] = {
        {IconId::FileArchive, 1.0f, 1}, {IconId::FileArchive, 0.8f, 0},     {IconId::Save, 1.0f, 1},
        {IconId::Save, 0.8f, 0},        {IconId::SlidersVertical, 1.0f, 1}, {IconId::SlidersVertical, 0.5f, 0},
        {IconId::SlidersHorizontal, 1.0f, 1}, {IconId::Stop, 1.0f, 2},      {IconId::Command, 1.0f, 0},
        {IconId::Command, 5.0f, 0},
    };
    for (const Case& c : cases) {
        const auto shapes = record_icon(c.icon, c.unit);
        // Later rectangles overwrite the pointer, so it ends on the last one. It points into
        // shapes, which lives as long as this pass of the loop.
        const RecordedShape* last = nullptr;
        for (const auto& s : shapes) {
            if (s.kind == ShapeKind::Rect) last = &s;
        }
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->corner_radius, c.radius) << static_cast<int>(c.icon) << " at " << c.unit;
    }
    // Cpu: the outer body first, the inner die second.
    EXPECT_EQ(record_icon(IconId::Cpu, 1.0f).at(1).corner_radius, 1);
    EXPECT_EQ(record_icon(IconId::Cpu, 0.8f).at(1).corner_radius, 0);
}

// A shape as a set of points, for comparing drawings that differ in the order
// points are visited.
bool same_point_set(const std::vector<IconPoint>& a, const std::vector<IconPoint>& b) {
    // Equal sizes together with the used flags make this a one-to-one match: a point that occurs
    // twice in a needs two partners in b.
    if (a.size() != b.size()) return false;
    std::vector<bool> used(b.size());
    for (const IconPoint& p : a) {
        bool found = false;
        for (std::size_t i = 0; i < b.size() && !found; ++i) {
            if (!used[i] && distance(p, b[i]) < 2e-3f) used[i] = found = true;
        }
        if (!found) return false;
    }
    return true;
}

// Reflects a shape about the vertical centre line x = 10 of the grid, so 7.8 becomes 12.2.
std::vector<IconPoint> mirrored(const RecordedShape& s) {
    std::vector<IconPoint> out;
    for (const IconPoint& p : s.points) out.push_back({20 - p.x, p.y});
    // A rectangle is stored as its minimum and maximum corner, and reflection reverses their
    // order: 3..8 turns into 17..12. Swapping the x values restores 12..17.
    if (s.kind == ShapeKind::Rect) std::swap(out[0].x, out[1].x);
    return out;
}

TEST(IconEdgeCases, MirroredPairsAreMirrorImages) {
    // Braces is paired with itself, which requires the icon to be symmetrical.
    const std::pair<IconId, IconId> pairs[] = {{IconId::Undo, IconId::Redo},
                                               {IconId::SkipBack, IconId::SkipForward},
                                               {IconId::Rewind, IconId::FastForward},
                                               {IconId::ChevronLeft, IconId::ChevronRight},
                                               {IconId::Braces, IconId::Braces}};
    for (const auto& [left, right] : pairs) {
        const auto a = record_icon(left);
        const auto b = record_icon(right);
        ASSERT_EQ(a.size(), b.size());
        // Shapes are matched in whatever order they come. SkipBack, for one, draws its bar first
        // and SkipForward draws it last.
        std::vector<bool> used(b.size());
        for (const auto& s : a) {
            bool matched = false;
            for (std::size_t i = 0; i < b.size() && !matched; ++i) {
                if (used[i] || b[i].kind != s.kind || std::fabs(b[i].radius - s.radius) > 1e-4f) continue;
                if (same_point_set(mirrored(s), b[i].points)) used[i] = matched = true;
            }
            EXPECT_TRUE(matched) << static_cast<int>(left) << " against " << static_cast<int>(right);
        }
    }
    const auto l = record_icon(IconId::AlignLeft);
    const auto c = record_icon(IconId::AlignCenter);
    const auto r = record_icon(IconId::AlignRight);
    // The first and third lines are shared by the three alignments; the middle one is what tells
    // left from right.
    for (const std::size_t i : {0u, 2u}) {
        EXPECT_EQ(l[i].points, c[i].points);
        EXPECT_EQ(l[i].points, r[i].points);
    }
    EXPECT_NE(l[1].points, r[1].points);
}

TEST(IconEdgeCases, TranslucentColourDropsOnlyTheEndDots) {
    for (int id = 0; id < kIconCount; ++id) {
        const auto opaque = record_icon(id, 1.0f, kOpaque);
        const auto translucent = record_icon(id, 1.0f, kTranslucent);
        std::size_t open_paths = 0;
        // Adds 1 for an open path and 0 otherwise.
        for (const auto& s : translucent) open_paths += s.kind == ShapeKind::Path && !s.closed;
        // End dots overlap the stroke they finish, and in a translucent colour that overlap would
        // show as a darker spot. So the opaque drawing has two extra shapes per open path and is
        // otherwise equal in count.
        ASSERT_EQ(opaque.size(), translucent.size() + 2 * open_paths) << "icon " << id;
        std::size_t capsules_opaque = 0;
        std::size_t capsules_translucent = 0;
        for (const auto& s : opaque) capsules_opaque += is_capsule(s);
        for (const auto& s : translucent) capsules_translucent += is_capsule(s);
        // Capsules have round ends of their own and must be present in both drawings.
        EXPECT_EQ(capsules_opaque, capsules_translucent) << "icon " << id;
    }
}

TEST(IconEdgeCases, EveryShapeUsesTheOneColour) {
    // Three different channel values, so a mix-up of channels would be noticed.
    constexpr IconColor colour{200, 100, 50, 255};
    for (int id = 0; id < kIconCount; ++id) {
        for (const auto& s : record_icon(id, 1.0f, colour)) {
            EXPECT_TRUE(s.fill == colour || s.fill.is_transparent()) << "icon " << id;
            EXPECT_TRUE(s.stroke.color == colour || s.stroke.is_empty()) << "icon " << id;
        }
    }
}

TEST(IconEdgeCases, RadialStrokesStartInsideAndRunOut) {
    const auto loader = record_icon(IconId::Loader);
    ASSERT_EQ(loader.size(), 8u);
    const auto first = capsule_geometry(loader[0]);
    // The strokes run from radius 4 to radius 7.2 around (10, 10), the first one along the x axis.
    EXPECT_NEAR(distance(first.a, {14, 10}), 0, 1e-4f);
    EXPECT_NEAR(distance(first.b, {17.2f, 10}), 0, 1e-4f);
    const auto second = capsule_geometry(loader[1]);
    // One eighth of a turn further on: 10 + 4 * 0.7071 = 12.8284 and 10 + 7.2 * 0.7071 = 15.0912.
    EXPECT_NEAR(distance(second.a, {12.8284f, 12.8284f}), 0, 1e-3f);
    EXPECT_NEAR(distance(second.b, {15.0912f, 15.0912f}), 0, 1e-3f);

    const auto sun = record_icon(IconId::Sun);
    ASSERT_EQ(sun.size(), 9u);
    const auto ray = capsule_geometry(sun[2]);
    // On the diagonal these points lie about 5.4 and 7.4 from the centre. The tolerance is wider
    // because the expected values have two decimals.
    EXPECT_NEAR(distance(ray.a, {13.82f, 13.82f}), 0, 5e-3f);
    EXPECT_NEAR(distance(ray.b, {15.23f, 15.23f}), 0, 5e-3f);
}

TEST(IconEdgeCases, MidiPinsSitOnTheUpperArc) {
    const auto midi = record_icon(IconId::Midi);
    // Points at radius 4.1 around (10, 10.2), from left over the top to right. The second is 10 -
    // 4.1 * 0.7071 = 7.1009 and 10.2 - 2.8991 = 7.3009.
    const IconPoint pins[] = {{5.9f, 10.2f}, {7.1009f, 7.3009f}, {10, 6.1f}, {12.8991f, 7.3009f}, {14.1f, 10.2f}};
    ASSERT_EQ(midi.size(), 7u);
    for (int k = 0; k < 5; ++k) {
        // Index 0 is the ring, hence 1 + k; the notch at the bottom is the seventh shape.
        EXPECT_NEAR(distance(midi[1 + k].points[0], pins[k]), 0, 1e-3f) << k;
        EXPECT_NEAR(midi[1 + k].radius, 0.95f, 1e-5f);
    }
}

TEST(IconEdgeCases, RepeatedOutlinePointsKeepTheirCornerSharp) {
    // Rounding replaces a corner by points beside it, so the exact corner is found among the
    // recorded points only if it was kept sharp.
    const auto contains = [](const RecordedShape& s, IconPoint p) {
        for (const IconPoint& q : s.points) {
            if (distance(p, q) < 1e-4f) return true;
        }
        return false;
    };
    const auto pie = record_icon(IconId::PieChart);
    ASSERT_EQ(pie.size(), 2u);
    EXPECT_TRUE(contains(pie[0], {8.8f, 5.4f}));
    EXPECT_FALSE(contains(pie[0], {8.8f, 11.2f}));  // an ordinary corner, rounded
    EXPECT_FALSE(contains(pie[1], {11.6f, 8.4f}));

    const auto flame = record_icon(IconId::Flame);
    ASSERT_EQ(flame.size(), 2u);
    EXPECT_TRUE(contains(flame[0], {7.7f, 9.6f}));
}

TEST(IconEdgeCases, ClosedEllipsesAndCloudShapes) {
    const auto database = record_icon(IconId::Database);
    EXPECT_EQ(database[0].kind, ShapeKind::Path);
    EXPECT_TRUE(database[0].closed);
    EXPECT_EQ(database[0].points.size(), 18u);
    EXPECT_NEAR(distance(database[0].points[0], {16.2f, 5.2f}), 0, 1e-4f);
    const auto globe = record_icon(IconId::Globe);
    EXPECT_TRUE(globe.back().closed);

    const auto cloud = record_icon(IconId::Cloud);
    // A closed path gets no end dots, so the whole cloud is a single shape.
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_TRUE(cloud[0].closed);
    for (const IconId icon : {IconId::CloudUpload, IconId::CloudDownload}) {
        const auto open = record_icon(icon);
        // These clouds are left open at the bottom, with a gap from x = 6.6 to 13.4 at y = 14.2.
        EXPECT_FALSE(open[0].closed);
        EXPECT_NEAR(distance(open[0].points.front(), {6.6f, 14.2f}), 0, 1e-4f);
        EXPECT_NEAR(distance(open[0].points.back(), {13.4f, 14.2f}), 0, 1e-4f);
    }
}

TEST(IconEdgeCases, WebhookArmsAreTurnedCopies) {
    const auto shapes = record_icon(IconId::Webhook);
    ASSERT_EQ(shapes.size(), 9u);  // three arms, each with its two end dots
    const auto& first = shapes[0].points;
    // Arms start at indices 0, 3 and 6 because the two end dots of one arm precede the next. The
    // angles are one third and two thirds of a full turn.
    for (const auto& [index, theta] : {std::pair{3, 2 * 3.14159265f / 3}, std::pair{6, 4 * 3.14159265f / 3}}) {
        const auto& arm = shapes[index].points;
        ASSERT_EQ(arm.size(), first.size());
        for (std::size_t i = 0; i < arm.size(); ++i) {
            // Shifts the pivot (10, 11.1) to the origin before the usual rotation and adds it back
            // afterwards. Points are compared index by index, so the arms must also list their
            // points in the same order.
            const float x = first[i].x - 10;
            const float y = first[i].y - 11.1f;
            const IconPoint turned{10 + x * std::cos(theta) - y * std::sin(theta),
                                   11.1f + x * std::sin(theta) + y * std::cos(theta)};
            EXPECT_NEAR(distance(arm[i], turned), 0, 1e-3f) << index << ":" << i;
        }
    }
}

}  // namespace
}  // namespace orvik
