/*
 * Paints the layout, list, zoom and pin marks for ids 30 to 49. After the range test, a case
 * either starts from window_frame or pin_head and adds lines to it, or builds its mark alone.
 * Dividers repeat the frame's edges as literal numbers (2.4 and 17.6 across, 3.2 and 16.8 down),
 * so resizing the frame means editing every case that uses it.
 */
#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_shapes.h"

namespace orvik {

using namespace icon_shapes;

namespace {

// The window frame shared by the panel and split marks.
void window_frame(const IconCanvas& c) { rect(c, 2.4, 3.2, 17.6, 16.8, 2); }

void pin_head(const IconCanvas& c) {
    outline(c, 0.45, {{7, 3.2}, {13, 3.2}, {12.2, 8}, {14.8, 10.8}, {5.2, 10.8}, {7.8, 8}});
    // The needle leaves the middle of the head's lower edge at y = 10.8.
    seg(c, 10, 10.8, 10, 16.8);
}

}  // namespace

// Layout, panel, list, zoom and pin marks.
bool paint_icons_30_49(IconId icon, const IconCanvas& c) {
    if (!in_range(icon, 30, 49)) return false;
    switch (icon) {
    case IconId::LayoutGrid:
        rect(c, 3, 3, 9, 9, 1.2);
        rect(c, 11, 3, 17, 9, 1.2);
        rect(c, 3, 11, 9, 17, 1.2);
        rect(c, 11, 11, 17, 17, 1.2);
        break;
    case IconId::PanelLeft:
        window_frame(c);
        // The divider and ticks mirror those of the right-hand panel mark: 7.4 pairs with 12.6
        // about x = 10.
        seg(c, 7.4, 3.2, 7.4, 16.8);
        seg(c, 4.4, 7, 5.6, 7);
        seg(c, 4.4, 9.8, 5.6, 9.8);
        break;
    case IconId::PanelRight:
        window_frame(c);
        seg(c, 12.6, 3.2, 12.6, 16.8);
        seg(c, 14.4, 7, 15.6, 7);
        seg(c, 14.4, 9.8, 15.6, 9.8);
        break;
    case IconId::PanelTop:
        window_frame(c);
        seg(c, 2.4, 7.6, 17.6, 7.6);
        break;
    case IconId::PanelBottom:
        window_frame(c);
        seg(c, 2.4, 12.4, 17.6, 12.4);
        break;
    case IconId::SplitColumns:
        window_frame(c);
        seg(c, 10, 3.2, 10, 16.8);
        // The chevrons point away from the divider, with tips 4.8 either side of it.
        line(c, {{7.2, 8}, {5.2, 10}, {7.2, 12}});
        line(c, {{12.8, 8}, {14.8, 10}, {12.8, 12}});
        break;
    case IconId::SplitRows:
        window_frame(c);
        seg(c, 2.4, 10, 17.6, 10);
        line(c, {{8, 7.2}, {10, 5.2}, {12, 7.2}});
        line(c, {{8, 12.8}, {10, 14.8}, {12, 12.8}});
        break;
    case IconId::Columns:
        window_frame(c);
        // Dividers at 7.5 and 12.5 give columns 5.1, 5 and 5.1 wide. The rows mark does the same
        // downwards with 4.5, 4.6 and 4.5.
        seg(c, 7.5, 3.2, 7.5, 16.8);
        seg(c, 12.5, 3.2, 12.5, 16.8);
        break;
    case IconId::Rows:
        window_frame(c);
        seg(c, 2.4, 7.7, 17.6, 7.7);
        seg(c, 2.4, 12.3, 17.6, 12.3);
        break;
    case IconId::List:
        dot(c, 4.2, 5.5, 0.95);
        seg(c, 7.4, 5.5, 16.6, 5.5);
        dot(c, 4.2, 10, 0.95);
        seg(c, 7.4, 10, 16.6, 10);
        dot(c, 4.2, 14.5, 0.95);
        seg(c, 7.4, 14.5, 16.6, 14.5);
        break;
    case IconId::ListTree:
        seg(c, 3.5, 4.8, 11.5, 4.8);
        // One stroke makes the trunk and the last branch; the middle branch joins it at y = 9.8.
        line(c, {{5, 4.8}, {5, 14.8}, {8.6, 14.8}});
        seg(c, 5, 9.8, 8.6, 9.8);
        seg(c, 10.6, 9.8, 16.6, 9.8);
        seg(c, 10.6, 14.8, 16.6, 14.8);
        break;
    case IconId::Kanban:
        rect(c, 2.5, 3.2, 17.5, 16.8, 2);
        // Cards hang from a common top at y = 6.4, unlike chart bars, which rise from a common
        // base.
        seg(c, 6.4, 6.4, 6.4, 13.4, 1.95);
        seg(c, 10, 6.4, 10, 10.6, 1.95);
        seg(c, 13.6, 6.4, 13.6, 14, 1.95);
        break;
    case IconId::Table:
        rect(c, 2.5, 3.2, 17.5, 16.8, 2);
        seg(c, 2.5, 7.5, 17.5, 7.5);
        seg(c, 2.5, 12, 17.5, 12);
        // The column line starts at 7.5, not at the frame's top, so the header row stays
        // undivided.
        seg(c, 8, 7.5, 8, 16.8);
        break;
    case IconId::Layers:
        outline(c, 0.45, {{10, 3.2}, {17, 7}, {10, 10.8}, {3, 7}});
        // Lower sheets show only their front edges, because the top sheet would hide the rest.
        line(c, {{3, 10.4}, {10, 14.2}, {17, 10.4}});
        line(c, {{3, 13.6}, {10, 17.2}, {17, 13.6}});
        break;
    case IconId::ZoomIn:
        circle(c, 8.6, 8.6, 5.2);
        // The handle starts about 5.4 from the lens centre (3.8 * sqrt(2)), just outside the
        // radius of 5.2.
        seg(c, 12.4, 12.4, 17, 17);
        seg(c, 8.6, 6.2, 8.6, 11);
        seg(c, 6.2, 8.6, 11, 8.6);
        break;
    case IconId::ZoomOut:
        circle(c, 8.6, 8.6, 5.2);
        seg(c, 12.4, 12.4, 17, 17);
        seg(c, 6.2, 8.6, 11, 8.6);
        break;
    case IconId::Crosshair:
        circle(c, 10, 10, 6.5);
        // Each tick crosses the ring, from 1 outside it to 2.7 inside, leaving the middle empty
        // for 3.8 around the centre.
        seg(c, 10, 2.5, 10, 6.2);
        seg(c, 10, 13.8, 10, 17.5);
        seg(c, 2.5, 10, 6.2, 10);
        seg(c, 13.8, 10, 17.5, 10);
        break;
    case IconId::Pin:
        pin_head(c);
        break;
    case IconId::PinOff:
        pin_head(c);
        // Drawn across the whole pin, which has no gaps for it.
        seg(c, 3.4, 3.4, 16.6, 16.6);
        break;
    case IconId::AppWindow:
        rect(c, 2.4, 3.4, 17.6, 16.6, 2);
        seg(c, 2.4, 7.4, 17.6, 7.4);
        dot(c, 5, 5.4, 0.75);
        dot(c, 7.4, 5.4, 0.75);
        dot(c, 9.8, 5.4, 0.75);
        break;
    // An id that passes the range test but matches no case draws nothing and still returns true.
    default:
        break;
    }
    return true;
}

}  // namespace orvik
