/*
 * Draws the icons with ids 100 to 130 and reports whether the id belongs to this range. A case
 * builds its icon from shape helpers in 20-unit grid coordinates, with y growing downwards and arc
 * angles in radians; the canvas is what links them to the painter. Nothing is remembered between
 * calls, but the order within a case decides what lies on top and which index a recorded shape has
 * in the tests.
 */
#include <cmath>

#include "orvik-core/icons/icon_range_painters.h"
#include "orvik-core/icons/icon_shapes.h"

namespace orvik {

using namespace icon_shapes;

// Sliders, charts, player controls, sound, music and camera marks.
bool paint_icons_100_130(IconId icon, const IconCanvas& c) {
    // Must come before any drawing: the dispatcher reads false as a sign to try the next painter
    // on the same canvas.
    if (!in_range(icon, 100, 130)) return false;
    switch (icon) {
    case IconId::SlidersVertical:
        // The knobs are outlines, so a rail running through would show inside them. It is
        // interrupted instead: the gap from 5 to 9 holds a knob from 5.1 to 8.9. SlidersHorizontal
        // does the same along x.
        seg(c, 5, 3, 5, 5);
        seg(c, 5, 9, 5, 17);
        rect_centred(c, 3.1, 5.1, 6.9, 8.9, 0.9);
        seg(c, 10, 3, 10, 11);
        seg(c, 10, 15, 10, 17);
        rect_centred(c, 8.1, 11.1, 11.9, 14.9, 0.9);
        seg(c, 15, 3, 15, 4.2);
        seg(c, 15, 8.2, 15, 17);
        rect_centred(c, 13.1, 4.3, 16.9, 8.1, 0.9);
        break;
    case IconId::SlidersHorizontal:
        seg(c, 3, 5.2, 5.4, 5.2);
        seg(c, 9.4, 5.2, 17, 5.2);
        rect_centred(c, 5.5, 3.3, 9.3, 7.1, 0.9);
        seg(c, 3, 10, 11.2, 10);
        seg(c, 15.2, 10, 17, 10);
        rect_centred(c, 11.3, 8.1, 15.1, 11.9, 0.9);
        seg(c, 3, 14.8, 4.4, 14.8);
        seg(c, 8.4, 14.8, 17, 14.8);
        rect_centred(c, 4.5, 12.9, 8.3, 16.7, 0.9);
        break;
    case IconId::AudioWaveform:
        // Strokes 3.5 apart, balanced about y = 10.
        seg(c, 3, 7.8, 3, 12.2);
        seg(c, 6.5, 4.8, 6.5, 15.2);
        seg(c, 10, 2.4, 10, 17.6);
        seg(c, 13.5, 5.8, 13.5, 14.2);
        seg(c, 17, 7.8, 17, 12.2);
        break;
    case IconId::BarChart:
        // Bars share the base line y = 16.4 and stand 3 apart; at a width of 1.75 that leaves 1.25
        // between neighbours.
        seg(c, 4, 16.4, 4, 10.6, 1.75);
        seg(c, 7, 16.4, 7, 5.8, 1.75);
        seg(c, 10, 16.4, 10, 8.2, 1.75);
        seg(c, 13, 16.4, 13, 3.8, 1.75);
        seg(c, 16, 16.4, 16, 7.2, 1.75);
        break;
    case IconId::Play:
        // The box from 6 to 16.2 looks shifted to the right, but the centroid is at x = 9.4, close
        // to the middle.
        fill(c, 1.15, {{6, 3.9}, {16.2, 10}, {6, 16.1}});
        break;
    case IconId::Pause:
        filled_rect(c, 5.5, 4.5, 8.5, 15.5, 1.2);
        filled_rect(c, 11.5, 4.5, 14.5, 15.5, 1.2);
        break;
    case IconId::Stop:
        filled_rect(c, 5, 5, 15, 15, 2.2);
        break;
    case IconId::Record:
        dot(c, 10, 10, 4.6);
        circle(c, 10, 10, 7.2);
        break;
    case IconId::SkipBack:
        // Must remain the mirror image of SkipForward, with x replaced by 20 - x (4.6 and 15.4,
        // 7.6 and 12.4). Rewind and FastForward form a pair in the same way, and the tests compare
        // both pairs.
        seg(c, 4.6, 4.6, 4.6, 15.4, 1.6);
        outline(c, 0.85, {{15.4, 4.8}, {7.6, 10}, {15.4, 15.2}});
        break;
    case IconId::SkipForward:
        outline(c, 0.85, {{4.6, 4.8}, {12.4, 10}, {4.6, 15.2}});
        seg(c, 15.4, 4.6, 15.4, 15.4, 1.6);
        break;
    case IconId::Rewind:
        outline(c, 0.8, {{10.2, 5.2}, {3.4, 10}, {10.2, 14.8}});
        outline(c, 0.8, {{16.6, 5.2}, {9.8, 10}, {16.6, 14.8}});
        break;
    case IconId::FastForward:
        outline(c, 0.8, {{3.4, 5.2}, {10.2, 10}, {3.4, 14.8}});
        outline(c, 0.8, {{9.8, 5.2}, {16.6, 10}, {9.8, 14.8}});
        break;
    case IconId::Repeat:
        line(c, {{14.2, 3.2}, {16.6, 5.6}, {14.2, 8}});
        line_r(c, 1.6, {{3.4, 9.2}, {3.4, 5.6}, {16.6, 5.6}});
        // The lower half is the upper one turned by half a turn about the centre, so (16.6, 5.6)
        // becomes (3.4, 14.4).
        line(c, {{5.8, 16.8}, {3.4, 14.4}, {5.8, 12}});
        line_r(c, 1.6, {{16.6, 10.8}, {16.6, 14.4}, {3.4, 14.4}});
        break;
    case IconId::RepeatOnce:
        line(c, {{14.4, 2.8}, {16.6, 5}, {14.4, 7.2}});
        line_r(c, 1.6, {{3.4, 8.6}, {3.4, 5}, {16.6, 5}});
        line(c, {{5.6, 17.2}, {3.4, 15}, {5.6, 12.8}});
        line_r(c, 1.6, {{16.6, 11.4}, {16.6, 15}, {3.4, 15}});
        // The digit spans y = 7.9 to 12.1. To make room, the horizontal runs lie at 5 and 15
        // rather than at 5.6 and 14.4 as in Repeat.
        line(c, {{9.1, 8.8}, {10.3, 7.9}, {10.3, 12.1}});
        break;
    case IconId::Shuffle:
        line(c, {{3.2, 6.2}, {6.8, 6.2}, {13.2, 13.8}, {16.6, 13.8}});
        line(c, {{14.2, 11.4}, {16.6, 13.8}, {14.2, 16.2}});
        // The second strand is broken between (8.4, 11.9) and (11.6, 8.1), around the crossing at
        // (10, 10), so it appears to pass beneath the first.
        line(c, {{3.2, 13.8}, {6.8, 13.8}, {8.4, 11.9}});
        line(c, {{11.6, 8.1}, {13.2, 6.2}, {16.6, 6.2}});
        line(c, {{14.2, 3.8}, {16.6, 6.2}, {14.2, 8.6}});
        break;
    case IconId::Music:
        line(c, {{8, 14}, {8, 4.2}, {16, 3}, {16, 13}});
        seg(c, 8, 7.2, 16, 6);
        // The head reaches 5.6 + 2.3 = 7.9 and so touches the stem at x = 8.
        dot(c, 5.6, 14.5, 2.3);
        dot(c, 13.6, 13.5, 2.3);
        break;
    case IconId::VolumeHigh:
        outline(c, 0.45, {{3.5, 8}, {6.8, 8}, {11, 4.5}, {11, 15.5}, {6.8, 12}, {3.5, 12}});
        arc(c, 11.5, 10, 3, -0.8, 0.8, 8);
        arc(c, 11.5, 10, 5.3, -0.8, 0.8, 10);
        break;
    case IconId::VolumeLow:
        outline(c, 0.45, {{4.2, 8}, {7.5, 8}, {11.7, 4.5}, {11.7, 15.5}, {7.5, 12}, {4.2, 12}});
        arc(c, 12.2, 10, 3.2, -0.85, 0.85, 8);
        break;
    case IconId::VolumeMute:
        outline(c, 0.45, {{3.5, 8}, {6.8, 8}, {11, 4.5}, {11, 15.5}, {6.8, 12}, {3.5, 12}});
        seg(c, 13.5, 7.8, 17.2, 12.2);
        seg(c, 17.2, 7.8, 13.5, 12.2);
        break;
    case IconId::Microphone:
        rect_centred(c, 7.4, 2.8, 12.6, 10.8, 2.6);
        // From 0 to pi is the lower half of the circle. Its lowest point, 9.2 + 4.8 = 14, is where
        // the stand begins.
        arc(c, 10, 9.2, 4.8, 0, pi, 12);
        seg(c, 10, 14, 10, 17);
        seg(c, 6.8, 17, 13.2, 17);
        break;
    case IconId::MicrophoneOff:
        // Body and holder are drawn in pieces with gaps for the slash. The slash would meet the
        // holder's circle near (12.97, 12.97), at about 0.90 radians, so that arc starts just
        // beyond, at 1.05.
        arc(c, 10, 5.4, 2.6, -0.82f * pi, 0, 8);
        seg(c, 12.6, 5.4, 12.6, 9.2);
        arc(c, 10, 8.2, 2.6, 0.55, pi, 8);
        arc(c, 10, 9.2, 4.8, 1.05, pi, 10);
        seg(c, 10, 14, 10, 17);
        seg(c, 6.8, 17, 13.2, 17);
        seg(c, 3.4, 3.4, 16.6, 16.6);
        break;
    case IconId::Headphones:
        // From pi to 2 * pi is the upper half, ending at (3.4, 10.2) and (16.6, 10.2), where the
        // side strokes take over.
        arc(c, 10, 10.2, 6.6, pi, 2 * pi, 14);
        seg(c, 3.4, 10.2, 3.4, 14);
        seg(c, 16.6, 10.2, 16.6, 14);
        rect_centred(c, 3.4, 10.8, 6.4, 16, 1.4);
        rect_centred(c, 13.6, 10.8, 16.6, 16, 1.4);
        break;
    case IconId::Speaker:
        rect(c, 4.6, 2.6, 15.4, 17.4, 2);
        dot(c, 10, 6, 1);
        circle(c, 10, 12.2, 3);
        dot(c, 10, 12.2, 0.85);
        break;
    case IconId::Piano:
        rect(c, 2.4, 4.2, 17.6, 15.8, 1.6);
        // The dividers start at 10.4, slightly above the lower end of the black keys at 10.6, so
        // no gap opens between them. The keys are centred on the dividers: 5.1 to 7.3 around 6.2.
        seg(c, 6.2, 10.4, 6.2, 15.8);
        seg(c, 10, 10.4, 10, 15.8);
        seg(c, 13.8, 10.4, 13.8, 15.8);
        filled_rect(c, 5.1, 4.2, 7.3, 10.6, 0.6);
        filled_rect(c, 8.9, 4.2, 11.1, 10.6, 0.6);
        filled_rect(c, 12.7, 4.2, 14.9, 10.6, 0.6);
        break;
    case IconId::Metronome:
        outline(c, 0.45, {{3.6, 16.6}, {6.8, 3.2}, {13.2, 3.2}, {16.4, 16.6}});
        seg(c, 5.8, 13.4, 14.2, 13.4);
        seg(c, 10, 13.4, 14.8, 5.2);
        // The weight has to stay on the arm: two thirds of the way up, at x = 13.2, the arm is at
        // y = 7.93.
        dot(c, 13.2, 7.9, 1.35);
        break;
    case IconId::LoopPlus:
        line_r(c, 1.8, {{14.4, 8}, {14.4, 3.6}, {3.4, 3.6}, {3.4, 14.6}, {9.2, 14.6}});
        line(c, {{6.8, 12.2}, {9.4, 14.6}, {6.8, 17}});
        // The loop stops short of the lower right, leaving that corner for a plus centred on
        // (14.6, 13.8).
        seg(c, 14.6, 11.2, 14.6, 16.4);
        seg(c, 12, 13.8, 17.2, 13.8);
        break;
    case IconId::TuningFork:
        seg(c, 7.2, 3.2, 7.2, 8.6);
        seg(c, 12.8, 3.2, 12.8, 8.6);
        // Joins the prongs at y = 8.6 and bottoms out at 8.6 + 2.8 = 11.4, where the stem starts.
        arc(c, 10, 8.6, 2.8, 0, pi, 10);
        seg(c, 10, 11.4, 10, 16.6);
        dot(c, 10, 16.4, 1.05);
        break;
    case IconId::Midi:
        circle(c, 10, 10, 7.2);
        // Five pins on an arc over the top, from the left round to the right.
        for (const float a : {pi, 5 * pi / 4, 3 * pi / 2, 7 * pi / 4, 0.0f}) {
            // With y pointing down, angles between pi and 2 * pi lie above the centre: 5 * pi / 4
            // gives (7.10, 7.30). The closing 0 is the same direction as 2 * pi.
            dot(c, 10 + 4.1f * std::cos(a), 10.2f + 4.1f * std::sin(a), 0.95);
        }
        rect_centred(c, 8.6, 15.2, 11.4, 17, 0.5);
        break;
    case IconId::AudioJack:
        seg(c, 3.2, 16.8, 5.8, 14.2);
        outline(c, 0.45, {{5.2, 12}, {8, 14.8}, {11.6, 11.2}, {8.8, 8.4}});
        // Starts at (10.2, 9.8), the middle of the body's upper right edge.
        seg(c, 10.2, 9.8, 16.2, 3.8, 1.8);
        seg(c, 12.8, 5.8, 14.2, 7.2);
        break;
    case IconId::Video:
        rect(c, 2.6, 5.2, 12.8, 14.8, 2);
        outline(c, 0.45, {{12.8, 8.2}, {17.4, 5.8}, {17.4, 14.2}, {12.8, 11.8}});
        break;
    case IconId::Camera:
        outline(c, 0.45, {{2.6, 6.4}, {6, 6.4}, {7.4, 4.2}, {12.6, 4.2}, {14, 6.4}, {17.4, 6.4}, {17.4, 16}, {2.6, 16}});
        circle(c, 10, 11, 3);
        break;
    default:
        break;
    }
    // True says that the id is in the range, not that something was drawn. An id without a case
    // would end the search in the dispatcher and leave the icon blank.
    return true;
}

}  // namespace orvik
