/*
 * Takes the bus address from the environment, where an unset and an empty variable count alike,
 * and otherwise tries the runtime directory's socket.
 */
#include "platform-core/window/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace quillon {

std::string session_bus_address() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') return env;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    // Only an existing socket counts; a plain file of that name gives an empty result.
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
  }
  return {};
}

}  // namespace quillon
