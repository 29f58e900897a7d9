// Writes the generated usbmon capture as a session file whose packet ids take
// the given form (id_forms_session.h), for measuring with import_tool:
//   generate_id_forms_session OUTPUT.qtrace EVENTS FORM
// FORM is one of own, prefix, underscore, plus, minus, leading-zero,
// beyond-1e15, near-2e63, near-2e64, past-64-bits, random-sparse,
// falling-sparse.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backend/storage/session_writer.h"
#include "id_forms_session.h"

int main(int argc, char** argv) {
  const auto form = argc == 4 ? quillon::testing::packet_id_form_named(argv[3]) : std::nullopt;
  if (!form) {
    std::fprintf(stderr, "usage: %s OUTPUT.qtrace EVENTS FORM\n", argv[0]);
    return 2;
  }
  const auto session = quillon::bench::id_forms_session(std::strtoull(argv[2], nullptr, 10), *form);
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().c_str());
    return 1;
  }
  if (const quillon::Status saved = quillon::save_session_file(argv[1], *session); !saved) {
    std::fprintf(stderr, "%s: %s\n", argv[1], saved.error().c_str());
    return 1;
  }
  std::printf("%s: %zu records, ids %s\n", argv[1], session->records.size(), argv[3]);
  return 0;
}
