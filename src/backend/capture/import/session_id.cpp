/*
 * Both kinds of session id are a prefix joined to a freshly generated random UUID.
 */
#include "backend/capture/import/session_id.h"

#include <uuid/uuid.h>

#include "domain/records/session_view.h"

namespace quillon {

namespace {

std::string random_uuid_text() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // The 36 characters of UUID text and the terminating NUL.
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

}  // namespace

std::string new_import_session_id() { return "import-" + random_uuid_text(); }

std::string new_live_session_id() { return std::string(kLiveSessionIdPrefix) + random_uuid_text(); }

}  // namespace quillon
