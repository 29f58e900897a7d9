/*
 * Draws the marks for ids 131 to 152 as strokes, dots and outlines on the canvas, in units centred
 * on (10, 10) with y growing downwards. The painter tests the id against its range first, then one
 * switch case lays down the whole mark, and nothing is kept between calls. Circled and shield
 * marks call ring or shield and then add their own sign inside it, so changing either helper
 * changes a whole family. The result tells whether the id belongs to this range, not whether
 * anything was drawn.
 */
#include <vector>

#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_shapes.h"

namespace orvik {

using namespace icon_shapes;

namespace {

void ring(const IconCanvas& c) { circle(c, 10, 10, 7.2); }

void shield(const IconCanvas& c) {
    // The points run clockwise from the top and mirror about x = 10 (16.2 with 3.8, 14.4 with
    // 5.6), so move them in pairs.
    outline(c, 1.2, {{10, 2.8}, {16.2, 5}, {16.2, 10.2}, {14.4, 14.4}, {10, 17.2}, {5.6, 14.4}, {3.8, 10.2}, {3.8, 5}});
}

void loader(const IconCanvas& c) {
    for (int k = 0; k < 8; ++k) {
        // Eight spokes 45 degrees apart; k = 0 gives (14, 10) to (17.2, 10) and k = 2 gives (10,
        // 14) to (10, 17.2).
        const float a = static_cast<float>(k) * pi / 4;
        const IconPoint inner = circle_point(10, 10, 4, a);
        const IconPoint outer = circle_point(10, 10, 7.2, a);
        seg(c, inner.x, inner.y, outer.x, outer.y);
    }
}

}  // namespace

// Status marks, visibility, locks, circled signs, shields, key and busy marks.
bool paint_icons_131_152(IconId icon, const IconCanvas& c) {
    if (!in_range(icon, 131, 152)) return false;
    switch (icon) {
    case IconId::Check:
        line(c, {{4, 10.2}, {8, 14.2}, {16, 6}});
        break;
    case IconId::Info:
        ring(c);
        dot(c, 10, 6.6, 0.9);
        seg(c, 10, 9.4, 10, 14);
        break;
    case IconId::Warning:
        outline(c, 1.45, {{10, 2.9}, {17.5, 16.3}, {2.5, 16.3}});
        seg(c, 10, 8.2, 10, 12.1);
        dot(c, 10, 14.3, 0.85);
        break;
    case IconId::AlertCircle:
        ring(c);
        seg(c, 10, 6.2, 10, 11.2);
        dot(c, 10, 13.8, 0.9);
        break;
    case IconId::Eye:
        outline(c, 0.45, eye_outline_points());
        circle(c, 10, 10, 2.35);
        break;
    case IconId::EyeOff:
        // The eye is two open strokes so that the slash passes through the gaps near (6.2, 6.2)
        // and (13.8, 13.8). Each stroke is the other turned half round (10, 10).
        curve(c, {8, 5.4}, {11.6, 4.4}, {15.4, 6.2}, {17.6, 10}, 12);
        curve(c, {17.6, 10}, {16.8, 11.4}, {15.8, 12.5}, {14.7, 13.3}, 8);
        curve(c, {5.3, 6.7}, {4.2, 7.5}, {3.2, 8.6}, {2.4, 10}, 8);
        curve(c, {2.4, 10}, {4.6, 13.8}, {8.4, 15.6}, {12, 14.6}, 12);
        // Runs from 76.5 to 207 degrees, staying on the lower left of the slash, which lies at 45
        // and 225 degrees.
        arc(c, 10, 10, 2.35, 0.425f * pi, 1.15f * pi, 8);
        seg(c, 3.4, 3.4, 16.6, 16.6);
        break;
    case IconId::Lock:
        rect(c, 4.5, 9.2, 15.5, 16.8, 2);
        // The upper half circle ends at x = 10 - 3.3 = 6.7 and 10 + 3.3 = 13.3, where the two legs
        // drop to the body's top edge at 9.2.
        arc(c, 10, 7, 3.3, pi, 2 * pi, 10);
        seg(c, 6.7, 7, 6.7, 9.2);
        seg(c, 13.3, 7, 13.3, 9.2);
        dot(c, 10, 13, 1);
        break;
    case IconId::Unlock:
        rect(c, 4.5, 9.2, 15.5, 16.8, 2);
        // Stopping about 0.55 radians short of 2 * pi, with no right leg, leaves the shackle open.
        arc(c, 10, 6.8, 3.3, pi, 5.7332, 10);
        seg(c, 6.7, 6.8, 6.7, 9.2);
        dot(c, 10, 13, 1);
        break;
    case IconId::CheckCircle:
        ring(c);
        line(c, {{6.8, 10.2}, {9, 12.4}, {13.4, 7.8}});
        break;
    case IconId::XCircle:
        ring(c);
        seg(c, 7.4, 7.4, 12.6, 12.6);
        seg(c, 12.6, 7.4, 7.4, 12.6);
        break;
    case IconId::HelpCircle:
        ring(c);
        line_r(c, 0.15, question_hook_points());
        dot(c, 10, 14, 0.92);
        break;
    case IconId::MinusCircle:
        ring(c);
        seg(c, 6.8, 10, 13.2, 10);
        break;
    case IconId::PlusCircle:
        ring(c);
        seg(c, 10, 6.8, 10, 13.2);
        seg(c, 6.8, 10, 13.2, 10);
        break;
    case IconId::Ban:
        ring(c);
        // Each end lies 5.1 * sqrt(2), about 7.2, from the centre, so the bar just reaches the
        // ring.
        seg(c, 4.9, 4.9, 15.1, 15.1);
        break;
    case IconId::Shield:
        shield(c);
        break;
    case IconId::ShieldCheck:
        shield(c);
        line(c, {{7.2, 10}, {9.2, 12}, {13, 8}});
        break;
    case IconId::ShieldAlert:
        shield(c);
        seg(c, 10, 6.6, 10, 11);
        dot(c, 10, 13.4, 0.85);
        break;
    case IconId::Key:
        circle(c, 6.4, 10, 3.2);
        // The shaft starts at the right edge of the bow, 6.4 + 3.2 = 9.6.
        seg(c, 9.6, 10, 16.8, 10);
        seg(c, 13.6, 10, 13.6, 13);
        seg(c, 16, 10, 16, 12.2);
        break;
    case IconId::Fingerprint:
        arc(c, 10, 10, 6.8, -0.8f * pi, -0.2f * pi, 14);
        line_r(c, 0.15, fingerprint_middle_ridge_points());
        seg(c, 14.4, 12.4, 13.8, 15.4);
        line_r(c, 0.15, fingerprint_inner_ridge_points());
        seg(c, 10, 9.8, 10, 16.6);
        break;
    case IconId::BadgeCheck:
        outline(c, 0.45, seal_outline_points());
        line(c, {{7.2, 10.2}, {9.2, 12.2}, {13, 8}});
        break;
    case IconId::Loader:
        loader(c);
        break;
    case IconId::Hourglass:
        seg(c, 4.8, 3.2, 15.2, 3.2);
        seg(c, 4.8, 16.8, 15.2, 16.8);
        // This stroke and its mirror image cross at the waist (10, 10), so each one changes sides
        // halfway down.
        line(c, {{5.8, 3.2}, {5.8, 6.6}, {10, 10}, {14.2, 13.4}, {14.2, 16.8}});
        line(c, {{14.2, 3.2}, {14.2, 6.6}, {10, 10}, {5.8, 13.4}, {5.8, 16.8}});
        break;
    default:
        break;
    }
    return true;
}

}  // namespace orvik
