/*
 * Draws the folder, file, transfer, clipboard and link icons as fixed strokes on an `IconCanvas`.
 * `paint_icons_50_73` first tests the id against its range, then one switch case issues the shape
 * calls. The helpers above it hold contours that several icons share, so editing one of them
 * changes each icon that calls it. Coordinates are literal and y grows downwards: the tray under
 * the arrows has its floor at 16.8, while the upload arrow's tip is at 3.
 */
#include <vector>

#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_shapes.h"

namespace orvik {

using namespace icon_shapes;

namespace {

// Shared by `Folder` and `FolderPlus`. `FolderOpen` has its own points, so a change here does not
// reach it.
void folder_outline(const IconCanvas& c) {
    outline(c, 1.4, {{2.8, 4.2}, {8, 4.2}, {9.8, 6.2}, {17.2, 6.2}, {17.2, 16.2}, {2.8, 16.2}});
}

// The sheet with its folded corner shared by the file marks.
void sheet(const IconCanvas& c) {
    // The cut corner runs from (11.8, 2.8) to (15.5, 6.5), 3.7 in both directions, which makes it
    // a 45 degree edge.
    outline(c, 1.3, {{4.5, 2.8}, {11.8, 2.8}, {15.5, 6.5}, {15.5, 17.2}, {4.5, 17.2}});
    // The two sides of the fold start and end 0.2 inside the cut edge; move them together with the
    // corner points above.
    line_r(c, 0.8, {{11.6, 3}, {11.6, 6.7}, {15.3, 6.7}});
}

// Left open at the top so that the arrows of `Download` and `Upload` can enter it.
void tray(const IconCanvas& c) { line(c, {{3.2, 13.2}, {3.2, 16.8}, {16.8, 16.8}, {16.8, 13.2}}); }

// The board path begins and ends at y 4.2 on the clip's sides, x 7.2 and 12.8, so no board edge
// crosses the clip, which spans y 2.8 to 5.4.
void clipboard(const IconCanvas& c) {
    rect_centred(c, 7.2, 2.8, 12.8, 5.4, 1);
    line(c, {{7.2, 4.2}, {4.4, 4.2}, {4.4, 17}, {15.6, 17}, {15.6, 4.2}, {12.8, 4.2}});
}

}  // namespace

// Folders, files, transfer marks, clipboards and links.
bool paint_icons_50_73(IconId icon, const IconCanvas& c) {
    // False means that the id belongs to another range and nothing was drawn.
    if (!in_range(icon, 50, 73)) return false;
    switch (icon) {
    case IconId::Folder:
        folder_outline(c);
        break;
    case IconId::FolderOpen:
        // The back is an open path and the front flap a closed one; both start at (2.6, 15.8),
        // which joins them at the lower left.
        line_r(c, 1.3, {{2.6, 15.8}, {2.6, 4.4}, {7.6, 4.4}, {9.4, 6.2}, {15.8, 6.2}, {15.8, 8.6}});
        outline(c, 1.2, {{2.6, 15.8}, {5, 8.8}, {17.6, 8.8}, {15.2, 15.8}});
        break;
    case IconId::FolderPlus:
        folder_outline(c);
        // Both bars have their middle at (10, 11.2), so the plus stays symmetric only if their
        // ends move in pairs.
        seg(c, 10, 8.8, 10, 13.6);
        seg(c, 7.6, 11.2, 12.4, 11.2);
        break;
    case IconId::File:
        sheet(c);
        break;
    case IconId::FileText:
        sheet(c);
        seg(c, 7.2, 9.4, 12.8, 9.4);
        seg(c, 7.2, 12, 12.8, 12);
        seg(c, 7.2, 14.6, 10.8, 14.6);
        break;
    case IconId::FilePlus:
        sheet(c);
        seg(c, 10, 9.2, 10, 14.4);
        seg(c, 7.4, 11.8, 12.6, 11.8);
        break;
    case IconId::FileCode:
        sheet(c);
        line(c, {{8.8, 9.6}, {6.8, 11.8}, {8.8, 14}});
        line(c, {{11.2, 9.6}, {13.2, 11.8}, {11.2, 14}});
        break;
    case IconId::FileAudio:
        sheet(c);
        line(c, {{9.8, 14}, {9.8, 9}, {12.5, 9.9}});
        // With its centre at 8.5 and radius 1.35, the note head reaches x 9.85 and so touches the
        // stem at 9.8.
        dot(c, 8.5, 14.1, 1.35);
        break;
    case IconId::FileImage:
        sheet(c);
        dot(c, 8, 9.2, 1);
        line(c, {{6.4, 14.8}, {9.4, 11.6}, {11.4, 13.6}, {12.6, 12.4}, {14, 14.8}});
        break;
    case IconId::FileArchive:
        sheet(c);
        // The zip teeth alternate between x 7.3 to 8.8 and 8.2 to 9.7, one every 2 units down; the
        // pull below spans both columns, 7.3 to 9.7.
        seg(c, 7.3, 5.8, 8.8, 5.8);
        seg(c, 8.2, 7.8, 9.7, 7.8);
        seg(c, 7.3, 9.8, 8.8, 9.8);
        seg(c, 8.2, 11.8, 9.7, 11.8);
        rect_centred(c, 7.3, 13.5, 9.7, 15.4, 0.5);
        break;
    case IconId::FileCheck:
        sheet(c);
        line(c, {{7.2, 11.8}, {9.2, 13.8}, {13, 9.8}});
        break;
    case IconId::Download:
        seg(c, 10, 3, 10, 13);
        line(c, {{6, 9.2}, {10, 13.2}, {14, 9.2}});
        tray(c);
        break;
    case IconId::Upload:
        seg(c, 10, 13.2, 10, 3.2);
        line(c, {{6, 7}, {10, 3}, {14, 7}});
        tray(c);
        break;
    case IconId::FileInput:
        // The sheet is left open on its left side between y 6.6 and 14.4. The arrow enters at the
        // middle of that gap, (6.6 + 14.4) / 2 = 10.5.
        line_r(c, 1.3, {{6.6, 6.6}, {6.6, 2.8}, {12.6, 2.8}, {16.4, 6.6}, {16.4, 17.2}, {6.6, 17.2}, {6.6, 14.4}});
        line_r(c, 0.8, {{12.5, 3}, {12.5, 6.7}, {16.2, 6.7}});
        seg(c, 2.4, 10.5, 12, 10.5);
        line(c, {{9.2, 7.8}, {12, 10.5}, {9.2, 13.2}});
        break;
    case IconId::FileOutput:
        // Here the gap is on the right side, from y 7 to 14.4, and the arrow leaves through its
        // middle at 10.7.
        line_r(c, 1.3, {{13.4, 14.4}, {13.4, 17.2}, {3.6, 17.2}, {3.6, 2.8}, {10, 2.8}, {13.4, 6.2}, {13.4, 7}});
        line_r(c, 0.8, {{9.9, 3}, {9.9, 6.3}, {13.2, 6.3}});
        seg(c, 8, 10.7, 17.6, 10.7);
        line(c, {{14.8, 8}, {17.6, 10.7}, {14.8, 13.4}});
        break;
    case IconId::Save:
        outline(c, 0.45, {{3.2, 3.2}, {14, 3.2}, {16.8, 6}, {16.8, 16.8}, {3.2, 16.8}});
        rect_centred(c, 6.2, 3.2, 12.8, 7.8, 0.5);
        rect_centred(c, 5.8, 11.8, 14.2, 16.8, 0.5);
        break;
    case IconId::Archive:
        rect(c, 2.6, 3.6, 17.4, 7.2, 1.2);
        line(c, {{3.8, 7.2}, {3.8, 16.6}, {16.2, 16.6}, {16.2, 7.2}});
        seg(c, 8, 10.6, 12, 10.6);
        break;
    case IconId::Inbox:
        outline(c, 0.45, {{4.8, 3.6}, {15.2, 3.6}, {17.2, 11.2}, {17.2, 16.4}, {2.8, 16.4}, {2.8, 11.2}});
        line(c, {{2.8, 11.4}, {7, 11.4}, {8.2, 13.4}, {11.8, 13.4}, {13, 11.4}, {17.2, 11.4}});
        break;
    case IconId::Clipboard:
        clipboard(c);
        break;
    case IconId::ClipboardCheck:
        clipboard(c);
        line(c, {{7.2, 11.2}, {9.2, 13.2}, {13.2, 9}});
        break;
    case IconId::Paperclip:
        line_r(c, 0.2, paperclip_points());
        break;
    case IconId::Link:
        // The half circle ends at y 10 - 3.4 = 6.6 and 10 + 3.4 = 13.4, where the two straight
        // runs begin; a new radius needs new y values there too.
        arc(c, 6.6, 10, 3.4, deg(90), deg(270), 10);
        seg(c, 6.6, 6.6, 9.2, 6.6);
        seg(c, 6.6, 13.4, 9.2, 13.4);
        arc(c, 13.4, 10, 3.4, deg(-90), deg(90), 10);
        seg(c, 10.8, 6.6, 13.4, 6.6);
        seg(c, 10.8, 13.4, 13.4, 13.4);
        seg(c, 7.4, 10, 12.6, 10);
        break;
    case IconId::Unlink:
        // The straight runs are shorter than in `Link`, which widens the gap between the halves
        // from 1.6 to 4.8 and leaves room for the slash.
        arc(c, 6, 10, 3.2, deg(90), deg(270), 10);
        seg(c, 6, 6.8, 7.6, 6.8);
        seg(c, 6, 13.2, 7.6, 13.2);
        arc(c, 14, 10, 3.2, deg(-90), deg(90), 10);
        seg(c, 12.4, 6.8, 14, 6.8);
        seg(c, 12.4, 13.2, 14, 13.2);
        seg(c, 4.2, 4.2, 15.8, 15.8);
        break;
    case IconId::Bookmark:
        outline(c, 1, {{5.2, 3.2}, {14.8, 3.2}, {14.8, 16.8}, {10, 13.2}, {5.2, 16.8}});
        break;
    default:
        break;
    }
    // Also returned for an id in the range that has no case, so true means that the id was
    // claimed, not that something was drawn.
    return true;
}

}  // namespace orvik
