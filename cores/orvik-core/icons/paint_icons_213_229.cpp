/*
 * Paints the people, message and badge marks for ids 213 to 229 with one switch and no local
 * helpers. Ids out of range return before any drawing; the others run a single case. Most marks
 * are mirrored about a vertical axis, so an edit on one side needs its twin on the other. Marks
 * with a hidden or struck-out part are drawn as separate open pieces, because nothing here erases
 * strokes already laid down.
 */
#include <vector>

#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_shapes.h"

namespace orvik {

using namespace icon_shapes;

// People, messages and marks.
bool paint_icons_213_229(IconId icon, const IconCanvas& c) {
    if (!in_range(icon, 213, 229)) return false;
    switch (icon) {
    case IconId::Bell:
        arc(c, 10, 8.5, 4.5, pi, 2 * pi, 12);
        // Begins and ends where the dome's half circle does, at 10 - 4.5 = 5.5 and 10 + 4.5 =
        // 14.5, so the bell reads as one closed outline.
        line(c, {{5.5, 8.5}, {5.5, 12.5}, {3.8, 14.5}, {16.2, 14.5}, {14.5, 12.5}, {14.5, 8.5}});
        // Trimming 0.15 radians from each end keeps the clapper just below the rim at y = 14.5.
        arc(c, 10, 14.6, 1.8, 0.15, pi - 0.15f, 8);
        break;
    case IconId::BellOff:
        // The dome starts near (7.1, 5), away from the left wall's top at (5.5, 8.8), and the rim
        // stops at 12.6. The slash passes through those two gaps.
        arc(c, 10, 8.5, 4.5, -0.72f * pi, 0, 10);
        seg(c, 14.5, 8.5, 14.5, 11.5);
        line(c, {{5.5, 8.8}, {5.5, 12.5}, {3.8, 14.5}, {12.6, 14.5}});
        arc(c, 10, 14.6, 1.8, 0.15, pi - 0.15f, 8);
        seg(c, 3.4, 3.4, 16.6, 16.6);
        break;
    case IconId::Tag:
        outline(c, 0.45, {{3.5, 9.8}, {3.5, 3.5}, {9.8, 3.5}, {16.8, 10.5}, {10.5, 16.8}});
        dot(c, 6.8, 6.8, 1);
        break;
    case IconId::Hash:
        seg(c, 7.6, 3.4, 6, 16.6);
        seg(c, 13.6, 3.4, 12, 16.6);
        seg(c, 3.6, 7.6, 16.6, 7.6);
        seg(c, 3.2, 12.4, 16.2, 12.4);
        break;
    case IconId::SparklePlus:
        // Tips lie 6 from the centre (9.2, 9), and the points between them are offset by 1.4 on
        // both axes, which gives the thin waist.
        outline(c, 0.45, {{9.2, 3}, {10.6, 7.6}, {15.2, 9}, {10.6, 10.4}, {9.2, 15}, {7.8, 10.4}, {3.2, 9}, {7.8, 7.6}});
        seg(c, 15.2, 13.2, 15.2, 17.2);
        seg(c, 13.2, 15.2, 17.2, 15.2);
        break;
    case IconId::Star:
        // Five tips alternate with five notches, starting at the top tip; swapping two points
        // would make the outline cross itself.
        outline(c, 0.55, {{10, 2.7}, {12.2, 7.4}, {17.3, 8.1}, {13.6, 11.6}, {14.5, 16.7}, {10, 14.2}, {5.5, 16.7},
                          {6.4, 11.6}, {2.7, 8.1}, {7.8, 7.4}});
        break;
    case IconId::Heart:
        // Each half is two curves joined at the widest side, both halves running from the dip (10,
        // 6.3) to the point (10, 16.3).
        curve(c, {10, 6.3}, {7.6, 2.8}, {2.4, 4.4}, {3.4, 9.2}, 14);
        curve(c, {3.4, 9.2}, {4.2, 12.6}, {8.2, 14.8}, {10, 16.3}, 12);
        curve(c, {10, 6.3}, {12.4, 2.8}, {17.6, 4.4}, {16.6, 9.2}, 14);
        curve(c, {16.6, 9.2}, {15.8, 12.6}, {11.8, 14.8}, {10, 16.3}, 12);
        break;
    case IconId::User:
        circle(c, 10, 6.4, 3.2);
        arc(c, 10, 16.8, 6.2, pi, 2 * pi, 14);
        break;
    case IconId::Users:
        circle(c, 7.4, 6.6, 2.8);
        arc(c, 7.4, 16.6, 5, pi, 2 * pi, 12);
        // The second person is partial: this head is open on the side facing the first, and the
        // shoulder arc below covers only the right part.
        arc(c, 13.5, 6.6, 2.5, -0.68f * pi, 0.68f * pi, 12);
        arc(c, 13.5, 16.6, 4.4, -0.6f * pi, 0, 8);
        break;
    case IconId::UserPlus:
        circle(c, 7.8, 6.6, 3);
        arc(c, 7.8, 16.6, 5.2, pi, 2 * pi, 12);
        seg(c, 15, 7.6, 15, 12.4);
        seg(c, 12.6, 10, 17.4, 10);
        break;
    case IconId::Mail:
        rect(c, 2.4, 4.4, 17.6, 15.6, 1.8);
        line(c, {{3, 5.2}, {10, 10.8}, {17, 5.2}});
        break;
    case IconId::Send:
        outline(c, 0.9, {{16.8, 3.2}, {12, 16.8}, {9.2, 10.8}, {3.2, 8}});
        // The crease runs at 45 degrees from the tail notch and stops 0.4 short of the nose on
        // both axes.
        seg(c, 9.2, 10.8, 16.4, 3.6);
        break;
    case IconId::ChatBubble:
        outline(c, 1.2, {{3, 3.6}, {17, 3.6}, {17, 13.4}, {8.2, 13.4}, {3.2, 16.8}});
        break;
    case IconId::Flag:
        seg(c, 4.2, 3, 4.2, 17.2);
        curve(c, {4.2, 3.8}, {8.2, 2.6}, {12, 5.2}, {16.2, 3.8}, 14);
        // The lower hem is the upper one moved down by 7.6, so the cloth keeps an even height.
        curve(c, {4.2, 11.4}, {8.2, 10.2}, {12, 12.8}, {16.2, 11.4}, 14);
        seg(c, 16.2, 3.8, 16.2, 11.4);
        break;
    case IconId::Award:
        circle(c, 10, 7.8, 4.6);
        line_r(c, 0.6, {{7.6, 11.8}, {6.4, 17}, {10, 15}, {13.6, 17}, {12.4, 11.8}});
        break;
    case IconId::Flame:
        outline(c, 0.45, flame_outline_points());
        outline(c, 0.75, {{10.2, 10.6}, {12.1, 13.3}, {11.2, 14.9}, {9.2, 14.9}, {8.3, 13.3}});
        break;
    case IconId::Lightbulb:
        outline(c, 0.5, lightbulb_outline_points());
        seg(c, 8, 15.3, 12, 15.3);
        seg(c, 8.8, 17, 11.2, 17);
        break;
    default:
        break;
    }
    return true;
}

}  // namespace orvik
