/*
 * Fills in the services the program starts with, pairing each slot with its real implementation;
 * the caller owns the returned set.
 */
#include "app/interim_services.h"

#include "app/controller.h"
#include "app/dialogs/portal_dialogs.h"
#include "app/workbench_background.h"

namespace quillon {

AppServices make_program_services() {
  AppServices services;
  services.start_background = make_background_starter();
  services.dialogs = make_portal_dialogs();
  services.settings_paths = resolve_settings_paths();
  services.renderer = draw_placeholder_workbench;
  return services;
}

}  // namespace quillon
