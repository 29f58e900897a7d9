#include "orvik-core/icons/icon_outlines.h"

#include <cmath>

#include "orvik-core/icons/icon_points.h"

namespace orvik {

namespace {

constexpr float pi = kIconPi;

// Steps k0 to k1 of n on a circle, step k at the angle a0 + (k / n)(a1 - a0).
void push_steps(std::vector<IconPoint>& out, float cx, float cy, float r, float a0, float a1, int n, int k0,
                int k1) {
    for (int k = k0; k <= k1; ++k) {
        out.push_back(circle_point(cx, cy, r, a0 + static_cast<float>(k) / static_cast<float>(n) * (a1 - a0)));
    }
}

// The cubic curve at t = i / n for i = i0 to i1.
void push_curve(std::vector<IconPoint>& out, IconPoint p0, IconPoint p1, IconPoint p2, IconPoint p3, int n, int i0,
                int i1) {
    for (int i = i0; i <= i1; ++i) {
        out.push_back(bezier_point(p0, p1, p2, p3, static_cast<float>(i) / static_cast<float>(n)));
    }
}

}  // namespace

// A straight run, the large half-turn, the diagonal, the small half-turn and the
// inner run back up.
std::vector<IconPoint> paperclip_points() {
    std::vector<IconPoint> points;
    points.reserve(26);
    points.push_back({5.346268f, 10.488909f});
    for (int k = 0; k <= 12; ++k) {
        points.push_back(circle_point(12.735534f, 6.564466f, 2.45f, -3.0f * pi / 4.0f + static_cast<float>(k) * pi / 12.0f));
    }
    for (int k = 0; k <= 10; ++k) {
        points.push_back(circle_point(6.530672f, 14.50174f, 1.225f, pi / 4.0f + static_cast<float>(k) * pi / 10.0f));
    }
    points.push_back({12.169848f, 7.130152f});
    return points;
}

// Round body with the thumb notch cut in at the lower right.
std::vector<IconPoint> palette_outline_points() {
    std::vector<IconPoint> points;
    points.reserve(43);
    push_steps(points, 10, 10, 7.2f, pi / 2, 2 * pi, 20, 0, 20);
    push_steps(points, 15, 10, 2.2f, 0, pi / 2, 7, 1, 7);
    push_steps(points, 13.4f, 13.8f, 1.6f, -pi / 2, -pi, 7, 0, 7);
    push_steps(points, 10, 15.4f, 1.8f, 0, pi / 2, 7, 0, 6);
    return points;
}

std::vector<IconPoint> droplet_outline_points() {
    std::vector<IconPoint> points;
    points.reserve(18);
    points.push_back({10, 2.6f});
    push_steps(points, 10, 12.2f, 4.8f, -pi / 6, 7 * pi / 6, 16, 0, 16);
    return points;
}

// Upper lid left to right, then the lower lid back.
std::vector<IconPoint> eye_outline_points() {
    std::vector<IconPoint> points;
    points.reserve(32);
    push_curve(points, {2.2f, 10}, {6, 3.8f}, {14, 3.8f}, {17.8f, 10}, 16, 0, 16);
    push_curve(points, {17.8f, 10}, {14, 16.2f}, {6, 16.2f}, {2.2f, 10}, 16, 1, 15);
    return points;
}

std::vector<IconPoint> question_hook_points() {
    std::vector<IconPoint> points;
    points.reserve(22);
    push_curve(points, {7.8f, 7.7f}, {7.9f, 5.2f}, {12.3f, 5.2f}, {12.2f, 7.8f}, 11, 0, 11);
    push_curve(points, {12.2f, 7.8f}, {12.1f, 9.5f}, {10, 9.6f}, {10, 11.4f}, 10, 1, 10);
    return points;
}

std::vector<IconPoint> fingerprint_middle_ridge_points() {
    std::vector<IconPoint> points;
    points.reserve(16);
    points.push_back({5.3f, 14.2f});
    push_steps(points, 10, 10, 4.7f, -pi, 0.18f, 14, 0, 14);
    return points;
}

std::vector<IconPoint> fingerprint_inner_ridge_points() {
    std::vector<IconPoint> points;
    points.reserve(15);
    points.push_back({7.5f, 15.8f});
    push_steps(points, 10, 10, 2.5f, -pi, 0.35f, 12, 0, 12);
    points.push_back({11.9f, 14.2f});
    return points;
}

// Sixteen points alternating between the outer and the inner radius.
std::vector<IconPoint> seal_outline_points() {
    std::vector<IconPoint> points;
    points.reserve(16);
    for (int k = 0; k < 16; ++k) {
        const float r = k % 2 == 0 ? 7.2f : 5.8f;
        points.push_back(circle_point(10, 10, r, static_cast<float>(k) * pi / 8));
    }
    return points;
}

// The arm is an arc about (0, -5) in its own frame with a straight tail.
std::vector<IconPoint> webhook_arm_points(float theta) {
    const float ct = std::cos(theta);
    const float st = std::sin(theta);
    const auto turned = [&](float x, float y) { return IconPoint{10 + x * ct - y * st, 11.1f + x * st + y * ct}; };
    std::vector<IconPoint> points;
    points.reserve(15);
    for (int k = 0; k <= 13; ++k) {
        const float a = 0.28f - static_cast<float>(k) / 13.0f * 4.206991f;
        points.push_back(turned(2.25f * std::cos(a), 2.25f * std::sin(a) - 5));
    }
    points.push_back(turned(2.73f, 0.92f));
    return points;
}

// Three quarters of a pie; the outline ends on its own first point.
std::vector<IconPoint> pie_outline_points() {
    std::vector<IconPoint> points;
    points.reserve(19);
    points.push_back({8.8f, 5.4f});
    points.push_back({8.8f, 11.2f});
    for (int k = 0; k <= 16; ++k) {
        points.push_back(circle_point(8.8f, 11.2f, 5.8f, static_cast<float>(k) * 3 * pi / 32));
    }
    return points;
}

// The missing quarter, pulled out to the upper right.
std::vector<IconPoint> pie_slice_outline_points() {
    std::vector<IconPoint> points;
    points.reserve(10);
    points.push_back({11.6f, 8.4f});
    for (int k = 0; k <= 8; ++k) {
        points.push_back(circle_point(11.6f, 8.4f, 5.6f, -pi / 2 + static_cast<float>(k) * pi / 16));
    }
    return points;
}

// Eight teeth of four points each, the first pointing right.
std::vector<IconPoint> gear_outline_points() {
    std::vector<IconPoint> points;
    points.reserve(32);
    for (int j = 0; j < 8; ++j) {
        const float theta = static_cast<float>(j) * 0.7853982f;
        points.push_back(circle_point(10, 10, 5.45f, theta - 0.215f));
        points.push_back(circle_point(10, 10, 7.35f, theta - 0.145f));
        points.push_back(circle_point(10, 10, 7.35f, theta + 0.145f));
        points.push_back(circle_point(10, 10, 5.45f, theta + 0.215f));
    }
    return points;
}

// Four curves; the dip at (7.7, 9.6) is entered and left on the same point,
// which keeps that corner sharp.
std::vector<IconPoint> flame_outline_points() {
    std::vector<IconPoint> points;
    points.reserve(39);
    push_curve(points, {10.8f, 2.5f}, {15.4f, 5.8f}, {16.4f, 11.2f}, {14.4f, 14.8f}, 12, 0, 11);
    push_curve(points, {14.4f, 14.8f}, {13, 17.2f}, {7, 17.2f}, {5.4f, 14.6f}, 10, 0, 10);
    push_curve(points, {5.4f, 14.6f}, {4, 12.2f}, {4.5f, 9.2f}, {6.5f, 7.2f}, 8, 1, 7);
    points.push_back({7.7f, 9.6f});
    push_curve(points, {7.7f, 9.6f}, {7.6f, 6.6f}, {8.9f, 4.2f}, {10.8f, 2.5f}, 8, 0, 7);
    return points;
}

// From the lower left of the bulb over its top to the lower right.
std::vector<IconPoint> lightbulb_outline_points() {
    std::vector<IconPoint> points;
    points.reserve(20);
    points.push_back({7.6f, 13.4f});
    points.push_back({7.3f, 11.8f});
    for (int k = 0; k <= 15; ++k) {
        points.push_back(circle_point(10, 8.1f, 4.7f, 2.4190264f + static_cast<float>(k) / 15.0f * 4.5867257f));
    }
    points.push_back({12.7f, 11.8f});
    points.push_back({12.4f, 13.4f});
    return points;
}

// Left, top and right lobes; an open cloud starts and ends on its bottom line.
std::vector<IconPoint> cloud_points(bool open, float y) {
    std::vector<IconPoint> points;
    points.reserve(39);
    if (open) points.push_back({6.6f, y + 3.2f});
    for (int k = 0; k <= 11; ++k) {
        points.push_back(circle_point(5.8f, y, 3.2f, pi / 2 + static_cast<float>(k) / 11.0f * 3.2170033f));
    }
    for (int k = 1; k <= 14; ++k) {
        points.push_back(circle_point(10.3f, y - 2.6f, 4.3f, 3.2795f + static_cast<float>(k) / 14.0f * 3.0036855f));
    }
    for (int k = 1; k <= 11; ++k) {
        points.push_back(circle_point(14.5f, y + 0.3f, 2.9f, -1.5363f + static_cast<float>(k) / 11.0f * 3.1070962f));
    }
    if (open) points.push_back({13.4f, y + 3.2f});
    return points;
}

}  // namespace orvik
