/*
 * Draws one pass of the whole window and returns the actions collected on the way. draw_workbench
 * sets the order: the palette first, then the bars, the shortcuts, the central workspace and the
 * dialogs, with the drop overlay and the window edges last. The pieces read the session through a
 * const view, keep their own state in the draft and append requests to one shared list, so the
 * model is not changed here. The timer for passing notices also lives in the draft, because
 * nothing else here lasts from one pass to the next.
 */
#include "ui/workbench_frame.h"

#include "app/frame/app_palette.h"
#include "app/frame/keyboard_shortcuts.h"
#include "orvik-core/components/hairline/hairline.h"
#include "orvik-core/components/status_bar/status_bar.h"
#include "orvik-core/components/window_chrome/window_chrome.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/theme.h"
#include "ui/app_catalog.h"
#include "ui/descriptor_workspace.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/title_bar.h"
#include "ui/toolbar.h"
#include "ui/trace_workspace.h"
#include "usb-core/text/hex_pattern.h"

namespace quillon {
namespace {

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The notice being timed, when it is one that times out.
std::optional<std::pair<std::string, std::string>> timed_notice_key(const SessionModel& model) {
  if (!model.notice) return std::nullopt;
  const NoticeSeverity s = model.notice->severity;
  // Other severities yield no key, so no timeout runs for them and they stay until something else
  // dismisses them.
  if (s != NoticeSeverity::Info && s != NoticeSeverity::Success) return std::nullopt;
  // Title and body together are the notice's identity: two notices with the same texts are one and
  // the same to the timer.
  return std::make_pair(model.notice->title, model.notice->body);
}

// Info and Success notices end five seconds after they first showed.
void expire_notice(orvik::Context& ctx, const SessionModel& model, UiState& draft, UiActions& actions) {
  const auto key = timed_notice_key(model);
  orvik::StatusTimeoutState state;
  // The timeout helper works on its own state type, so the draft's timer is copied into it before
  // the call and back out afterwards.
  if (draft.notice_timer.key) {
    state.text = draft.notice_timer.key->first;
    state.detail = draft.notice_timer.key->second;
    state.deadline = draft.notice_timer.deadline;
  }
  std::optional<orvik::StatusMessage> message;
  if (key) message = orvik::StatusMessage{key->first, key->second};
  const bool expired = orvik::status_timeout(state, ctx, message);
  // Cleared first, so that when the helper leaves no text behind, no old key or deadline survives
  // into the next pass.
  draft.notice_timer = NoticeTimer{};
  if (state.text) {
    draft.notice_timer.key = std::make_pair(*state.text, state.detail);
    draft.notice_timer.deadline = state.deadline;
  }
  // Carries the key of the notice that ran out, unlike a click on the status bar, which names
  // none.
  if (expired) actions.push_back(UiAction::DismissNotice{key});
}

void draw_drop_overlay(orvik::Context& ctx, const WorkbenchView& view, const UiState& draft, const orvik::Rect& central,
                       const orvik::OrvikTheme& theme) {
  // An open dialog suppresses the overlay even while a file hovers. The file name is dereferenced
  // below, so this check must come first.
  if (draft.dialog != WorkbenchDialog::None || !view.hovered_file) return;
  const std::string text = orvik::translate_with(make_app_catalog(ctx), "drop.overlay", {{"file", *view.hovered_file}});
  // Painted on a foreground layer, so it lies above the panels already drawn.
  const orvik::Painter painter =
      ctx.layer_painter(orvik::LayerId{orvik::Order::Foreground, orvik::Id::from_text("quillon-drop-overlay")});
  orvik::paint_drop_overlay(painter, central, orvik::CornerRadius::same(10), theme.dark, theme.accent, text);
}

}  // namespace

orvik::StatusTone status_tone(const SessionModel& model) {
  // A notice outranks everything else. The cast relies on StatusTone listing the severities in the
  // same order, shifted by one: severity value 0 becomes tone value 1. Reordering either enum
  // would silently change the colours.
  if (model.notice) return static_cast<orvik::StatusTone>(static_cast<std::uint8_t>(model.notice->severity) + 1);
  const std::string_view hex = trim(model.filter.hex.value_or(std::string()));
  if (!hex.empty() && parse_hex_pattern(hex).kind == HexPatternKind::Invalid) return orvik::StatusTone::Warning;
  // The status line of a live capture counts the events the kernel dropped:
  // a capture missing events is no plain progress report.
  const bool live_drops = model.source.kind == SessionSource::Kind::Live && model.snapshot.statistics.droppedEvents > 0;
  // Dropped events turn both the running and the resting tones into Warning, but a failed capture
  // stays Danger.
  switch (model.snapshot.state.status) {
    case CaptureStatus::Starting:
    case CaptureStatus::Running:
    case CaptureStatus::Paused: return live_drops ? orvik::StatusTone::Warning : orvik::StatusTone::Accent;
    case CaptureStatus::Failed: return orvik::StatusTone::Danger;
    case CaptureStatus::Idle:
    case CaptureStatus::Stopped:
    case CaptureStatus::Finished: return live_drops ? orvik::StatusTone::Warning : orvik::StatusTone::Neutral;
  }
  // Reached only by a status value outside the cases above.
  return orvik::StatusTone::Neutral;
}

// The response is returned for its rectangle, which draw_workbench turns into the click area that
// dismisses a notice.
orvik::Response draw_status_bar(orvik::Ui& ui, const WorkbenchView& view) {
  orvik::StatusBarModel bar;
  bar.id = orvik::Id::from_text("quillon-statusbar");
  bar.message = view.status_line;
  bar.right_text = view.summary_label;
  bar.tone = status_tone(view.model);
  bar.window_corners = true;
  return orvik::show_status_bar(ui, bar);
}

void draw_central_area(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  if (workspace_tab(view.model) == WorkspaceTab::Descriptors) {
    draw_descriptor_workspace(ui, view, draft, actions);
  } else {
    draw_trace_workspace(ui, view, draft, actions);
  }
}

UiActions draw_workbench(orvik::Ui& root, const WorkbenchView& view, UiState& draft) {
  UiActions actions;
  orvik::Context& ctx = root.ctx();
  const SessionModel& model = view.model;

  // Taken before the title bar is drawn, so it still spans the full window; the body's rectangle
  // is cut from it.
  const orvik::Rect window = root.available_rect();

  // 1. The palette, every pass: the settings or the desktop may have changed.
  const bool dark = theme_mode_is_dark(model.settings.theme, ctx.desktop_theme_preference());
  // Applied before anything is drawn, so the whole pass uses one palette; the theme is resolved
  // only afterwards and so already holds the new colours.
  orvik::apply_theme(make_app_theme(dark), root);
  const orvik::OrvikTheme theme = orvik::resolve_theme(root);

  // 2. Title bar.
  if (draw_title_bar(root, view, draft, actions)) actions.push_back(UiAction::Quit{});

  // Everything else lives under the title bar.
  orvik::UiBuilder body_builder;
  // Starts at the fixed title bar height, not at whatever space the title bar happened to use.
  body_builder.max_rect = orvik::Rect({window.min.x, window.min.y + kTitleBarHeight}, window.max);
  body_builder.id_salt = "quillon-body";
  orvik::Ui body = root.new_child(body_builder);

  // 3. Status bar, 4. dismissal by click, 5. expiry.
  const orvik::Response status = draw_status_bar(body, view);
  // The click area exists only while a notice is showing; at other times the status bar takes no
  // clicks from here.
  if (model.notice) {
    const orvik::Response dismiss = body.interact(status.rect, orvik::Id::from_text("quillon-status-dismiss"),
                                                  orvik::Sense::click_only());
    if (dismiss.clicked) actions.push_back(UiAction::DismissNotice{});
  }
  expire_notice(ctx, model, draft, actions);

  // 6. Toolbar.
  const orvik::Rect below = body.available_rect();
  // The space below was measured before this call, so the central panel starts exactly
  // kToolbarHeight down, whatever the toolbar lays out.
  draw_toolbar(body, view, draft, actions);

  // 7. Keyboard shortcuts.
  map_keyboard_shortcuts(ctx, model, draft, shortcuts_blocked(draft), actions);

  // 8. Central panel.
  const orvik::Rect central({below.min.x, below.min.y + kToolbarHeight}, below.max);
  // Filled before the workspace draws, or the background would cover its content.
  body.painter().rect_filled(central, orvik::CornerRadius(), theme.bg);
  orvik::UiBuilder central_builder;
  central_builder.max_rect = central;
  // Keeps content that overruns the panel from painting over the toolbar and the status bar.
  central_builder.clip_rect = central;
  central_builder.id_salt = "quillon-central";
  body.scope(central_builder, [&](orvik::Ui& panel) { draw_central_area(panel, view, draft, actions); });

  // 9. Dialogs and the start-up screen.
  draw_dialogs(ctx, view, draft, actions);

  // 10. File-drop overlay.
  draw_drop_overlay(ctx, view, draft, central, theme);

  // 11. Window edges.
  orvik::hit_test_window_edges(ctx);
  // Painted last, so no panel covers the window's outline.
  orvik::paint_root_hairline(ctx);
  return actions;
}

}  // namespace quillon
