#pragma once
// The scope strip above the trace table: the capture's traffic over time as
// a histogram of the model's time buckets coloured by their dominant class,
// the selected transaction's marker, a hover read-out per bucket and, on wide
// windows, the busiest endpoints. Aggregates nothing itself; pushes SelectRow
// and FilterEndpoint. GUI thread only.
#include "app/frame/ui_action.h"
#include "app/frame/workbench_view.h"
#include "orvik-core/host/color.h"

namespace orvik {
class Ui;
}

namespace quillon {

struct ViewTones;
enum class ScopeBarClass : std::uint8_t;

inline constexpr float kScopeEndpointPanelWidth = 228.0f;
inline constexpr float kScopeWideThreshold = 640.0f;
inline constexpr std::size_t kScopeEndpointRows = 3;

void draw_scope_strip(orvik::Ui& ui, const WorkbenchView& view, UiActions& actions);

// The bar colour of a class, before the bar's 88 % scaling.
orvik::Color32 scope_class_color(ScopeBarClass bar, const ViewTones& tones);

}  // namespace quillon
