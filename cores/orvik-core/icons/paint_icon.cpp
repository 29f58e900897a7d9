/*
 * Turns an icon id into strokes and dots on a painter. paint_icon first fits a 20 by 20 drawing
 * grid into the rectangle and gives up if that fails; the resulting canvas then goes to the switch
 * here for ids up to Compass, or to the range painters in turn until one claims the id.
 * Coordinates in the cases are grid units with the centre at (10, 10) and y growing downwards, and
 * the shape helpers map them to the canvas.
 */
#include "orvik-core/icons/paint_icon.h"

#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_shapes.h"

namespace orvik {

namespace {

using namespace icon_shapes;

// Radii in grid units. The grips pack six dots where the other icons have three, so theirs are
// smaller.
constexpr float kThreeDot = 1.25f;
constexpr float kGripDot = 1.05f;

// Navigation and general marks, ids 0 to 29.
void paint_basic_icon(IconId icon, const IconCanvas& c) {
    // An id in this range without a case would fall through to default and draw nothing, which the
    // tests over the full id range report as a failure.
    switch (icon) {
    case IconId::Home:
        line(c, {{3, 9.2}, {10, 3}, {17, 9.2}});
        // Walls and door are one path. The wall tops at y = 8 lie just below the roof line, which
        // is at about 7.4 for x = 5, so they end within the roof's stroke.
        line(c, {{5, 8}, {5, 16.8}, {8.6, 16.8}, {8.6, 12}, {11.4, 12}, {11.4, 16.8}, {15, 16.8}, {15, 8}});
        break;
    case IconId::Search:
        circle(c, 8.6, 8.6, 5.1);
        // The ring meets the diagonal at 8.6 + 5.1 * 0.707 = 12.2, so a handle starting at 12.3
        // touches it without running into the lens.
        seg(c, 12.3, 12.3, 17, 17);
        break;
    case IconId::ChevronLeft:
        line(c, {{12.2, 5}, {7.2, 10}, {12.2, 15}});
        break;
    case IconId::ChevronRight:
        line(c, {{7.8, 5}, {12.8, 10}, {7.8, 15}});
        break;
    case IconId::ChevronUp:
        line(c, {{5, 12.2}, {10, 7.2}, {15, 12.2}});
        break;
    case IconId::ChevronDown:
        line(c, {{5, 7.8}, {10, 12.8}, {15, 7.8}});
        break;
    case IconId::ChevronsLeft:
        line(c, {{10.6, 5.2}, {5.8, 10}, {10.6, 14.8}});
        line(c, {{14.8, 5.2}, {10, 10}, {14.8, 14.8}});
        break;
    case IconId::ChevronsRight:
        line(c, {{5.2, 5.2}, {10, 10}, {5.2, 14.8}});
        line(c, {{9.4, 5.2}, {14.2, 10}, {9.4, 14.8}});
        break;
    case IconId::ChevronsUpDown:
        line(c, {{6.5, 7.6}, {10, 4}, {13.5, 7.6}});
        line(c, {{6.5, 12.4}, {10, 16}, {13.5, 12.4}});
        break;
    case IconId::ArrowLeft:
        // The shaft ends on the middle point of the head, here (3.8, 10). Moving the tip means
        // changing both calls; the other straight arrows are built the same way.
        seg(c, 16.5, 10, 3.8, 10);
        line(c, {{8.6, 5.2}, {3.8, 10}, {8.6, 14.8}});
        break;
    case IconId::ArrowRight:
        seg(c, 3.5, 10, 16.2, 10);
        line(c, {{11.4, 5.2}, {16.2, 10}, {11.4, 14.8}});
        break;
    case IconId::ArrowUp:
        seg(c, 10, 16.5, 10, 3.8);
        line(c, {{5.2, 8.6}, {10, 3.8}, {14.8, 8.6}});
        break;
    case IconId::ArrowDown:
        seg(c, 10, 3.5, 10, 16.2);
        line(c, {{5.2, 11.4}, {10, 16.2}, {14.8, 11.4}});
        break;
    case IconId::ArrowUpRight:
        seg(c, 4.8, 15.2, 15.2, 4.8);
        line(c, {{8.2, 4.8}, {15.2, 4.8}, {15.2, 11.8}});
        break;
    case IconId::ArrowDownLeft:
        seg(c, 15.2, 4.8, 4.8, 15.2);
        line(c, {{11.8, 15.2}, {4.8, 15.2}, {4.8, 8.2}});
        break;
    case IconId::CornerDownRight:
        line(c, {{4.5, 4}, {4.5, 11.5}, {15.8, 11.5}});
        line(c, {{12, 7.8}, {15.8, 11.5}, {12, 15.2}});
        break;
    case IconId::CornerUpLeft:
        line(c, {{15.5, 16}, {15.5, 8.5}, {4.2, 8.5}});
        line(c, {{8, 4.8}, {4.2, 8.5}, {8, 12.2}});
        break;
    case IconId::ExternalLink:
        line_r(c, 1.6, {{9.2, 4.6}, {3.6, 4.6}, {3.6, 16.4}, {15.4, 16.4}, {15.4, 10.8}});
        line(c, {{11.8, 3.4}, {16.6, 3.4}, {16.6, 8.2}});
        // The shaft stops at (16.4, 3.6), slightly inside the head's corner at (16.6, 3.4). The
        // frame is left open at the upper right to make room for it.
        seg(c, 9.6, 10.4, 16.4, 3.6);
        break;
    case IconId::MoreHorizontal:
        dot(c, 5, 10, kThreeDot);
        dot(c, 10, 10, kThreeDot);
        dot(c, 15, 10, kThreeDot);
        break;
    case IconId::MoreVertical:
        dot(c, 10, 5, kThreeDot);
        dot(c, 10, 10, kThreeDot);
        dot(c, 10, 15, kThreeDot);
        break;
    case IconId::Move:
        seg(c, 3, 10, 17, 10);
        seg(c, 10, 3, 10, 17);
        line(c, {{5.2, 7.8}, {3, 10}, {5.2, 12.2}});
        line(c, {{14.8, 7.8}, {17, 10}, {14.8, 12.2}});
        line(c, {{7.8, 5.2}, {10, 3}, {12.2, 5.2}});
        line(c, {{7.8, 14.8}, {10, 17}, {12.2, 14.8}});
        break;
    case IconId::GripVertical:
        // Two columns 2.4 either side of the centre, in rows 5 apart. GripHorizontal is the same
        // layout with x and y exchanged.
        dot(c, 7.6, 5, kGripDot);
        dot(c, 7.6, 10, kGripDot);
        dot(c, 7.6, 15, kGripDot);
        dot(c, 12.4, 5, kGripDot);
        dot(c, 12.4, 10, kGripDot);
        dot(c, 12.4, 15, kGripDot);
        break;
    case IconId::GripHorizontal:
        dot(c, 5, 7.6, kGripDot);
        dot(c, 10, 7.6, kGripDot);
        dot(c, 15, 7.6, kGripDot);
        dot(c, 5, 12.4, kGripDot);
        dot(c, 10, 12.4, kGripDot);
        dot(c, 15, 12.4, kGripDot);
        break;
    case IconId::ArrowsExpand:
        // The second arrow is the first turned by half a turn about the centre: (12.2, 3.5)
        // becomes (7.8, 16.5). ArrowsCollapse follows the same rule, with the corners of its heads
        // at the inner ends.
        line(c, {{12.2, 3.5}, {16.5, 3.5}, {16.5, 7.8}});
        seg(c, 11.5, 8.5, 16.5, 3.5);
        line(c, {{7.8, 16.5}, {3.5, 16.5}, {3.5, 12.2}});
        seg(c, 8.5, 11.5, 3.5, 16.5);
        break;
    case IconId::ArrowsCollapse:
        line(c, {{12.2, 3.6}, {12.2, 7.8}, {16.4, 7.8}});
        seg(c, 16.8, 3.2, 12.2, 7.8);
        line(c, {{7.8, 16.4}, {7.8, 12.2}, {3.6, 12.2}});
        seg(c, 3.2, 16.8, 7.8, 12.2);
        break;
    case IconId::FocusFrame:
        line(c, {{3.2, 7.2}, {3.2, 3.2}, {7.2, 3.2}});
        line(c, {{12.8, 3.2}, {16.8, 3.2}, {16.8, 7.2}});
        line(c, {{16.8, 12.8}, {16.8, 16.8}, {12.8, 16.8}});
        line(c, {{7.2, 16.8}, {3.2, 16.8}, {3.2, 12.8}});
        break;
    case IconId::Copy:
        rect(c, 3.2, 6.6, 13.4, 16.8, 1.5);
        // The sheets are outlines and cannot hide one another, so the back sheet is drawn only
        // where it shows: it starts on the front sheet's top edge at (6.6, 6.6) and ends on its
        // right edge at (13.4, 13.4).
        line(c, {{6.6, 6.6}, {6.6, 3.2}, {16.8, 3.2}, {16.8, 13.4}, {13.4, 13.4}});
        break;
    case IconId::LogIn:
        line(c, {{11, 3.5}, {16.2, 3.5}, {16.2, 16.5}, {11, 16.5}});
        seg(c, 3.2, 10, 12.5, 10);
        line(c, {{9.2, 6.6}, {12.6, 10}, {9.2, 13.4}});
        break;
    case IconId::LogOut:
        line(c, {{9.2, 3.5}, {3.8, 3.5}, {3.8, 16.5}, {9.2, 16.5}});
        seg(c, 7.6, 10, 16.8, 10);
        line(c, {{13.4, 6.6}, {16.8, 10}, {13.4, 13.4}});
        break;
    case IconId::Compass:
        circle(c, 10, 10, 7.2);
        // Opposite corners of the needle mirror through the centre, as in (13.4, 6.6) and (6.6,
        // 13.4), so it stays balanced in the ring.
        outline(c, 0.45, {{13.4, 6.6}, {11.3, 11.3}, {6.6, 13.4}, {8.7, 8.7}});
        break;
    default:
        break;
    }
}

}  // namespace

void paint_icon(IconId icon, IconPainter& painter, IconRect rect, IconColor color) {
    // The fit is checked before the id is looked at, so an unusable rectangle draws nothing for
    // whatever id is passed.
    const std::optional<IconCanvas> canvas = fit_icon_grid(painter, rect, color);
    if (!canvas) return;
    // Compass must remain the highest id of the switch above; a case with a larger id would not be
    // reached. Comparing as unsigned makes a lower bound unnecessary.
    if (static_cast<unsigned>(icon) <= static_cast<unsigned>(IconId::Compass)) {
        paint_basic_icon(icon, *canvas);
        return;
    }
    // Ascending ranges; the first painter that owns the id draws it. Ids from
    // 230 up belong to none and draw nothing.
    if (paint_icons_30_49(icon, *canvas)) return;
    // A true result means the id belongs to that painter, and the search ends there. A painter
    // that does not own the id must return false without drawing, or shapes of two icons would
    // mix.
    if (paint_icons_50_73(icon, *canvas)) return;
    if (paint_icons_74_99(icon, *canvas)) return;
    if (paint_icons_100_130(icon, *canvas)) return;
    if (paint_icons_131_152(icon, *canvas)) return;
    if (paint_icons_153_176(icon, *canvas)) return;
    if (paint_icons_177_194(icon, *canvas)) return;
    if (paint_icons_195_212(icon, *canvas)) return;
    // The result is dropped because there is no further painter to try.
    paint_icons_213_229(icon, *canvas);
}

}  // namespace orvik
