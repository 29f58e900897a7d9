// Writes the generated usbmon capture as a session file whose packet ids take
// the given form (id_forms_session.h), for measuring with import_tool:
//   generate_id_forms_session OUTPUT.qtrace EVENTS FORM
// FORM is one of own, prefix, underscore, plus, minus, leading-zero,
// beyond-1e15, near-2e63, near-2e64, past-64-bits, random-sparse,
// falling-sparse, colliding, uuid.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backend/storage/session_writer.h"
#include "id_forms_session.h"
#include "platform-core/process/tool_usage.h"

namespace {

std::string form_names() {
  std::string names;
  for (const quillon::testing::PacketIdForm form : quillon::testing::kPacketIdForms)
    names += (names.empty() ? "" : ", ") + std::string(quillon::testing::packet_id_form_name(form));
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  using quillon::usage_error;
  const std::string description =
      "Writes the generated usbmon capture of EVENTS URB events to OUTPUT.qtrace as a session file whose\n"
      "packet ids take the form FORM, one of:\n  " + form_names() + "\n";
  const quillon::ToolUsage usage{"OUTPUT.qtrace EVENTS FORM", description};
  quillon::answer_help(argc, argv, usage);
  if (argc < 4) {
    usage_error(argv[0], usage, argc == 1 ? "missing OUTPUT.qtrace" : argc == 2 ? "missing EVENTS" : "missing FORM");
  }
  if (quillon::is_option(argv[1])) usage_error(argv[0], usage, quillon::unexpected_argument(argv[1]));
  if (argc > 4) usage_error(argv[0], usage, quillon::unexpected_argument(argv[4]));
  const auto events = quillon::whole_number(argv[2]);
  if (!events) usage_error(argv[0], usage, std::string("EVENTS is a whole number, not ") + argv[2]);
  const auto form = quillon::testing::packet_id_form_named(argv[3]);
  if (!form) usage_error(argv[0], usage, std::string("FORM is one of ") + form_names() + ", not " + argv[3]);
  const auto session = quillon::bench::id_forms_session(*events, *form);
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
