#include "ui/menus.h"

#include <functional>
#include <string>

#include "orvik-core/host/ui.h"
#include "orvik-core/menu/behavior_menu.h"
#include "orvik-core/menu/menu_item.h"
#include "orvik-core/menu/menu_popup.h"

namespace quillon {
namespace {

using orvik::IconId;
using orvik::Key;
using orvik::KeyboardShortcut;
using orvik::Modifiers;

constexpr Modifiers kCommand{false, false, false, false, true};
constexpr Modifiers kCommandShift{false, false, true, false, true};

KeyboardShortcut command_key(Key key) { return KeyboardShortcut{kCommand, key}; }

struct Row {
  std::string text;
  IconId icon = IconId::None;
  std::optional<KeyboardShortcut> shortcut;
  bool checked = false;
};

// Shows one row; when it was chosen, runs `effect` and closes the menu chain.
void menu_row(orvik::Ui& ui, const Row& row, const std::function<void()>& effect) {
  orvik::MenuItem item;
  item.label = row.text;
  item.shortcut = row.shortcut;
  item.checked = row.checked;
  item.icon = row.icon;
  const orvik::Response response = orvik::show_menu_item(ui, item);
  if (!response.clicked) return;
  effect();
  orvik::close_enclosing_menu(ui);
}

std::string text(const orvik::Catalog& catalog, const char* key) { return std::string(orvik::translate(catalog, key)); }

}  // namespace

bool capture_in_progress(CaptureStatus status) {
  return status == CaptureStatus::Starting || status == CaptureStatus::Running || status == CaptureStatus::Paused;
}

void draw_file_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const FileMenuEnv& env) {
  orvik::run_menu_body(ui, menu, [&](orvik::Ui& rows) {
    menu_row(rows, {text(env.app, "menu.open_capture"), IconId::FolderOpen, command_key(Key::O)},
             [&] { env.actions.push_back(UiAction::OpenCaptureDialog{}); });
    menu_row(rows, {text(env.app, "menu.launcher"), IconId::Clock, {}}, [&] { env.show_start_screen = true; });
    orvik::show_menu_popup(rows, orvik::translate(env.app, "menu.examples"),
                           [&](orvik::Ui& sub, const orvik::MenuContext& submenu) {
                             orvik::run_menu_body(sub, submenu,
                                                  [&](orvik::Ui& sub_rows) { draw_examples_submenu(env.actions, sub_rows); });
                           });
    rows.separator();
    menu_row(rows, {text(env.app, "menu.save_session"), IconId::Save, command_key(Key::S)},
             [&] { env.actions.push_back(UiAction::SaveSessionDialog{}); });
  });
}

void draw_examples_submenu(UiActions& actions, orvik::Ui& ui) {
  struct Example {
    const char* text;
    std::uint8_t lab;
  };
  // The second lab is not offered here.
  static constexpr Example kExamples[] = {
      {"STM32H7 \u2014 Bulk STALL & BOS Failure", 0},
      {"HID Keyboard & Mouse \u2014 Jitter", 2},
      {"CDC-ACM Modem \u2014 AT Handshake", 3},
      {"Mass Storage BOT \u2014 SCSI Error", 4},
  };
  for (const Example& example : kExamples) {
    menu_row(ui, {example.text, IconId::Pulse, {}}, [&] { actions.push_back(UiAction::LoadLab{example.lab}); });
  }
}

void draw_capture_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const CaptureMenuEnv& env) {
  orvik::run_menu_body(ui, menu, [&](orvik::Ui& rows) {
    const KeyboardShortcut f5{Modifiers::none(), Key::F5};
    if (!env.capture_active) {
      menu_row(rows, {text(env.app, "menu.start_capture"), IconId::Record, f5},
               [&] { env.actions.push_back(UiAction::StartLiveCapture{}); });
    } else {
      if (env.capture_paused) {
        menu_row(rows, {text(env.app, "menu.resume_capture"), IconId::Play, {}},
                 [&] { env.actions.push_back(UiAction::TogglePause{}); });
      } else {
        menu_row(rows, {text(env.app, "menu.pause_capture"), IconId::Pause, {}},
                 [&] { env.actions.push_back(UiAction::TogglePause{}); });
      }
      menu_row(rows, {text(env.app, "menu.stop_capture"), IconId::Stop, f5},
               [&] { env.actions.push_back(UiAction::StopLiveCapture{}); });
    }
    menu_row(rows, {text(env.app, "menu.clear_session"), IconId::Trash, {}},
             [&] { env.actions.push_back(UiAction::ClearTrace{}); });
    rows.separator();
    menu_row(rows, {text(env.app, "menu.trigger_config"), IconId::Lightning, {}}, [&] {
      load_trigger_form(env.model.stop_trigger, env.draft);
      env.draft.dialog = WorkbenchDialog::Trigger;
    });
    menu_row(rows, {text(env.app, "menu.refresh_env"), IconId::Refresh, {}},
             [&] { env.actions.push_back(UiAction::RefreshSetupStatus{}); });
    menu_row(rows, {text(env.app, "menu.linux_access"), IconId::Shield, {}},
             [&] { env.draft.dialog = WorkbenchDialog::LinuxAccess; });
  });
}

void draw_view_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const ViewMenuEnv& env) {
  orvik::run_menu_body(ui, menu, [&](orvik::Ui& rows) {
    menu_row(rows, {text(env.app, "tab.trace"), IconId::Pulse, {}, env.tab == WorkspaceTab::Trace},
             [&] { env.actions.push_back(UiAction::SetWorkspaceTab{WorkspaceTab::Trace}); });
    menu_row(rows, {text(env.app, "tab.descriptors"), IconId::ListTree, {}, env.tab == WorkspaceTab::Descriptors},
             [&] { env.actions.push_back(UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}); });
    rows.separator();
    menu_row(rows, {text(env.app, "menu.toggle_sidebar"), IconId::PanelLeft, {}},
             [&] { env.actions.push_back(UiAction::ToggleLeftSidebar{}); });
    menu_row(rows, {text(env.app, "menu.toggle_scope"), IconId::AudioWaveform, {}},
             [&] { env.actions.push_back(UiAction::ToggleOscilloscope{}); });
  });
}

void draw_export_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const ExportMenuEnv& env) {
  orvik::run_menu_body(ui, menu, [&](orvik::Ui& rows) {
    auto export_row = [&](const char* key, IconId icon, std::uint8_t kind) {
      menu_row(rows, {text(env.app, key), icon, {}}, [&] { env.actions.push_back(UiAction::ExportDialog{kind}); });
    };
    menu_row(rows, {text(env.app, "menu.save_session"), IconId::Save, command_key(Key::S)},
             [&] { env.actions.push_back(UiAction::SaveSessionDialog{}); });
    rows.separator();
    export_row("menu.export_pcapng", IconId::File, 1);
    export_row("menu.export_csv", IconId::FileText, 2);
    export_row("menu.export_json", IconId::Braces, 5);
    export_row("menu.export_txt", IconId::File, 6);
    rows.separator();
    export_row("menu.export_pdf", IconId::Printer, 4);
    export_row("menu.export_html", IconId::FileCode, 3);
    export_row("menu.export_brief", IconId::FileText, 7);
    rows.separator();
    menu_row(rows, {text(env.app, "menu.copy_summary"), IconId::Duplicate, KeyboardShortcut{kCommandShift, Key::C}},
             [&] { env.actions.push_back(UiAction::CopyTraceSummary{}); });
  });
}

void draw_tools_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const ToolsMenuEnv& env) {
  orvik::run_menu_body(ui, menu, [&](orvik::Ui& rows) {
    menu_row(rows, {text(env.app, "menu.copy_summary"), IconId::Duplicate, KeyboardShortcut{kCommandShift, Key::C}},
             [&] { env.actions.push_back(UiAction::CopyTraceSummary{}); });
    menu_row(rows, {text(env.app, "menu.jump_error"), IconId::AlertCircle, KeyboardShortcut{Modifiers::none(), Key::F8}},
             [&] { env.actions.push_back(UiAction::NextError{}); });
    menu_row(rows, {text(env.app, "menu.find_trace"), IconId::Search, command_key(Key::F)}, [&] {
      env.focus_filter = true;
      env.actions.push_back(UiAction::SetWorkspaceTab{WorkspaceTab::Trace});
    });
    rows.separator();
    menu_row(rows, {text(env.kit, "settings.open"), IconId::Gear, {}}, [&] { env.dialog = WorkbenchDialog::Settings; });
  });
}

void draw_help_menu(orvik::Ui& ui, const orvik::MenuContext& menu, const HelpMenuEnv& env) {
  orvik::run_menu_body(ui, menu, [&](orvik::Ui& rows) {
    menu_row(rows, {text(env.app, "menu.shortcuts"), IconId::Keyboard, {}},
             [&] { env.dialog = WorkbenchDialog::Shortcuts; });
    rows.separator();
    menu_row(rows, {orvik::translate_with(env.kit, "about.title", {{"product", "Quillon"}}), IconId::Info, {}},
             [&] { env.dialog = WorkbenchDialog::About; });
    menu_row(rows, {text(env.kit, "about.notices"), IconId::FileCheck, {}}, [&] { env.dialog = WorkbenchDialog::Notices; });
  });
}

void load_trigger_form(const CaptureTrigger& trigger, UiState& draft) {
  draft.trigger_enabled = trigger.enabled;
  draft.trigger_status_error = trigger.statusError;
  draft.trigger_endpoint = trigger.endpoint.value_or(std::string());
  draft.trigger_text = trigger.text.value_or(std::string());
  draft.trigger_hex = trigger.hex.value_or(std::string());
  draft.trigger_limit = trigger.packetLimit ? std::to_string(*trigger.packetLimit) : std::string();
}

}  // namespace quillon
