#include "ui/menu_bar.h"

#include "orvik-core/host/ui.h"
#include "orvik-core/i18n/kit_catalog.h"
#include "orvik-core/menu/behavior_bar.h"
#include "orvik-core/menu/menu_popup.h"
#include "ui/app_catalog.h"
#include "ui/menus.h"

namespace quillon {

void menu_bar_style(orvik::Style& style, const orvik::OrvikTheme& theme) {
  style.spacing.item_spacing.x = 1.0f;
  style.spacing.button_padding = orvik::Vec2(7.0f, 3.0f);
  style.spacing.interact_size.y = 26.0f;
  orvik::WidgetsVisuals& w = style.visuals.widgets;
  for (orvik::WidgetVisuals* v : {&w.inactive, &w.hovered, &w.active, &w.open}) {
    v->bg_stroke = orvik::Stroke();
    v->corner_radius = orvik::CornerRadius::same(5);
  }
  w.inactive.weak_bg_fill = orvik::Color32::transparent();
  w.hovered.weak_bg_fill = theme.hover;
  w.open.weak_bg_fill = theme.accent_soft;
}

orvik::Response draw_menu_bar_host(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const orvik::OrvikTheme theme = orvik::resolve_theme(ui);
  const SessionModel& model = view.model;
  const CaptureStatus status = model.snapshot.state.status;
  const bool capture_active = capture_in_progress(status);
  const bool capture_paused = status == CaptureStatus::Paused;

  orvik::UiBuilder b;
  b.layout = orvik::Layout::left_to_right(orvik::Align::Center);
  b.id_salt = "quillon-menu-bar";
  auto inner = ui.scope(b, [&](orvik::Ui& host) {
    menu_bar_style(host.style_mut(), theme);
    host.set_min_height(host.spacing().interact_size.y);
    orvik::show_menu_bar(host, [&](orvik::Ui& bar) {
      const orvik::Catalog kit = orvik::make_kit_catalog(bar.ctx());
      const orvik::Catalog app = make_app_catalog(bar.ctx());
      orvik::show_menu_popup(bar, orvik::translate(kit, "menu.file"), [&](orvik::Ui& m, const orvik::MenuContext& mc) {
        draw_file_menu(m, mc, FileMenuEnv{app, actions, draft.show_start_screen});
      });
      orvik::show_menu_popup(bar, orvik::translate(app, "menu.capture"), [&](orvik::Ui& m, const orvik::MenuContext& mc) {
        draw_capture_menu(m, mc, CaptureMenuEnv{capture_active, capture_paused, app, actions, model, draft});
      });
      orvik::show_menu_popup(bar, orvik::translate(app, "menu.view"), [&](orvik::Ui& m, const orvik::MenuContext& mc) {
        draw_view_menu(m, mc, ViewMenuEnv{app, workspace_tab(model), actions});
      });
      orvik::show_menu_popup(bar, orvik::translate(app, "menu.export"), [&](orvik::Ui& m, const orvik::MenuContext& mc) {
        draw_export_menu(m, mc, ExportMenuEnv{app, actions});
      });
      orvik::show_menu_popup(bar, orvik::translate(app, "menu.tools"), [&](orvik::Ui& m, const orvik::MenuContext& mc) {
        draw_tools_menu(m, mc, ToolsMenuEnv{app, actions, draft.dialog, draft.focus_filter, kit});
      });
      orvik::show_menu_popup(bar, orvik::translate(kit, "menu.help"), [&](orvik::Ui& m, const orvik::MenuContext& mc) {
        draw_help_menu(m, mc, HelpMenuEnv{app, draft.dialog, kit});
      });
    });
  });
  return inner.response;
}

}  // namespace quillon
