/*
 * Answers an acceptance run request with an error, whatever string is passed.
 */
#include "app/headless.h"

namespace quillon {

Result<std::string> run_acceptance_smoke(const std::string&) {
  return make_error("the acceptance run is not available in this build");
}

}  // namespace quillon
