#include "domain/frame_numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/detail/packet_detail.h"

namespace quillon {
namespace {

Diagnostic naming(std::vector<std::string> ids) {
  std::vector<EvidenceRef> related;
  for (std::string& id : ids) related.push_back(EvidenceRef{"packet", std::move(id)});
  return new_diagnostic(DiagnosticSeverity::Error, "failed", "evidence", "cause", "action", std::move(related));
}

// Where each finding points: the row of the first packet it names that a row
// holds, else the frame of one only the records hold, taken in the order the
// finding names them; nothing for packets the session does not hold. A
// session file may hold an id of another form, out of the ids' numeric order:
// its frames are then the records' places, even for a file, so that no id
// reaches the reader and no two records share a frame.
TEST(FrameNumbers, DiagnosticsPointAtTheFirstPacketTheSessionHolds) {
  const std::vector<std::string> other_form = {"packet-0", "packet-2", "packet-5", "note-x", "packet-9"};
  const std::vector<std::string> own_ids = {"packet-0", "packet-2", "packet-5", "packet-7", "packet-9"};
  std::vector<TransactionRow> rows(2);
  rows[0].seq = 1;
  rows[0].primaryPacketId = "packet-2";
  rows[1].seq = 2;
  rows[1].primaryPacketId = "packet-9";

  std::vector<std::string> many_missing;
  for (int k = 100; k < 1100; ++k) many_missing.push_back("packet-" + std::to_string(k));
  std::vector<std::string> missing_then_held = many_missing;
  missing_then_held.insert(missing_then_held.end(), {"packet-9", "packet-0"});
  const std::vector<Diagnostic> diagnostics = {
      naming({"packet-2"}),
      naming({"packet-77", "packet-78", "packet-5"}),
      naming({"note-x"}),
      naming(many_missing),
      naming(missing_then_held),
      naming({"packet-1", "note-x", "packet-5"}),
      naming({}),
  };
  struct Case {
    const char* what;
    TextMap metadata;
    const std::vector<std::string>& ids;
    std::vector<std::string> places;
  };
  const Case cases[] = {
      {"a live session: frames by place among the records",
       {},
       other_form,
       {"Tx #1", "frame 3", "frame 4", "", "Tx #2", "frame 4", ""}},
      {"an imported file whose ids take another form: frames by place too",
       {{"sourcePath", "capture.pcapng"}},
       other_form,
       {"Tx #1", "frame 3", "frame 4", "", "Tx #2", "frame 4", ""}},
      {"an imported file that numbered its ids itself: frames by the number in the id",
       {{"sourcePath", "capture.pcapng"}},
       own_ids,
       {"Tx #1", "frame 6", "", "", "Tx #2", "frame 6", ""}},
  };
  const PacketRowLookup row_of = [&](std::string_view id) { return find_row_of_packet(rows, id); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PreviewedTransfer> records(c.ids.size());
    for (std::size_t i = 0; i < records.size(); ++i) records[i].transfer.id = c.ids[i];
    EXPECT_EQ(diagnostic_places(diagnostics, c.metadata, rows, records), c.places);
    EXPECT_EQ(diagnostic_places(diagnostics, c.metadata, rows, records, row_of), c.places);
  }
}

}  // namespace
}  // namespace quillon
