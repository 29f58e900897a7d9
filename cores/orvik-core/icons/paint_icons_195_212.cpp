/*
 * Paints the system and device marks for ids 195 to 212. Once the id passes the range test, the
 * matching case sends its shapes to the canvas; the sun's rays are computed in a loop, while gear
 * teeth and clouds are delegated to shared shape code. All readings, such as the clock's time or
 * the battery's fill, are constants, since the painter receives only an icon id and a canvas.
 */
#include <vector>

#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_shapes.h"

namespace orvik {

using namespace icon_shapes;

namespace {

void sun(const IconCanvas& c) {
    circle(c, 10, 10, 3.6);
    for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * pi / 4;
        // Rays start 1.8 outside the disc (5.4 - 3.6) and are 2 long; k = 0 runs from (15.4, 10)
        // to (17.4, 10).
        const IconPoint from = circle_point(10, 10, 5.4, a);
        const IconPoint to = circle_point(10, 10, 7.4, a);
        seg(c, from.x, from.y, to.x, to.y);
    }
}

}  // namespace

// System and device marks.
bool paint_icons_195_212(IconId icon, const IconCanvas& c) {
    if (!in_range(icon, 195, 212)) return false;
    switch (icon) {
    case IconId::Gear:
        outline(c, 0.42, gear_outline_points());
        circle(c, 10, 10, 2.4);
        break;
    case IconId::Globe:
        circle(c, 10, 10, 7.2);
        seg(c, 2.8, 10, 17.2, 10);
        // The half height equals the circle's radius, 7.2, so the meridian touches the top and
        // bottom of the globe.
        ellipse(c, 10, 10, 3.4, 7.2, 18);
        break;
    case IconId::Clock:
        circle(c, 10, 10, 7.2);
        line(c, {{10, 5.8}, {10, 10.2}, {13.2, 12}});
        break;
    case IconId::Stopwatch:
        seg(c, 7.6, 2.8, 12.4, 2.8);
        seg(c, 10, 2.8, 10, 4.6);
        seg(c, 14.6, 5.4, 16, 4);
        circle(c, 10, 11, 6.2);
        seg(c, 10, 11, 12.6, 8.4);
        break;
    case IconId::Calendar:
        rect(c, 3, 4.4, 17, 16.8, 2);
        seg(c, 6.6, 2.6, 6.6, 5.8);
        seg(c, 13.4, 2.6, 13.4, 5.8);
        seg(c, 3, 8.4, 17, 8.4);
        dot(c, 6.8, 11.4, 0.8);
        dot(c, 10, 11.4, 0.8);
        dot(c, 13.2, 11.4, 0.8);
        dot(c, 6.8, 14, 0.8);
        dot(c, 10, 14, 0.8);
        break;
    case IconId::Sun:
        sun(c);
        break;
    case IconId::Moon:
        // The crescent is two arcs around different centres whose angles were solved to share end
        // points, about (16.71, 11.06) and (9.14, 3.49). Changing a centre or radius means
        // recomputing all four angles, or the tips come apart.
        arc(c, 10.2, 10, 6.6, 0.1619, 4.5505, 18);
        arc(c, 13.4, 6.8, 5.4, 0.9101, 3.8023, 14);
        break;
    case IconId::Monitor:
        rect(c, 2.4, 3.4, 17.6, 13.6, 1.8);
        seg(c, 10, 13.6, 10, 16.8);
        seg(c, 6.4, 16.8, 13.6, 16.8);
        break;
    case IconId::Laptop:
        rect(c, 3.8, 4.2, 16.2, 13.4, 1.4);
        outline(c, 0.45, {{2.2, 13.4}, {17.8, 13.4}, {16.6, 16}, {3.4, 16}});
        break;
    case IconId::Phone:
        rect(c, 5.4, 2.6, 14.6, 17.4, 2);
        dot(c, 10, 14.8, 0.85);
        break;
    case IconId::Keyboard:
        rect(c, 2.2, 5, 17.8, 15.4, 1.8);
        dot(c, 5.4, 8.2, 0.75);
        dot(c, 5.4, 10.6, 0.75);
        dot(c, 8.4, 8.2, 0.75);
        dot(c, 8.4, 10.6, 0.75);
        dot(c, 11.6, 8.2, 0.75);
        dot(c, 11.6, 10.6, 0.75);
        dot(c, 14.6, 8.2, 0.75);
        dot(c, 14.6, 10.6, 0.75);
        seg(c, 6.8, 13, 13.2, 13);
        break;
    case IconId::Printer:
        line(c, {{5.8, 6.6}, {5.8, 3.2}, {14.2, 3.2}, {14.2, 6.6}});
        // The casing is open between x = 5.8 and 14.2 along the bottom, where the outgoing sheet
        // fills the gap.
        line(c, {{5.8, 13.8}, {2.8, 13.8}, {2.8, 6.6}, {17.2, 6.6}, {17.2, 13.8}, {14.2, 13.8}});
        rect_centred(c, 5.8, 11.4, 14.2, 16.8, 0.6);
        dot(c, 14.4, 9, 0.8);
        break;
    case IconId::Cloud:
        paint_cloud(c, false, 12);
        break;
    case IconId::CloudUpload:
        // Both arrow variants pass the same values here, differing from the plain cloud, so their
        // clouds stay identical.
        paint_cloud(c, true, 11);
        seg(c, 10, 17.2, 10, 10.2);
        line(c, {{7.5, 12.6}, {10, 10}, {12.5, 12.6}});
        break;
    case IconId::CloudDownload:
        paint_cloud(c, true, 11);
        seg(c, 10, 10, 10, 17);
        line(c, {{7.5, 14.6}, {10, 17.2}, {12.5, 14.6}});
        break;
    case IconId::Lightning:
        // The second three points are the first three turned half round (10, 10): (4, 11) becomes
        // (16, 9).
        outline(c, 0.65, {{11.2, 2.5}, {4, 11}, {10, 11}, {8.8, 17.5}, {16, 9}, {10, 9}});
        break;
    case IconId::Power:
        seg(c, 10, 2.8, 10, 10.2);
        // Sweeps through the bottom and leaves pi - 2 radians, about 65 degrees, open at the top
        // for the stem.
        arc(c, 10, 10.6, 6.4, -1, pi + 1, 16);
        break;
    case IconId::Battery:
        rect(c, 2.4, 5.8, 15.6, 14.2, 1.8);
        seg(c, 17.2, 8.2, 17.2, 11.8, 1.6);
        filled_rect(c, 4.8, 8, 11.4, 12, 0.7);
        break;
    default:
        break;
    }
    return true;
}

}  // namespace orvik
