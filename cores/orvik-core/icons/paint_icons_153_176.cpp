/*
 * Paints the marks for ids 153 to 176 from fixed coordinates, most of which are derived from one
 * another: a stroke usually starts exactly where a circle, arc or box ends. Moving one shape
 * therefore means recomputing its neighbours. An id outside the range leaves the canvas untouched
 * and yields false, while an id inside it runs one switch case and yields true. Angles grow from
 * the right through the bottom, so 0 to pi is the lower half of a circle and pi to 2 * pi the
 * upper half. Later calls in a case are issued after earlier ones, which matters where a slash or
 * a filled shape covers a line.
 */
#include <cmath>
#include <vector>

#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_shapes.h"

namespace orvik {

using namespace icon_shapes;

namespace {

void signal_arcs(const IconCanvas& c) {
    dot(c, 10, 15.2, 1.15);
    // The three arcs share the dot's centre and are centred on -pi / 2, straight up, each spanning
    // 0.52 * pi or about 94 degrees. Radii grow by 3.2, so the widest arc peaks at y = 15.2 - 10.2
    // = 5.
    arc(c, 10, 15.2, 3.8, -0.76f * pi, -0.24f * pi, 10);
    arc(c, 10, 15.2, 7, -0.76f * pi, -0.24f * pi, 12);
    arc(c, 10, 15.2, 10.2, -0.76f * pi, -0.24f * pi, 14);
}

}  // namespace

// Developer and hardware marks.
bool paint_icons_153_176(IconId icon, const IconCanvas& c) {
    if (!in_range(icon, 153, 176)) return false;
    switch (icon) {
    case IconId::Command:
        rect_centred(c, 7.2, 7.2, 12.8, 12.8, 0);
        arc(c, 5.4, 5.4, 1.8, 0, 3 * pi / 2, 10);
        arc(c, 14.6, 5.4, 1.8, -pi / 2, pi, 10);
        arc(c, 5.4, 14.6, 1.8, pi / 2, 2 * pi, 10);
        arc(c, 14.6, 14.6, 1.8, -pi, pi / 2, 10);
        seg(c, 5.4, 7.2, 7.2, 7.2);
        seg(c, 7.2, 5.4, 7.2, 7.2);
        seg(c, 12.8, 7.2, 14.6, 7.2);
        seg(c, 12.8, 5.4, 12.8, 7.2);
        seg(c, 5.4, 12.8, 7.2, 12.8);
        seg(c, 7.2, 12.8, 7.2, 14.6);
        seg(c, 12.8, 12.8, 14.6, 12.8);
        seg(c, 12.8, 12.8, 12.8, 14.6);
        break;
    case IconId::Terminal:
        rect(c, 2.5, 3.5, 17.5, 16.5, 2);
        line(c, {{5.5, 7.5}, {8.8, 10.2}, {5.5, 12.9}});
        seg(c, 10.5, 13, 14.5, 13);
        break;
    case IconId::Code:
        // The two chevrons mirror each other about x = 10: 7.2 pairs with 12.8 and 3.2 with 16.8.
        line(c, {{7.2, 6.2}, {3.2, 10}, {7.2, 13.8}});
        line(c, {{12.8, 6.2}, {16.8, 10}, {12.8, 13.8}});
        seg(c, 11.2, 4.8, 8.8, 15.2);
        break;
    case IconId::Braces:
        line(c, {{7.6, 3.6}, {5.8, 3.6}, {5.8, 8.6}, {3.8, 10}, {5.8, 11.4}, {5.8, 16.4}, {7.6, 16.4}});
        line(c, {{12.4, 3.6}, {14.2, 3.6}, {14.2, 8.6}, {16.2, 10}, {14.2, 11.4}, {14.2, 16.4}, {12.4, 16.4}});
        break;
    case IconId::Brackets:
        line(c, {{7.6, 3.6}, {4.6, 3.6}, {4.6, 16.4}, {7.6, 16.4}});
        line(c, {{12.4, 3.6}, {15.4, 3.6}, {15.4, 16.4}, {12.4, 16.4}});
        break;
    case IconId::Bug:
        // The head is a half circle whose ends, (7.9, 7.2) and (12.1, 7.2), rest on the top edge
        // of the body.
        arc(c, 10, 7.2, 2.1, pi, 2 * pi, 8);
        seg(c, 8.4, 5.5, 6.8, 3.8);
        seg(c, 11.6, 5.5, 13.2, 3.8);
        // The last value, 3.7, is half the body's width of 13.7 - 6.3 = 7.4; keep that ratio if
        // the width changes.
        rect_centred(c, 6.3, 7.2, 13.7, 16.2, 3.7);
        seg(c, 6.4, 10.2, 13.6, 10.2);
        seg(c, 10, 10.2, 10, 16.2);
        seg(c, 3.2, 7.8, 6.3, 8.8);
        seg(c, 16.8, 7.8, 13.7, 8.8);
        seg(c, 3, 11.5, 6.3, 11.5);
        seg(c, 17, 11.5, 13.7, 11.5);
        seg(c, 3.4, 15.2, 6.5, 14);
        seg(c, 16.6, 15.2, 13.5, 14);
        break;
    case IconId::Cpu:
        rect(c, 5.2, 5.2, 14.8, 14.8, 1.6);
        rect_centred(c, 8, 8, 12, 12, 0.6);
        // Each of the eight pins is 2.4 long and starts or ends on the outer square. They sit at
        // 7.8 and 12.2, 2.2 either side of the centre.
        seg(c, 7.8, 2.8, 7.8, 5.2);
        seg(c, 7.8, 14.8, 7.8, 17.2);
        seg(c, 2.8, 7.8, 5.2, 7.8);
        seg(c, 14.8, 7.8, 17.2, 7.8);
        seg(c, 12.2, 2.8, 12.2, 5.2);
        seg(c, 12.2, 14.8, 12.2, 17.2);
        seg(c, 2.8, 12.2, 5.2, 12.2);
        seg(c, 14.8, 12.2, 17.2, 12.2);
        break;
    case IconId::MemoryModule:
        rect(c, 2.4, 5.4, 17.6, 13, 1.4);
        rect_centred(c, 5.2, 7.6, 8.6, 10.8, 0.5);
        rect_centred(c, 11.4, 7.6, 14.8, 10.8, 0.5);
        // Contacts hang from the module's lower edge at y = 13, spaced 3.2 apart and symmetric
        // about x = 10.
        seg(c, 5.2, 13, 5.2, 15.4);
        seg(c, 8.4, 13, 8.4, 15.4);
        seg(c, 11.6, 13, 11.6, 15.4);
        seg(c, 14.8, 13, 14.8, 15.4);
        break;
    case IconId::HardDrive:
        // Left open at the bottom because its ends land on the upper corners of the box below,
        // whose top edge closes the shape.
        line(c, {{2.8, 11.4}, {4.8, 4.2}, {15.2, 4.2}, {17.2, 11.4}});
        rect(c, 2.8, 11.4, 17.2, 16.4, 1.6);
        dot(c, 6, 13.9, 0.9);
        dot(c, 8.8, 13.9, 0.9);
        break;
    case IconId::Database:
        ellipse(c, 10, 5.2, 6.2, 2.2, 18);
        // The sides stand at 10 - 6.2 = 3.8 and 10 + 6.2 = 16.2, the widest points of the top
        // ellipse.
        seg(c, 3.8, 5.2, 3.8, 14.8);
        seg(c, 16.2, 5.2, 16.2, 14.8);
        // Only the lower halves of the other rims are drawn, since the back halves would be hidden
        // inside the cylinder.
        ellipse_arc(c, 10, 10, 6.2, 2.2, 0, pi, 12);
        ellipse_arc(c, 10, 14.8, 6.2, 2.2, 0, pi, 12);
        break;
    case IconId::Server:
        rect(c, 2.8, 3.4, 17.2, 8.8, 1.6);
        // The second unit is the first moved down by 7.8, and its dot and bar follow by the same
        // step (6.1 to 13.9).
        rect(c, 2.8, 11.2, 17.2, 16.6, 1.6);
        dot(c, 5.6, 6.1, 0.9);
        dot(c, 5.6, 13.9, 0.9);
        seg(c, 11.4, 6.1, 14.6, 6.1);
        seg(c, 11.4, 13.9, 14.6, 13.9);
        break;
    case IconId::Usb:
        circle(c, 10, 15.8, 1.5);
        // The trunk leaves the top of the circle at 15.8 - 1.5 = 14.3 and ends at 4.2, inside the
        // arrowhead that spans 2.6 to 5.2.
        seg(c, 10, 14.3, 10, 4.2);
        fill(c, 0.55, {{10, 2.6}, {8.2, 5.2}, {11.8, 5.2}});
        line(c, {{10, 12.2}, {5.6, 9.6}, {5.6, 7.4}});
        // The dot reaches down to 6.6 + 1.25 = 7.85, covering the branch end at 7.4. The filled
        // square on the other branch covers its end at 6.2 in the same way.
        dot(c, 5.6, 6.6, 1.25);
        line(c, {{10, 10.4}, {14.4, 7.8}, {14.4, 6.2}});
        filled_rect(c, 13.2, 4.4, 15.6, 6.6, 0.4);
        break;
    case IconId::Plug:
        seg(c, 7.6, 3, 7.6, 7);
        seg(c, 12.4, 3, 12.4, 7);
        seg(c, 4.8, 7, 15.2, 7);
        seg(c, 6, 7, 6, 9.6);
        seg(c, 14, 7, 14, 9.6);
        // The radius of 4 makes the bowl meet the sides at x = 6 and 14, and its lowest point, 9.6
        // + 4 = 13.6, is where the cord begins.
        arc(c, 10, 9.6, 4, 0, pi, 10);
        seg(c, 10, 13.6, 10, 17);
        break;
    case IconId::Cable:
        rect_centred(c, 3, 3.2, 6.6, 7.2, 1);
        rect_centred(c, 13.4, 12.8, 17, 16.8, 1);
        // The wire is one continuous path: down at x = 4.8, round a lower half circle to x = 10,
        // up, then over an upper half circle to x = 15.2 and down into the second connector. Both
        // radii are 2.6, half of each 5.2 step across.
        seg(c, 4.8, 7.2, 4.8, 13.4);
        arc(c, 7.4, 13.4, 2.6, 0, pi, 10);
        seg(c, 10, 13.4, 10, 6.6);
        arc(c, 12.6, 6.6, 2.6, pi, 2 * pi, 10);
        seg(c, 15.2, 6.6, 15.2, 12.8);
        break;
    case IconId::Wifi:
        signal_arcs(c);
        break;
    case IconId::WifiOff:
        signal_arcs(c);
        // The slash crosses the complete arcs; unlike the struck-out eye, no gap is left for it.
        seg(c, 3.4, 3.4, 16.6, 16.6);
        break;
    case IconId::Broadcast:
        dot(c, 10, 10, 1.5);
        // Plus or minus 0.78 is about 45 degrees either side of the horizontal; the next pair
        // repeats it around pi for the left side.
        arc(c, 10, 10, 4, -0.78, 0.78, 8);
        arc(c, 10, 10, 6.8, -0.78, 0.78, 10);
        arc(c, 10, 10, 4, pi - 0.78f, pi + 0.78f, 8);
        arc(c, 10, 10, 6.8, pi - 0.78f, pi + 0.78f, 10);
        break;
    case IconId::Hierarchy:
        rect_centred(c, 7.8, 3, 12.2, 6.8, 1);
        rect_centred(c, 3.2, 13.2, 7.6, 17, 1);
        rect_centred(c, 12.4, 13.2, 16.8, 17, 1);
        seg(c, 10, 6.8, 10, 10);
        // One stroke forms both drops and the crossbar. Its ends are the middles of the child
        // boxes, (3.2 + 7.6) / 2 = 5.4 and (12.4 + 16.8) / 2 = 14.6.
        line(c, {{5.4, 13.2}, {5.4, 10}, {14.6, 10}, {14.6, 13.2}});
        break;
    case IconId::Branch:
        circle(c, 6, 5.2, 1.8);
        circle(c, 6, 14.8, 1.8);
        circle(c, 14.2, 6.6, 1.8);
        seg(c, 6, 7, 6, 13);
        // Leaves the trunk vertically and arrives vertically at y = 6.6 + 1.8 = 8.4, the bottom of
        // the right-hand circle.
        curve(c, {6, 12.8}, {6, 9.8}, {14.2, 11.4}, {14.2, 8.4}, 14);
        break;
    case IconId::Commit:
        circle(c, 10, 10, 2.8);
        seg(c, 2.8, 10, 7.2, 10);
        seg(c, 12.8, 10, 17.2, 10);
        break;
    case IconId::Merge:
        circle(c, 6, 5.2, 1.8);
        circle(c, 6, 14.8, 1.8);
        circle(c, 14.2, 13.4, 1.8);
        seg(c, 6, 7, 6, 13);
        // Turns from vertical to horizontal so as to enter the right-hand circle at its left edge,
        // 14.2 - 1.8 = 12.4.
        curve(c, {6, 7.2}, {6, 11.6}, {9.8, 13.4}, {12.4, 13.4}, 14);
        break;
    case IconId::Binary:
        // The digits read 01 above 10: a rounded box is a zero, and a flagged stroke with a foot
        // is a one.
        rect_centred(c, 4.2, 3.6, 7.8, 9, 1.6);
        line(c, {{11.6, 4.6}, {13.2, 3.6}, {13.2, 9}});
        seg(c, 11.6, 9, 14.8, 9);
        line(c, {{4.6, 12}, {6.2, 11}, {6.2, 16.4}});
        seg(c, 4.6, 16.4, 7.8, 16.4);
        rect_centred(c, 11.6, 11, 15.2, 16.4, 1.6);
        break;
    case IconId::QrCode:
        rect_centred(c, 3.4, 3.4, 8.4, 8.4, 0.8);
        rect_centred(c, 11.6, 3.4, 16.6, 8.4, 0.8);
        rect_centred(c, 3.4, 11.6, 8.4, 16.6, 0.8);
        // Each dot is the middle of its corner box, for example (3.4 + 8.4) / 2 = 5.9. The fourth
        // corner gets a stepped line instead.
        dot(c, 5.9, 5.9, 0.85);
        dot(c, 14.1, 5.9, 0.85);
        dot(c, 5.9, 14.1, 0.85);
        line(c, {{11.6, 11.6}, {14.2, 11.6}, {14.2, 14.2}, {16.6, 14.2}, {16.6, 16.6}});
        dot(c, 11.8, 15.8, 0.9);
        break;
    case IconId::Webhook:
        // One arm shape is requested at three angles a third of a turn apart.
        line_r(c, 0.15, webhook_arm_points(0));
        line_r(c, 0.15, webhook_arm_points(2 * pi / 3));
        line_r(c, 0.15, webhook_arm_points(4 * pi / 3));
        break;
    default:
        break;
    }
    return true;
}

}  // namespace orvik
