#pragma once
// The services the program runs with: the background worker and live
// capture, the desktop portal's file dialogs, the settings file and the
// workbench's drawing.
#include "app/workbench_app.h"

namespace quillon {

AppServices make_program_services();

}  // namespace quillon
