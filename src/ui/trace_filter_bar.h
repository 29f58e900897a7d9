#pragma once
// The filter bar above the trace table (search by text or hex bytes,
// direction, transfer type, Errors, Reset, the paired/raw switch with its
// count badge) and the trace empty states that stand in for the table when
// nothing is visible. Edits the draft's filter fields and tells the model
// through actions; never filters itself. GUI thread only.
#include <cstddef>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "domain/session/session_model.h"
#include "orvik-core/host/color.h"
#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Ui;
}

namespace quillon {

// The search field's width, and how narrow it may become on a small window:
// down to the second before Errors and Reset lose their labels, down to the
// third after.
inline constexpr float kSearchFieldWidth = 248.0f;
inline constexpr float kMinSearchFieldWidth = 120.0f;
inline constexpr float kNarrowestSearchFieldWidth = 72.0f;

// Whether any filter the Reset button clears is in force.
bool filter_reset_shown(const UiState& draft, const SessionModel& model);

void draw_filter_bar(orvik::Ui& ui, UiState& draft, const orvik::Catalog& catalog, const SessionModel& model,
                     UiActions& actions, std::size_t total, std::size_t visible);
// The Paired / Raw toggle and the row count; `short_labels` on the narrowest
// bars, `tight` (closer, the count without spaces) on the tightest. Returns
// the width the count gave up to fit.
float draw_view_mode_toggle(orvik::Ui& ui, const orvik::Catalog& catalog, const SessionModel& model,
                            UiActions& actions, std::size_t total, std::size_t visible, bool short_labels = false,
                            bool tight = false);

enum class TraceEmptyState { Live, Ready, InvalidHex, Filtered };
TraceEmptyState pick_trace_empty_state(std::size_t total, const SessionModel& model);

struct EmptyStateColors {
  orvik::Color32 text;
  orvik::Color32 text_muted;
  orvik::Color32 warning;
};
void draw_trace_empty_state(orvik::Ui& ui, std::size_t total, std::size_t visible, const SessionModel& model,
                            const orvik::Catalog& catalog, const EmptyStateColors& colors, UiActions& actions,
                            UiState& draft);

}  // namespace quillon
