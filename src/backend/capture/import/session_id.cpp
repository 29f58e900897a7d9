#include "backend/capture/import/session_id.h"

#include <uuid/uuid.h>

namespace quillon {

std::string new_import_session_id() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  return std::string("import-") + text;
}

}  // namespace quillon
