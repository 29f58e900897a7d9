/*
 * Draws the modal that tells whether usbmon capture is readable and turns clicks on its buttons
 * into actions. Each frame, draw_linux_access_dialog condenses the session model into a
 * LinuxAccessStatus, lets the body and footer callbacks record clicks in one LinuxAccessRequests,
 * and applies these after show_modal has returned. The drawing functions therefore change neither
 * the draft nor the action list. Status and requests are rebuilt for every frame, so a new
 * readiness answer or repair reply in the model shows the next time the dialog is drawn.
 */
#include "ui/linux_access_dialog.h"

#include <algorithm>

#include "orvik-core/components/badge/badge.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/modal/modal.h"
#include "orvik-core/host/area.h"
#include "ui/dialog_catalog.h"
#include "ui/dialogs.h"
#include "ui/message_texts.h"

namespace quillon {
namespace {

using orvik::translate;

// Puts sep between parts only: {"a", "b"} with ", " gives "a, b", a single part comes back
// unchanged and an empty list gives an empty string. draw_linux_access_body relies on that last
// case to leave out the command section.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Records the text to copy and pushes nothing itself; apply_linux_access_requests makes the
// CopyText from it. Without a click requests.copy is left as it was, so an unset optional means
// that nobody asked.
void draw_copy_commands_button(orvik::Ui& ui, const std::string& commands, const orvik::Catalog& catalog,
                               LinuxAccessRequests& requests) {
  orvik::Button copy = dialog_button(translate(catalog, "linux.copy_cmds"), orvik::IconId::Duplicate, orvik::ButtonVariant::Ghost);
  if (orvik::add_button(copy, ui).clicked) requests.copy = commands;
}

void draw_linux_manual_commands(orvik::Ui& ui, const std::string& commands, const orvik::Catalog& catalog,
                                const orvik::OrvikTheme& theme, LinuxAccessRequests& requests) {
  ui.horizontal([&](orvik::Ui& row) {
    row.label_colored(translate(catalog, "linux.manual"), theme.text_muted, orvik::FontId{11.5f, "proportional"});
    // The nested right-to-left layout takes the width left over by the label, which puts the
    // button at the row's far edge.
    row.horizontal_right_to_left(
        [&](orvik::Ui& right) { draw_copy_commands_button(right, commands, catalog, requests); });
  });
}

}  // namespace

// can_repair is false only for a failed reply with that exact beginning: no reply yet or
// "Authorization was cancelled." leaves it true. The comparison uses the raw message, before
// localize_message translates it for display, so rewording the start of that message would bring
// the button back.
LinuxAccessStatus linux_access_status(const SessionModel& model) {
  LinuxAccessStatus status;
  status.ready = model.readiness.anyReadable;
  status.readable_nodes = model.readiness.readableNodes;
  status.commands = model.readiness.manualCommands;
  // The repair runs through pkexec: once it said pkexec is missing, the
  // button would only say so again.
  status.can_repair = !(model.repair_result && !model.repair_result->success &&
                        model.repair_result->message.starts_with("pkexec is not installed"));
  return status;
}

std::string linux_commands_text(const LinuxAccessStatus& status) { return join(status.commands, "\n"); }

void draw_linux_access_body(orvik::Ui& ui, const LinuxAccessStatus& status, const std::optional<HelperOutput>& repair,
                            const orvik::Catalog& catalog, LinuxAccessRequests& requests) {
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ui.ctx());
  ui.spacing_mut().item_spacing.y = 10.0f;

  orvik::Frame card;
  card.fill = theme.surface;
  card.stroke = orvik::Stroke(1.0f, theme.border);
  card.inner_margin = orvik::Margin{14.0f, 12.0f, 10.0f, 10.0f};
  card.corner_radius = orvik::CornerRadius::same(8);
  const auto shown = card.show(ui, [&](orvik::Ui& c) {
    c.set_min_width(c.available_width());
    c.spacing_mut().item_spacing.y = 6.0f;
    if (status.ready) {
      orvik::show_badge(c, {translate(catalog, "linux.ready_badge"), orvik::StatusTone::Success});
      const std::string adapters = join(status.readable_nodes, ", ");
      c.label_colored(orvik::translate_with(catalog, "linux.readable", {{"adapters", adapters}}), theme.text);
    } else {
      orvik::show_badge(c, {translate(catalog, "linux.needed_badge"), orvik::StatusTone::Warning});
      // The hint points at the button only while the button is there.
      c.label_colored(translate(catalog, status.can_repair ? "linux.explain" : "linux.explain_manual"), theme.text);
    }
    // The reply takes its colour from its own success, not from status.ready. A repair that worked
    // can thus appear in the success colour inside a card that still asks for access, as long as
    // the model's readiness has not changed.
    if (repair) {
      c.label_colored(localize_message(message_catalog_in(catalog.active), repair->message),
                      repair->success ? theme.success : theme.warning, orvik::FontId{11.5f, "proportional"});
    }
  });
  // The accent bar needs the card's final rectangle, so it is painted after the card is laid out.
  // It is inset by 2 at both ends: a card from y 100 to 180 gets a bar from 102 to 178.
  const orvik::Rect r = shown.response.rect;
  ui.painter().rect_filled(orvik::Rect{{r.min.x, r.min.y + 2.0f}, {r.min.x + 3.5f, r.max.y - 2.0f}},
                           orvik::CornerRadius::same(2), status.ready ? theme.success : theme.warning);

  // One string serves both the box and the copy request, so the copied text is the text shown. The
  // section depends on the commands alone and also appears when access is ready.
  const std::string commands = linux_commands_text(status);
  if (commands.empty()) return;
  draw_linux_manual_commands(ui, commands, catalog, theme, requests);
  orvik::Frame box;
  box.fill = theme.surface;
  box.stroke = orvik::Stroke(1.0f, theme.border);
  box.inner_margin = orvik::Margin::same(10.0f);
  box.corner_radius = orvik::CornerRadius::same(7);
  box.show(ui, [&](orvik::Ui& c) {
    // The box fills the width on offer but asks for at least 260: 200 available gives 260, 500
    // gives 500.
    c.set_min_width(std::max(260.0f, c.available_width()));
    c.label_colored(commands, theme.text, orvik::FontId{11.0f, "monospace"});
  });
}

void draw_linux_access_footer(orvik::Ui& ui, const orvik::Catalog& catalog, LinuxAccessRequests& requests,
                              bool can_repair) {
  ui.horizontal([&](orvik::Ui& row) {
    orvik::Button refresh = dialog_button(translate(catalog, "linux.refresh"), orvik::IconId::Refresh, orvik::ButtonVariant::Ghost);
    if (orvik::add_button(refresh, row).clicked) requests.refresh = true;
    // The first button added lands at the right edge, so the repair button sits there with Close
    // to its left; without it, Close takes the edge.
    row.horizontal_right_to_left([&](orvik::Ui& right) {
      right.spacing_mut().item_spacing.x = 6.0f;
      if (can_repair) {
        orvik::Button fix = dialog_button(translate(catalog, "linux.fix_btn"), orvik::IconId::ShieldCheck,
                                          orvik::ButtonVariant::Primary);
        if (orvik::add_button(fix, right).clicked) requests.repair = true;
      }
      orvik::Button close = dialog_button(translate(catalog, "linux.close"), orvik::IconId::None, orvik::ButtonVariant::Ghost);
      if (orvik::add_button(close, right).clicked) requests.close = true;
    });
  });
}

void apply_linux_access_requests(const LinuxAccessRequests& requests, bool modal_closed, UiState& draft,
                                 UiActions& actions) {
  if (requests.copy) actions.push_back(UiAction::CopyText{"usbmon commands", *requests.copy});
  if (requests.repair) actions.push_back(UiAction::RepairLinuxCapture{});
  if (requests.refresh) actions.push_back(UiAction::RefreshSetupStatus{});
  // Both ways of closing must reset the same two draft fields. No action is pushed for a close,
  // and those requested in the same frame are already in the list.
  if (modal_closed || requests.close) {
    // Closing by hand cancels a live start waiting for access.
    draft.live_start_pending = false;
    draft.dialog = WorkbenchDialog::None;
  }
}

void draw_linux_access_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const orvik::Catalog catalog = make_dialog_catalog(ctx);
  const orvik::ModalOptions options =
      dialog_modal_options("quillon-linux-access", translate(catalog, "linux.title"), 540.0f);
  // Read once, before the modal, so that the body's explanation and the footer's repair button
  // follow the same can_repair.
  const LinuxAccessStatus status = linux_access_status(view.model);
  LinuxAccessRequests requests;
  const auto result = orvik::show_modal(
      ctx, options,
      [&](orvik::Ui& body) { draw_linux_access_body(body, status, view.model.repair_result, catalog, requests); },
      [&](orvik::Ui& footer) { draw_linux_access_footer(footer, catalog, requests, status.can_repair); });
  apply_linux_access_requests(requests, result.closed, draft, actions);
}

}  // namespace quillon
