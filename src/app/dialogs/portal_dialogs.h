#pragma once
// The application object's native file dialogs on the desktop's file chooser:
// the one pending dialog, started with the session's folder and title and
// polled once per frame. GUI thread only.
#include <memory>
#include <string>

#include "app/app_services.h"

namespace quillon {

// `bus_address` empty: the user's session bus (tests pass a private one).
std::unique_ptr<NativeDialogs> make_portal_dialogs(std::string bus_address = {});

}  // namespace quillon
