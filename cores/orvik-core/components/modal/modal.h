#pragma once
// The kit's modal dialog: a backdrop over the whole window and a centred,
// rounded, shadowed window with a header (tone tile, title, subtitle, close
// control), a scrolling body and an optional footer. The dialog is open
// exactly while its caller calls show_modal every frame; `closed` tells the
// caller that the user asked to close it (close control, Escape on the
// topmost dialog, or a press and release on the backdrop). Everything under
// the dialog's modal layer stops reacting. Remembered between frames, in the
// window's temporary memory under the dialog's id: the footer height
// ("footer-height"), the backdrop press ("scrim-armed"), the area
// ("dialog") and the body's scroll offset ("modal-body"). GUI thread only.
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "orvik-core/components/button/button.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

struct ModalOptions {
  std::optional<float> max_height;
  Id id;
  std::string_view title;
  std::string_view close_label;
  std::optional<std::string_view> subtitle;
  float preferred_width = 480.0f;
  IconId header_icon = IconId::None;
  StatusTone header_tone = StatusTone::None;  // None: no tile
  bool show_close = true;
  bool close_on_scrim = true;
  bool close_on_escape = true;
  bool measure_first = false;  // measured before it is first shown; no fade-in
};

template <class R>
struct ModalResult {
  Rect window_rect;
  R body_result;
  bool closed = false;
};
template <>
struct ModalResult<void> {
  Rect window_rect;
  bool closed = false;
};

using ModalBody = std::function<void(Ui&)>;
using ModalFooter = std::function<void(Ui&)>;  // empty: no footer section

// The reason given when a measure-first dialog discards its sizing pass.
inline constexpr const char* kMeasureDialogReason = "measure startup dialog before presenting the workspace";

// The dialog for one frame over `content` (the window's content rectangle
// for show_modal; the gallery passes a panel), in `theme` (the window's
// theme when absent; the gallery passes each panel's).
ModalResult<void> show_modal_over(Context& ctx, const Rect& content, const ModalOptions& options, const ModalBody& body,
                                  const ModalFooter& footer = {},
                                  const std::optional<ThemeSnapshot>& theme = std::nullopt);

// The dialog for one frame over the whole window. `body` runs in the body's
// scroll region and its value becomes body_result.
template <class Body>
auto show_modal(Context& ctx, const ModalOptions& options, Body&& body, const ModalFooter& footer = {})
    -> ModalResult<std::invoke_result_t<Body&, Ui&>> {
  using R = std::invoke_result_t<Body&, Ui&>;
  if constexpr (std::is_void_v<R>) {
    return show_modal_over(ctx, ctx.screen_rect(), options, ModalBody(std::forward<Body>(body)), footer);
  } else {
    std::optional<R> value;
    const ModalResult<void> r =
        show_modal_over(ctx, ctx.screen_rect(), options, [&](Ui& ui) { value = body(ui); }, footer);
    return ModalResult<R>{r.window_rect, value ? std::move(*value) : R{}, r.closed};
  }
}

// The rectangle a dialog must fit in: `content` inset by 10 % per axis
// (at most 12 horizontally and 8 vertically), at least 32 × 32.
Rect compute_modal_bounds(const Rect& content);
Rect compute_modal_bounds(const Context& ctx);
Shadow pick_modal_shadow(bool dark);
// Black at `alpha` over the window's content rectangle, corner radius 10
// (0 when the window is maximised or fullscreen), clipped to it.
void paint_backdrop(const Context& ctx, const Rect& content, Ui& ui, uint8_t alpha);
// The header; sets `closed` when its close control is clicked; returns its rectangle.
Rect show_modal_header(const ModalOptions& options, Ui& ui, const OrvikTheme& theme, bool& closed, float width);
// The divider and footer section, and the footer-height bookkeeping.
void show_modal_footer(Context& ctx, Ui& ui, Id footer_height_id, Color32 fill, Color32 divider,
                       const ModalFooter& footer, float width, float content_width, Vec2 item_spacing,
                       float previous_footer_height);
// The click-outside rule (armed on press, fired on release); true = close.
bool show_modal_scrim(Context& ctx, const Rect& content, Id id, const Response& backdrop, const Rect& window_rect);

// The dialog's size for the bounds' size: width and the most height it may take.
struct ModalSize {
  float width = 0.0f;
  float height = 0.0f;
  float content_width = 0.0f;
};
ModalSize compute_modal_size(Vec2 available, float preferred_width, std::optional<float> max_height);
// The stored footer height for a measured section height (+1 for the divider, at least 64).
float modal_footer_height(float section_height);

}  // namespace orvik
