/*
 * Checks the points of the computed icon outlines against known values. A table pairs each outline
 * with its point count and some landmark points, and one loop walks it; two more tests check
 * properties that a few landmarks cannot show, namely the straight runs of the paperclip and the
 * mirror symmetry of the eye, bulb and gear tooth. All coordinates are grid units with y growing
 * downwards. The tests call the outline functions directly, without canvas or painter, so scaling
 * and corner rounding play no part.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "orvik-core/icons/icon_outlines.h"
#include "orvik-core/icons/icon_test_support.h"

namespace orvik {
namespace {

using testing::distance;

// The index is a position in drawing order, so a landmark fails when an outline starts elsewhere
// or runs the other way, even if its shape is unchanged.
struct Landmark {
    std::size_t index;
    IconPoint at;
};

struct OutlineCase {
    const char* name;
    std::vector<IconPoint> points;
    std::size_t count;
    std::vector<Landmark> landmarks;
};

// Counts and the points the drawings are known to pass through.
TEST(ComputedOutlines, HaveTheirCountsAndPassThroughTheirLandmarks) {
    const OutlineCase cases[] = {
        {"paperclip", paperclip_points(), 26, {{0, {5.346268f, 10.488909f}}, {25, {12.169848f, 7.130152f}}}},
        {"palette",
         palette_outline_points(),
         43,
         {{0, {10, 17.2f}}, {20, {17.2f, 10}}, {27, {15, 12.2f}}, {28, {13.4f, 12.2f}}, {35, {11.8f, 13.8f}},
          {36, {11.8f, 15.4f}}, {42, {10.4005f, 17.1549f}}}},
        {"droplet", droplet_outline_points(), 18, {{0, {10, 2.6f}}, {1, {14.1569f, 9.8f}}, {17, {5.8431f, 9.8f}}}},
        {"eye", eye_outline_points(), 32, {{0, {2.2f, 10}}, {8, {10, 5.35f}}, {16, {17.8f, 10}}, {24, {10, 14.65f}}}},
        {"question hook", question_hook_points(), 22, {{0, {7.8f, 7.7f}}, {11, {12.2f, 7.8f}}, {21, {10, 11.4f}}}},
        {"fingerprint middle ridge",
         fingerprint_middle_ridge_points(),
         16,
         {{0, {5.3f, 14.2f}}, {1, {5.3f, 10}}, {15, {14.6241f, 10.8414f}}}},
        {"fingerprint inner ridge",
         fingerprint_inner_ridge_points(),
         15,
         {{1, {7.5f, 10}}, {13, {12.3484f, 10.8572f}}, {14, {11.9f, 14.2f}}}},
        {"seal", seal_outline_points(), 16, {{0, {17.2f, 10}}, {4, {10, 17.2f}}, {8, {2.8f, 10}}}},
        {"webhook arm", webhook_arm_points(0), 15, {{0, {12.16f, 6.72f}}, {13, {8.41f, 7.69f}}, {14, {12.73f, 12.02f}}}},
        {"webhook arm turned once",
         webhook_arm_points(2 * 3.14159265f / 3),
         15,
         {{0, {12.71f, 15.16f}}, {14, {7.84f, 13.00f}}}},
        {"webhook arm turned twice",
         webhook_arm_points(4 * 3.14159265f / 3),
         15,
         {{0, {5.13f, 11.42f}}, {14, {9.43f, 8.28f}}}},
        {"pie", pie_outline_points(), 19, {{0, {8.8f, 5.4f}}, {2, {14.6f, 11.2f}}, {18, {8.8f, 5.4f}}}},
        {"pie slice", pie_slice_outline_points(), 10, {{1, {11.6f, 2.8f}}, {9, {17.2f, 8.4f}}}},
        {"flame",
         flame_outline_points(),
         39,
         {{0, {10.8f, 2.5f}}, {12, {14.4f, 14.8f}}, {22, {5.4f, 14.6f}}, {30, {7.7f, 9.6f}}, {31, {7.7f, 9.6f}}}},
        {"lightbulb", lightbulb_outline_points(), 20, {{0, {7.6f, 13.4f}}, {2, {6.4746f, 11.2080f}}, {19, {12.4f, 13.4f}}}},
        {"gear", gear_outline_points(), 32, {}},
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An assertion rather than an expectation, since the landmark indices below are only valid
        // when the count is right. A wrong count therefore ends the whole test and the later
        // outlines go unchecked.
        ASSERT_EQ(c.points.size(), c.count);
        for (const Landmark& l : c.landmarks) {
            // Some landmarks, such as {12.16, 6.72}, carry only two decimals, so the tolerance is
            // much wider than the 1e-4 used in the other tests.
            EXPECT_NEAR(distance(c.points[l.index], l.at), 0.0f, 6e-3f) << "point " << l.index;
        }
    }
}

TEST(ComputedOutlines, PaperclipRunsAreStraightDiagonals) {
    const auto p = paperclip_points();
    EXPECT_NEAR(distance(p[0], p[1]), 8.0f, 1e-4f);
    EXPECT_NEAR(distance(p[24], p[25]), 9.2f, 1e-4f);
    // Equal and opposite changes in x and y mean 45 degrees; over a length of 8 each is about 5.66
    // units.
    EXPECT_NEAR(p[1].x - p[0].x, -(p[1].y - p[0].y), 1e-4f);
}

TEST(ComputedOutlines, SymmetricShapesAreSymmetric) {
    // The eye: lower lid mirrors the upper one about y = 10.
    const auto eye = eye_outline_points();
    // Points 0 and 16 are the corners of the eye. The pairs run outwards from corner 16: 17 with
    // 15 first, 31 with 1 last.
    for (std::size_t k = 1; k < 16; ++k) {
        EXPECT_NEAR(eye[16 + k].x, eye[16 - k].x, 1e-4f);
        EXPECT_NEAR(eye[16 + k].y, 20 - eye[16 - k].y, 1e-4f);
    }
    // The bulb is symmetric about x = 10.
    const auto bulb = lightbulb_outline_points();
    // Mirrored points sit at opposite ends of the list, 0 with 19 and 1 with 18.
    for (std::size_t k = 0; k < bulb.size(); ++k) {
        EXPECT_NEAR(bulb[k].x, 20 - bulb[bulb.size() - 1 - k].x, 1e-4f) << k;
        EXPECT_NEAR(bulb[k].y, bulb[bulb.size() - 1 - k].y, 1e-4f) << k;
    }
    // The first tooth of the gear points right, centred on the x axis, and the
    // teeth follow clockwise.
    const auto gear = gear_outline_points();
    EXPECT_NEAR(gear[1].y - 10, -(gear[2].y - 10), 1e-4f);
    // The tooth tip lies 7.35 units from the centre (10, 10) and its foot 5.45.
    EXPECT_NEAR(distance(gear[1], {10, 10}), 7.35f, 1e-4f);
    EXPECT_NEAR(distance(gear[0], {10, 10}), 5.45f, 1e-4f);
    // Four points after gear[1] the outline is lower on screen but still right of the centre,
    // which is clockwise because y points down.
    EXPECT_GT(gear[5].y, gear[1].y);
    EXPECT_GT(gear[5].x, 10);
}

}  // namespace
}  // namespace orvik
