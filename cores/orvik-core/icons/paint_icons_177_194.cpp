/*
 * Paints the chart, money and commerce marks for ids 177 to 194, each from constant coordinates,
 * so the charts show no real data. One call draws at most one mark: the range test rejects foreign
 * ids before the switch, and the chosen case issues its shapes directly to the canvas. There are
 * no local helpers here; the pie outlines come from point lists in icon_shapes and the rest is
 * spelled out in the cases. Several marks rely on open shapes whose ends touch a neighbour, so
 * their numbers must change together.
 */
#include <vector>

#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_shapes.h"

namespace orvik {

using namespace icon_shapes;

// Charts, money and commerce marks.
bool paint_icons_177_194(IconId icon, const IconCanvas& c) {
    if (!in_range(icon, 177, 194)) return false;
    switch (icon) {
    case IconId::Pulse:
        line(c, {{2.5, 10}, {6, 10}, {8.2, 4.2}, {11.8, 15.8}, {14, 10}, {17.5, 10}});
        break;
    case IconId::TrendUp:
        line(c, {{2.8, 14.4}, {7.8, 9.4}, {11.2, 12.6}, {17, 6.2}});
        // The arrowhead's corner repeats the last point of the trend line, (17, 6.2), and both
        // barbs are 4.4 long. The downward mark is this one mirrored about y = 10, each y becoming
        // 20 - y.
        line(c, {{12.6, 6.2}, {17, 6.2}, {17, 10.6}});
        break;
    case IconId::TrendDown:
        line(c, {{2.8, 5.6}, {7.8, 10.6}, {11.2, 7.4}, {17, 13.8}});
        line(c, {{12.6, 13.8}, {17, 13.8}, {17, 9.4}});
        break;
    case IconId::ColumnChart:
        line(c, {{3.2, 3.4}, {3.2, 16.6}, {16.8, 16.6}});
        // The bars share a base at y = 14, leaving 2.6 above the axis. They pass an extra last
        // value, 1.95, which the plain strokes leave out.
        seg(c, 7, 14, 7, 10.2, 1.95);
        seg(c, 10.8, 14, 10.8, 5.4, 1.95);
        seg(c, 14.6, 14, 14.6, 8, 1.95);
        break;
    case IconId::LineChart:
        line(c, {{3.4, 3.4}, {3.4, 16.6}, {16.8, 16.6}});
        line(c, {{5.8, 13.2}, {9, 8.8}, {12, 11.2}, {16, 5.4}});
        break;
    case IconId::PieChart:
        outline(c, 0.35, pie_outline_points());
        outline(c, 0.35, pie_slice_outline_points());
        break;
    case IconId::Gauge:
        arc(c, 10, 13.2, 6.8, pi, 2 * pi, 16);
        dot(c, 10, 13.2, 1.3);
        // The needle is about 6.5 long, so it stops just inside the dial's radius of 6.8.
        seg(c, 10, 13.2, 14.2, 8.2);
        seg(c, 4.8, 13.2, 6, 13.2);
        seg(c, 10, 6.4, 10, 7.6);
        seg(c, 14, 13.2, 15.2, 13.2);
        break;
    case IconId::Percent:
        seg(c, 15.4, 4.6, 4.6, 15.4);
        circle(c, 6.2, 6.2, 2);
        circle(c, 13.8, 13.8, 2);
        break;
    case IconId::Dollar:
        seg(c, 10, 2.6, 10, 17.4);
        seg(c, 13.2, 4.9, 9.4, 4.9);
        // The S is built as one path: the left half circle spans y = 4.9 to 9.9, a short bar
        // crosses at 9.9, and the right half circle spans 9.9 to 15.1. Its radii must keep
        // matching those three bars.
        arc(c, 9.4, 7.4, 2.5, pi / 2, 3 * pi / 2, 10);
        seg(c, 9.4, 9.9, 10.6, 9.9);
        arc(c, 10.6, 12.5, 2.6, -pi / 2, pi / 2, 10);
        seg(c, 6.6, 15.1, 10.6, 15.1);
        break;
    case IconId::Coins:
        ellipse(c, 7.4, 11, 4.4, 1.85, 18);
        seg(c, 3, 11, 3, 15.6);
        seg(c, 11.8, 11, 11.8, 15.6);
        ellipse_arc(c, 7.4, 13.3, 4.4, 1.85, 0, pi, 12);
        ellipse_arc(c, 7.4, 15.6, 4.4, 1.85, 0, pi, 12);
        ellipse(c, 12.6, 5, 4.4, 1.85, 18);
        // The rear stack's left side ends early, at 8.2, because the front stack covers what lies
        // below.
        seg(c, 8.2, 5, 8.2, 8.2);
        seg(c, 17, 5, 17, 11.8);
        // Rims are cut short for the same reason. They start at the right end, and 0.68 * pi stops
        // near x = 10.2 while 0.36 * pi stops near x = 14.5, clear of the front stack's right side
        // at 11.8.
        ellipse_arc(c, 12.6, 7.3, 4.4, 1.85, 0, 0.68f * pi, 10);
        ellipse_arc(c, 12.6, 9.6, 4.4, 1.85, 0, 0.36f * pi, 8);
        ellipse_arc(c, 12.6, 11.8, 4.4, 1.85, 0, 0.36f * pi, 8);
        break;
    case IconId::CreditCard:
        rect(c, 2.4, 4.4, 17.6, 15.6, 2);
        seg(c, 2.4, 8.2, 17.6, 8.2);
        seg(c, 5.2, 12.4, 9, 12.4);
        seg(c, 12.8, 12.4, 14.8, 12.4);
        break;
    case IconId::Receipt:
        // The torn edge alternates between y = 16.8 and 15.2, giving four tips and three notches,
        // symmetric about x = 10.
        outline(c, 0.45, {{4.4, 3}, {15.6, 3}, {15.6, 16.8}, {13.8, 15.2}, {11.9, 16.8}, {10, 15.2}, {8.1, 16.8},
                          {6.2, 15.2}, {4.4, 16.8}});
        seg(c, 7, 6.8, 13, 6.8);
        seg(c, 7, 9.8, 13, 9.8);
        seg(c, 7, 12.6, 10.6, 12.6);
        break;
    case IconId::Wallet:
        rect(c, 2.8, 5.4, 17, 16.2, 2);
        line(c, {{4.2, 5.4}, {14.4, 3.2}, {15.2, 5.4}});
        // The clasp shares the wallet's right edge at x = 17.
        rect_centred(c, 12.4, 9.4, 17, 12.4, 1);
        dot(c, 14.2, 10.9, 0.75);
        break;
    case IconId::Calculator:
        rect(c, 4.2, 2.8, 15.8, 17.2, 2);
        rect_centred(c, 6.4, 5, 13.6, 8, 0.6);
        dot(c, 7.2, 10.8, 0.85);
        dot(c, 7.2, 14, 0.85);
        dot(c, 10, 10.8, 0.85);
        dot(c, 10, 14, 0.85);
        dot(c, 12.8, 10.8, 0.85);
        dot(c, 12.8, 14, 0.85);
        break;
    case IconId::Scale:
        seg(c, 10, 3.2, 10, 16.8);
        seg(c, 6.4, 16.8, 13.6, 16.8);
        seg(c, 4.2, 6, 15.8, 6);
        // Each pan hangs from the beam at y = 6, and the half circle of radius 2.4 spans exactly
        // the triangle's base, 2.6 to 7.4.
        outline(c, 0.45, {{2.6, 11.4}, {5, 6}, {7.4, 11.4}});
        arc(c, 5, 11.4, 2.4, 0, pi, 8);
        outline(c, 0.45, {{12.6, 11.4}, {15, 6}, {17.4, 11.4}});
        arc(c, 15, 11.4, 2.4, 0, pi, 8);
        break;
    case IconId::Briefcase:
        rect(c, 2.6, 6.4, 17.4, 16.4, 2);
        line(c, {{7.2, 6.4}, {7.2, 3.8}, {12.8, 3.8}, {12.8, 6.4}});
        seg(c, 2.6, 10.8, 17.4, 10.8);
        dot(c, 10, 10.8, 1);
        break;
    case IconId::Package:
        outline(c, 0.45, {{10, 2.6}, {16.4, 6.2}, {16.4, 13.8}, {10, 17.4}, {3.6, 13.8}, {3.6, 6.2}});
        line(c, {{3.6, 6.2}, {10, 9.8}, {16.4, 6.2}});
        seg(c, 10, 9.8, 10, 17.4);
        // The tape joins the middles of two opposite edges of the top face: (6.8, 4.4) lies
        // halfway between (3.6, 6.2) and (10, 2.6).
        seg(c, 6.8, 4.4, 13.2, 8);
        break;
    case IconId::ShoppingBag:
        outline(c, 0.45, {{4.4, 6.6}, {15.6, 6.6}, {16.4, 16.8}, {3.6, 16.8}});
        arc(c, 10, 6.6, 2.8, pi, 2 * pi, 10);
        break;
    default:
        break;
    }
    return true;
}

}  // namespace orvik
