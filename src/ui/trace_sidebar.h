#pragma once
// The devices sidebar of the trace workspace: the capture adapter choice with
// its refresh button, the devices that scope the trace, the eight quick
// filter presets with their counts (kept by the model, never counted here)
// and the first bookmarks. Every choice is an action; the sidebar edits
// neither the draft nor the model. GUI thread only.
#include <string>
#include <string_view>

#include "app/frame/ui_action.h"
#include "app/frame/workbench_view.h"
#include "orvik-core/host/color.h"
#include "orvik-core/host/shape.h"
#include "orvik-core/theme/theme.h"

namespace orvik {
class Ui;
class Painter;
}

namespace quillon {

inline constexpr float kSidebarMinWidth = 196.0f;
inline constexpr float kSidebarMaxWidth = 320.0f;
inline constexpr std::size_t kSidebarBookmarkLimit = 6;

// The left panel's body after its edge line.
void draw_sidebar_scroll(orvik::Ui& ui, const WorkbenchView& view, UiActions& actions);
void draw_sidebar(orvik::Ui& ui, const WorkbenchView& view, UiActions& actions);

// One two-line row with a dot; true when clicked.
bool draw_sidebar_row(orvik::Ui& ui, const orvik::OrvikTheme& theme, std::string_view title,
                      std::string_view subtitle, bool selected, orvik::Color32 dot);

// The adapter option text: "● " for an available adapter, "○ " otherwise.
std::string adapter_option_label(const CaptureAdapter& adapter);

// The text, or its longest prefix that fits `width` followed by "…".
std::string elide_to_width(const orvik::Painter& painter, std::string_view text, const orvik::FontId& font,
                           float width);

}  // namespace quillon
