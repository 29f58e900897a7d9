#pragma once
// The window's bottom status bar (one toned message on the left, a short
// monospace summary on the right), the five-second expiry of transient
// messages, and the overlay shown while files are dropped on the window.
// GUI thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvik-core/components/button/button.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

inline constexpr float kStatusBarHeight = 29.0f;
inline constexpr double kStatusMessageSeconds = 5.0;

// Borrowed for one frame.
struct StatusBarModel {
  std::string_view message;
  StatusTone tone = StatusTone::Neutral;  // a tone past Danger draws as Neutral
  std::optional<std::string_view> right_text;
  std::vector<std::string_view> right_segments;  // joined with " · " when right_text is absent
  std::optional<std::string_view> detail;        // second line of the hover tooltip
  Id id;
  bool window_corners = false;  // bottom corners follow the window's rounded corners
};

// Shows the bar at the bottom of `parent`'s space (29 points high) and keeps
// the rest of `parent`'s layout above it. Returns the panel's response.
Response show_status_bar(Ui& parent, const StatusBarModel& model);
// Lays out and paints the row inside the bar's panel.
void paint_status_row(const StatusBarModel& model, Ui& panel, const OrvikTheme& theme);

// The message being timed; kept by the caller across frames.
struct StatusTimeoutState {
  std::optional<std::string> text;  // empty state: no message
  std::string detail;
  double deadline = 0.0;  // input time at which the message expires
};

struct StatusMessage {
  std::string_view text;
  std::string_view detail;
};

// True once `message` has been shown for five seconds (counted in input
// time from its first frame; a changed text or detail starts again). While
// it has not, asks for a repaint at the moment it will. No message empties
// the state and gives false.
bool status_timeout(StatusTimeoutState& state, Context& ctx, std::optional<StatusMessage> message);

// The full-window overlay while files are dropped: dimmed backdrop, accent
// gradient and border, and `text` in a centred pill (none when empty).
// Only paints.
void paint_drop_overlay(const Painter& painter, const Rect& rect, CornerRadius radius, bool dark, Color32 accent,
                        std::string_view text);

// --- exposed for tests ---
struct StatusToneLook {
  Color32 base;
  Color32 text;
  IconId icon;  // None for Neutral (a dot instead)
};
StatusToneLook status_tone_look(const OrvikTheme& theme, StatusTone tone);
// The right-hand text: right_text, else the segments joined with " · ".
std::string status_right_text(const StatusBarModel& model);

}  // namespace orvik
