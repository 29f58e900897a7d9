/*
 * Draws the editing, layout, alignment and colour icons with the same contract as the other range
 * painter: false for an id outside 74 to 99, otherwise one switch case draws and the result is
 * true. Most cases are literal coordinates arranged around the middle point (10, 10). Only the
 * window frame is shared inside this unit, while the palette and droplet contours come from point
 * lists supplied by `icon_shapes`.
 */
#include <vector>

#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_shapes.h"

namespace orvik {

using namespace icon_shapes;

namespace {

// Frame of the split, merge and left panel icons. Its middle is (10, 10), and the dividers drawn
// over it rely on its top at 4.2 and bottom at 15.8.
void window_frame(const IconCanvas& c) { rect(c, 2.4, 4.2, 17.6, 15.8, 1.4); }

}  // namespace

// Editing, clipboard, layout, text alignment and colour marks.
bool paint_icons_74_99(IconId icon, const IconCanvas& c) {
    if (!in_range(icon, 74, 99)) return false;
    switch (icon) {
    case IconId::Plus:
        seg(c, 10, 4, 10, 16);
        seg(c, 4, 10, 16, 10);
        break;
    case IconId::Minus:
        seg(c, 4, 10, 16, 10);
        break;
    case IconId::Close:
        seg(c, 5, 5, 15, 15);
        seg(c, 15, 5, 5, 15);
        break;
    case IconId::Undo:
        line(c, {{7, 4.2}, {3.2, 8}, {7, 11.8}});
        seg(c, 3.2, 8, 12, 8);
        // The arc has radius 4 around (12, 12), so it starts at (12, 8), where the shaft ends, and
        // finishes at (12, 16), where the tail begins.
        arc(c, 12, 12, 4, -pi / 2, pi / 2, 10);
        seg(c, 8.5, 16, 12, 16);
        break;
    case IconId::Redo:
        line(c, {{13, 4.2}, {16.8, 8}, {13, 11.8}});
        seg(c, 16.8, 8, 8, 8);
        // `Undo` mirrored with x becoming 20 - x. The angle has to fall from -pi/2 to -3pi/2 so
        // that the curve bulges left; ending at pi/2 would take it round the right side.
        arc(c, 8, 12, 4, -pi / 2, -3 * pi / 2, 10);
        seg(c, 8, 16, 11.5, 16);
        break;
    case IconId::Duplicate:
        rect(c, 7, 7, 16.6, 16.8, 2);
        // The rear sheet is an open path that stops on the front sheet's top edge (13, 7) and left
        // edge (7, 13), so its hidden part is not drawn.
        line(c, {{13, 7}, {13, 3.4}, {3.4, 3.4}, {3.4, 13}, {7, 13}});
        break;
    case IconId::CopyPlus:
        rect(c, 6.8, 6.8, 16.8, 16.8, 2);
        line(c, {{12.8, 6.8}, {12.8, 3.2}, {3.2, 3.2}, {3.2, 12.8}, {6.8, 12.8}});
        // The plus is centred on the front sheet: (6.8 + 16.8) / 2 = 11.8 on both axes.
        seg(c, 11.8, 9.6, 11.8, 14);
        seg(c, 9.6, 11.8, 14, 11.8);
        break;
    case IconId::Trash:
        seg(c, 3.5, 5.5, 16.5, 5.5);
        line(c, {{7.5, 5.5}, {7.5, 3.4}, {12.5, 3.4}, {12.5, 5.5}});
        line(c, {{5.2, 5.5}, {6, 16.8}, {14, 16.8}, {14.8, 5.5}});
        seg(c, 8.5, 8.5, 8.8, 14);
        seg(c, 11.5, 8.5, 11.2, 14);
        break;
    case IconId::Pencil:
        outline(c, 0.45, {{12.8, 3.4}, {16.6, 7.2}, {7.2, 16.6}, {3.4, 16.6}, {3.4, 12.8}});
        // Both ends lie on the pencil's long edges: 10.8 + 5.4 equals 12.8 + 3.4, and 14.6 + 9.2
        // equals 16.6 + 7.2. Keep those sums when moving the line.
        seg(c, 10.8, 5.4, 14.6, 9.2);
        break;
    case IconId::Scissors:
        circle(c, 5.6, 5.8, 2.2);
        circle(c, 5.6, 14.2, 2.2);
        // The blades and handles mirror each other about y 10, for example 7.2 and 12.8, so the
        // blades cross at that height.
        seg(c, 7.3, 7.2, 16.4, 14.6);
        seg(c, 7.3, 12.8, 16.4, 5.4);
        break;
    case IconId::Eraser:
        outline(c, 0.45, {{11.6, 3.4}, {16.8, 8.6}, {9.8, 15.6}, {5.4, 15.6}, {3, 13.2}});
        seg(c, 7.4, 7.6, 12.6, 12.8);
        seg(c, 9.8, 15.6, 16.8, 15.6);
        break;
    case IconId::MagicWand:
        seg(c, 3.4, 16.6, 13.6, 6.4);
        seg(c, 11.4, 8.6, 12.8, 10);
        seg(c, 15, 3, 15, 6.2);
        seg(c, 13.4, 4.6, 16.6, 4.6);
        seg(c, 7.8, 3.4, 7.8, 5.8);
        seg(c, 6.6, 4.6, 9, 4.6);
        seg(c, 15.4, 10.6, 15.4, 13);
        seg(c, 14.2, 11.8, 16.6, 11.8);
        break;
    case IconId::Dice:
        rect(c, 3.2, 3.2, 16.8, 16.8, 2.5);
        dot(c, 6.6, 6.6, 1.05);
        dot(c, 13.4, 6.6, 1.05);
        dot(c, 10, 10, 1.05);
        dot(c, 6.6, 13.4, 1.05);
        dot(c, 13.4, 13.4, 1.05);
        break;
    case IconId::SplitDashed:
        window_frame(c);
        // Three dashes of 3.2 with gaps of 2.6 run from y 2.6 to 17.4, reaching past the frame at
        // both ends.
        seg(c, 10, 2.6, 10, 5.8);
        seg(c, 10, 8.4, 10, 11.6);
        seg(c, 10, 14.2, 10, 17.4);
        break;
    case IconId::MergeColumns:
        window_frame(c);
        seg(c, 10, 4.2, 10, 15.8);
        // The chevrons point at the divider from both sides, with tips at 7.8 and 12.2, each 2.2
        // away from x 10.
        line(c, {{5.4, 7.6}, {7.8, 10}, {5.4, 12.4}});
        line(c, {{14.6, 7.6}, {12.2, 10}, {14.6, 12.4}});
        break;
    case IconId::PanelLeftPlus:
        window_frame(c);
        seg(c, 5.6, 4.2, 5.6, 15.8);
        // The plus is centred in the area right of the panel divider, (5.6 + 17.6) / 2 = 11.6, not
        // in the whole frame.
        seg(c, 11.6, 7.2, 11.6, 12.8);
        seg(c, 8.8, 10, 14.4, 10);
        break;
    case IconId::PanelLeftMinus:
        window_frame(c);
        seg(c, 5.6, 4.2, 5.6, 15.8);
        seg(c, 8.8, 10, 14.4, 10);
        break;
    case IconId::Filter:
        outline(c, 0.45, {{3, 4}, {17, 4}, {11.6, 10.2}, {11.6, 16.2}, {8.4, 14.6}, {8.4, 10.2}});
        break;
    case IconId::ArrowUpDown:
        seg(c, 6.5, 4, 6.5, 16);
        line(c, {{3.8, 6.8}, {6.5, 4}, {9.2, 6.8}});
        seg(c, 13.5, 4, 13.5, 16);
        line(c, {{10.8, 13.2}, {13.5, 16}, {16.2, 13.2}});
        break;
    case IconId::Refresh:
        // The sweep from 0.52 to 5.66 radians is about 295 degrees and leaves an opening on the
        // right. It ends near (15.2, 6.3), close to the arrowhead's corner at (15.3, 6.4), so the
        // angles and the head have to change together.
        arc(c, 10, 10, 6.4, 0.52, 5.66, 20);
        line(c, {{15.3, 2.7}, {15.3, 6.4}, {11.6, 6.4}});
        break;
    case IconId::AlignLeft:
        // The three alignment icons use the same rows, 3.6 apart, with full width in the first and
        // third. Only the x range of the short rows tells them apart.
        seg(c, 3.4, 4.6, 16.6, 4.6);
        seg(c, 3.4, 8.2, 12.4, 8.2);
        seg(c, 3.4, 11.8, 16.6, 11.8);
        seg(c, 3.4, 15.4, 11.2, 15.4);
        break;
    case IconId::AlignCenter:
        seg(c, 3.4, 4.6, 16.6, 4.6);
        seg(c, 5.6, 8.2, 14.4, 8.2);
        seg(c, 3.4, 11.8, 16.6, 11.8);
        seg(c, 6.2, 15.4, 13.8, 15.4);
        break;
    case IconId::AlignRight:
        seg(c, 3.4, 4.6, 16.6, 4.6);
        seg(c, 7.6, 8.2, 16.6, 8.2);
        seg(c, 3.4, 11.8, 16.6, 11.8);
        seg(c, 8.8, 15.4, 16.6, 15.4);
        break;
    case IconId::Type:
        line(c, {{4.2, 6.4}, {4.2, 4}, {15.8, 4}, {15.8, 6.4}});
        seg(c, 10, 4, 10, 16.2);
        seg(c, 7.2, 16.2, 12.8, 16.2);
        break;
    case IconId::Palette:
        outline(c, 0.15, palette_outline_points());
        dot(c, 6.4, 10.6, 1.05);
        dot(c, 7.4, 6.8, 1.05);
        dot(c, 11.2, 5.8, 1.05);
        dot(c, 14, 8.2, 1.05);
        break;
    case IconId::Droplet:
        outline(c, 0.45, droplet_outline_points());
        break;
    default:
        break;
    }
    // An id in the range without a case also ends here, claimed but with nothing drawn.
    return true;
}

}  // namespace orvik
