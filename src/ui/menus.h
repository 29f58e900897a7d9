#pragma once
// The rows of the six menus of the title bar's menu bar (File with its
// Example Captures sub-menu, Capture, View, Export, Tools, Help) and the
// filling of the stop-trigger form. A chosen row pushes its action or edits
// the draft, then closes its menu. GUI thread only.
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "domain/session/session_model.h"
#include "orvik-core/i18n/catalog.h"
#include "orvik-core/menu/behavior_state.h"

namespace orvik {
class Ui;
}

namespace quillon {

// What each menu body receives from its title.
struct FileMenuEnv {
  const orvik::Catalog& app;
  UiActions& actions;
  bool& show_start_screen;
};
struct CaptureMenuEnv {
  bool capture_active;
  bool capture_paused;
  const orvik::Catalog& app;
  UiActions& actions;
  const SessionModel& model;
  UiState& draft;
};
struct ViewMenuEnv {
  const orvik::Catalog& app;
  WorkspaceTab tab;
  UiActions& actions;
};
struct ExportMenuEnv {
  const orvik::Catalog& app;
  UiActions& actions;
};
struct ToolsMenuEnv {
  const orvik::Catalog& app;
  UiActions& actions;
  WorkbenchDialog& dialog;
  bool& focus_filter;
  const orvik::Catalog& kit;
};
struct HelpMenuEnv {
  const orvik::Catalog& app;
  WorkbenchDialog& dialog;
  const orvik::Catalog& kit;
};

void draw_file_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const FileMenuEnv& env);
void draw_examples_submenu(UiActions& actions, orvik::Ui& ui);
void draw_capture_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const CaptureMenuEnv& env);
void draw_view_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const ViewMenuEnv& env);
void draw_export_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const ExportMenuEnv& env);
void draw_tools_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const ToolsMenuEnv& env);
void draw_help_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const HelpMenuEnv& env);

// Copies the stop trigger into the draft's trigger form; the form has no
// direction or transfer type, so those stay out.
void load_trigger_form(const CaptureTrigger& trigger, UiState& draft);

// The workspace tab the model shows.
inline WorkspaceTab workspace_tab(const SessionModel& model) {
  return model.descriptors_workspace ? WorkspaceTab::Descriptors : WorkspaceTab::Trace;
}

// A capture is in progress: starting, running or paused.
bool capture_in_progress(CaptureStatus status);

}  // namespace quillon
