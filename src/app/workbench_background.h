#pragma once
// The workbench's background work as the application object sees it: the
// worker thread and the live capture (backend_events.h) connected to the
// WorkbenchApp's model, UI state, request ids, settings and window. GUI
// thread only.
#include "app/app_services.h"
#include "app/backend_events.h"

namespace quillon {

// Starts the real worker and live capture; their repaints go to the
// window's repaint signal.
BackgroundStarter make_background_starter();
// The same over other backends or another usbmon (tests).
BackgroundStarter make_background_starter(Background::Options options);

}  // namespace quillon
