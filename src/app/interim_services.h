#pragma once
// The services the program runs with: the background worker and live
// capture, and (until the native dialogs are connected, marked where they
// are replaced) the file dialogs.
#include "app/workbench_app.h"

namespace quillon {

AppServices make_program_services();

}  // namespace quillon
