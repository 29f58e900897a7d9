/*
 * Turns the session model into a row of buttons and tabs, and clicks into actions. draw_toolbar
 * paints the strip, derives the flags from the model and hands both to the row, which draws from
 * the left and then fills the rest from the right end. A click does not change the model here: it
 * appends a UiAction for the caller to carry out. The trigger button is the exception, as it
 * writes to the UI draft and appends nothing.
 */
#include "ui/toolbar.h"

#include <algorithm>
#include <array>

#include "orvik-core/components/button/button.h"
#include "orvik-core/components/hairline/hairline.h"
#include "orvik-core/components/icon_button/icon_button.h"
#include "orvik-core/components/tabs/tabs.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/theme.h"
#include "ui/app_catalog.h"
#include "ui/menus.h"

namespace quillon {
namespace {

using orvik::ButtonVariant;
using orvik::IconId;

bool clicked(const orvik::Response& r) { return r.clicked; }

orvik::Response text_button(orvik::Ui& ui, std::string_view label, IconId icon, ButtonVariant variant,
                            bool selected = false) {
  orvik::Button b;
  b.label = label;
  b.icon = icon;
  b.variant = variant;
  b.size = orvik::ButtonSize::Small;
  b.selected = selected;
  return orvik::show_button(ui, b);
}

// The text passed in is set only as the tooltip, so callers must give one that explains the icon
// by itself.
orvik::Response icon_button(orvik::Ui& ui, std::string_view tooltip, IconId icon, bool selected = false) {
  orvik::IconButton b;
  b.tooltip = tooltip;
  b.icon = icon;
  b.variant = ButtonVariant::Ghost;
  b.selected = selected;
  return orvik::show_icon_button(ui, b);
}

// Runs in a right-to-left layout, so the first button drawn ends up rightmost: saving at the edge,
// opening to its left.
void draw_file_buttons(orvik::Ui& ui, const orvik::Catalog& app, UiActions& actions) {
  ui.spacing_mut().item_spacing.x = 6.0f;
  if (clicked(icon_button(ui, orvik::translate(app, "menu.save_session"), IconId::Save)))
    actions.push_back(UiAction::SaveSessionDialog{});
  if (clicked(icon_button(ui, orvik::translate(app, "menu.open_capture"), IconId::FolderOpen)))
    actions.push_back(UiAction::OpenCaptureDialog{});
}

void draw_capture_controls(orvik::Ui& ui, const orvik::Catalog& app, const ToolbarFlags& flags, UiActions& actions) {
  // The order of the branches is the priority. A capture in progress always shows its stop and
  // pause controls, even if the readiness state or the adapters would ask for setup; setup in turn
  // comes before the USBPcap repair.
  if (flags.live) {
    if (clicked(text_button(ui, orvik::translate(app, "tool.stop"), IconId::Stop, ButtonVariant::DangerSoft)))
      actions.push_back(UiAction::StopLiveCapture{});
    // Both faces of this button send the same TogglePause; only the label and the icon follow the
    // state.
    const bool resume = flags.paused;
    if (clicked(text_button(ui, orvik::translate(app, resume ? "tool.resume" : "tool.pause"),
                            resume ? IconId::Play : IconId::Pause, ButtonVariant::Ghost)))
      actions.push_back(UiAction::TogglePause{});
  } else if (flags.setup_needed) {
    // Sends the same action as the record button below. Only the label and icon tell the user that
    // setup comes into it.
    if (clicked(text_button(ui, orvik::translate(app, "tool.setup_capture"), IconId::ShieldAlert, ButtonVariant::Primary)))
      actions.push_back(UiAction::StartLiveCapture{});
  } else if (flags.usbpcap_offered) {
    if (clicked(text_button(ui, orvik::translate(app, "tool.repair_usbpcap"), IconId::ShieldAlert, ButtonVariant::Primary)))
      actions.push_back(UiAction::RepairUsbPcap{});
  } else {
    if (clicked(text_button(ui, orvik::translate(app, "tool.record"), IconId::Record, ButtonVariant::Primary)))
      actions.push_back(UiAction::StartLiveCapture{});
  }
}

void draw_toolbar_controls(orvik::Ui& ui, const orvik::Catalog& app, const SessionModel& model, UiActions& actions,
                           const ToolbarFlags& flags, UiState& draft) {
  ui.spacing_mut().item_spacing.x = 6.0f;
  if (clicked(icon_button(ui, orvik::translate(app, "menu.toggle_sidebar"), IconId::PanelLeft,
                          model.settings.leftSidebarOpen)))
    actions.push_back(UiAction::ToggleLeftSidebar{});
  orvik::paint_vertical_separator(ui);
  draw_capture_controls(ui, app, flags, actions);
  if (clicked(icon_button(ui, orvik::translate(app, "tool.clear"), IconId::Trash))) actions.push_back(UiAction::ClearTrace{});
  if (clicked(text_button(ui, orvik::translate(app, "tool.trigger"), IconId::Lightning, ButtonVariant::Ghost,
                          model.stop_trigger.enabled))) {
    // The form is filled from the model before the dialog is selected, so it opens with the
    // trigger in force and not with leftovers of an earlier edit.
    load_trigger_form(model.stop_trigger, draft);
    draft.dialog = WorkbenchDialog::Trigger;
  }
  orvik::paint_vertical_separator(ui);

  // The position in this array is the meaning of `selected` below: 0 is the trace, 1 the
  // descriptors. Reordering the tabs means changing both comparisons with 1.
  const std::array<orvik::Tab, 2> tabs{orvik::Tab{std::nullopt, orvik::translate(app, "tab.trace"), IconId::Pulse, true},
                                       orvik::Tab{std::nullopt, orvik::translate(app, "tab.descriptors"), IconId::ListTree, true}};
  std::size_t selected = workspace_tab(model) == WorkspaceTab::Descriptors ? 1 : 0;
  const orvik::Response tabs_response =
      orvik::show_tabs(ui, orvik::Tabs{tabs, orvik::Id::from_text("quillon-tabs"), selected});
  // The model decides the selected tab on each pass, and an action is sent only on a change, so
  // mere redrawing sends none.
  if (tabs_response.changed)
    actions.push_back(UiAction::SetWorkspaceTab{selected == 1 ? WorkspaceTab::Descriptors : WorkspaceTab::Trace});

  // The rest of the row, filled from the right.
  orvik::UiBuilder b;
  // Must be read after everything on the left is drawn, because it is the space those widgets left
  // over.
  b.max_rect = ui.available_rect();
  b.layout = orvik::Layout::right_to_left(orvik::Align::Center);
  b.id_salt = "file-buttons";
  ui.scope(b, [&](orvik::Ui& right) { draw_file_buttons(right, app, actions); });
}

}  // namespace

// Depends on the model alone, so it can be called without drawing a frame.
ToolbarFlags toolbar_flags(const SessionModel& model) {
  ToolbarFlags flags;
  const CaptureStatus status = model.snapshot.state.status;
  flags.live = capture_in_progress(status);
  flags.paused = status == CaptureStatus::Paused;
  // "unsupported" is what the model holds before the first readiness answer.
  // A readable usbmon node is access enough (root reads them all, with a
  // warning of its own): the capture can start.
  const bool ready = model.readiness.state == "ready" || model.readiness.anyReadable;
  // For example, "fix-access" with no readable node asks for setup, while "root-warning" with a
  // readable node does not.
  flags.setup_needed = !ready && model.readiness.state != "unsupported";
  // False for an empty list, so nothing is offered before an adapter is known.
  const bool windows_adapter = std::any_of(model.adapters.begin(), model.adapters.end(),
                                           [](const CaptureAdapter& a) { return a.platform == HostPlatform::Windows; });
  const bool available = std::any_of(model.adapters.begin(), model.adapters.end(),
                                     [](const CaptureAdapter& a) { return a.status == AdapterStatus::Available; });
  // One Windows adapter is enough to raise the offer, and one available adapter of any platform
  // withdraws it.
  flags.usbpcap_offered = windows_adapter && !available;
  return flags;
}

void draw_toolbar(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const orvik::OrvikTheme theme = orvik::resolve_theme(ui);
  const orvik::Rect space = ui.available_rect();
  const orvik::Rect panel({space.min.x, space.min.y}, {space.max.x, space.min.y + kToolbarHeight});
  ui.painter().rect_filled(panel, orvik::CornerRadius(), theme.surface);
  ui.painter().line_segment({panel.min.x, panel.max.y - 0.5f}, {panel.max.x, panel.max.y - 0.5f},
                            orvik::Stroke(1.0f, theme.border));

  const orvik::Catalog app = make_app_catalog(ui.ctx());
  const ToolbarFlags flags = toolbar_flags(view.model);
  orvik::UiBuilder b;
  // The contents keep 10 points from both sides, while the clip stays at the full panel.
  b.max_rect = orvik::Rect({panel.min.x + 10.0f, panel.min.y}, {panel.max.x - 10.0f, panel.max.y});
  b.clip_rect = panel;
  b.layout = orvik::Layout::left_to_right(orvik::Align::Center);
  b.id_salt = "quillon-toolbar";
  ui.scope(b, [&](orvik::Ui& row) { draw_toolbar_controls(row, app, view.model, actions, flags, draft); });
}

}  // namespace quillon
