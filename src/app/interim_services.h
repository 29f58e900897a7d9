#pragma once
// The services the program runs with until the worker and the native
// dialogs are connected. Each is marked where it is replaced.
#include "app/workbench_app.h"

namespace quillon {

AppServices make_program_services();

}  // namespace quillon
