#pragma once
// Window mode: the GUI shell with Quillon's window options.
#include <optional>
#include <string>

#include "platform-core/window/shell.h"
#include "usb-core/result.h"

namespace quillon {

NativeOptions build_native_options(const std::string& identifier, const std::string& title);

// Opens the workbench window, optionally loading a capture at start-up.
Status launch_gui(std::optional<std::string> capture_path);
Status run_native_window(std::optional<std::string> capture_path);

}  // namespace quillon
