#pragma once
#include <string>

namespace quillon {

// "import-" followed by a random version-4 UUID in lower-case hyphenated form.
std::string new_import_session_id();

// kLiveSessionIdPrefix followed by a random version-4 UUID, for a live
// capture run.
std::string new_live_session_id();

}  // namespace quillon
