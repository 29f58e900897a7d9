#pragma once

#include <vector>

#include "orvik-core/icons/icon_painter.h"

namespace orvik {

// Outlines that are computed rather than listed, in grid units, before any
// corner rounding. The painters round and stroke them; each returns its
// points in drawing order.

std::vector<IconPoint> paperclip_points();                  // 26, open
std::vector<IconPoint> palette_outline_points();            // 43, closed
std::vector<IconPoint> droplet_outline_points();            // 18, closed
std::vector<IconPoint> eye_outline_points();                // 32, closed
std::vector<IconPoint> question_hook_points();              // 22, open
std::vector<IconPoint> fingerprint_middle_ridge_points();   // 16, open
std::vector<IconPoint> fingerprint_inner_ridge_points();    // 15, open
std::vector<IconPoint> seal_outline_points();               // 16, closed
std::vector<IconPoint> webhook_arm_points(float theta);     // 15, open, turned about (10, 11.1)
std::vector<IconPoint> pie_outline_points();                // 19, closed
std::vector<IconPoint> pie_slice_outline_points();          // 10, closed
std::vector<IconPoint> gear_outline_points();               // 32, closed
std::vector<IconPoint> flame_outline_points();              // 39, closed
std::vector<IconPoint> lightbulb_outline_points();          // 20, closed
// 39 points for an open cloud (ends at the bottom), 37 for a closed one.
std::vector<IconPoint> cloud_points(bool open, float y);

}  // namespace orvik
