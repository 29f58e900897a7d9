#include "domain/view/row_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "domain/filter/quick_filter.h"
#include "domain/session/session_index.h"
#include "domain/session/session_test_capture.h"
#include "domain/testing/packet_id_forms.h"
#include "domain/testing/urb_script.h"
#include "domain/transaction/pairing.h"

namespace quillon {
namespace {

// Ids added in any order, below and above the ones before, and ids of
// another form: each is held, and nothing else is.
TEST(PacketMarks, HoldExactlyTheIdsAdded) {
  PacketMarks marks;
  EXPECT_FALSE(marks.holds(CompactId("packet-1")));
  const std::vector<std::string> added{"packet-1000", "packet-5", "packet-70000", "urb-7", "packet-007"};
  for (const std::string& id : added) marks.add(CompactId(id));
  for (const std::string& id : added) EXPECT_TRUE(marks.holds(CompactId(id))) << id;
  for (const char* id : {"packet-4", "packet-6", "packet-999", "packet-1001", "packet-69999", "packet-0",
                         "packet-7", "urb-8", "packet-9999999999"}) {
    EXPECT_FALSE(marks.holds(CompactId(id))) << id;
  }
}

// The marks of HID Reports hold the packets of its rows and no others,
// whatever form the session's packet ids take, filled by several threads or
// by one, and marked by record position where the session's index finds
// the records of ids that do not ascend.
TEST(PacketMarks, HidReportsMarkTheirRowsPacketsWhateverTheIds) {
  for (const testing::PacketIdForm form : testing::kPacketIdForms) {
    SCOPED_TRACE(testing::packet_id_form_name(form));
    CaptureSession session = test_capture::whole_session(test_capture::make_capture(3, 300));
    testing::rename_packet_ids(session, form);
    std::unordered_set<std::string> expected;
    PacketMarks one_by_one;
    for (const TransactionRow& row : session.rows) {
      if (!in_hid_reports(row)) continue;
      one_by_one.add_row(row);
      expected.insert(row.primaryPacketId.str());
      if (row.submitPacketId) expected.insert(row.submitPacketId->str());
      if (row.completePacketId) expected.insert(row.completePacketId->str());
    }
    ASSERT_FALSE(expected.empty());
    for (const unsigned threads : {1u, 4u}) {
      const PacketMarks marks = mark_hid_report_packets(session.rows, session.records, PassSplit{.threads = threads, .chunk = 16});
      for (const PreviewedTransfer& record : session.records) {
        const bool hid = expected.contains(record.transfer.id.str());
        EXPECT_EQ(marks.holds(record.transfer.id), hid) << record.transfer.id;
        EXPECT_EQ(one_by_one.holds(record.transfer.id), hid) << record.transfer.id;
      }
      EXPECT_FALSE(marks.holds(CompactId("packet-unknown")));
    }
    const SessionIndex index = SessionIndex::build({session.records, session.rows, session.snapshot.decodedEvents,
                                                    session.snapshot.descriptors, session.snapshot.diagnostics});
    const ChunkedSpan<PreviewedTransfer> records(session.records);
    const RecordsOfPackets records_of = [&](std::span<const CompactId* const> ids, std::vector<std::size_t>& out) {
      index.append_record_positions(records, ids, out);
    };
    for (const unsigned threads : {1u, 4u}) {
      const PacketMarks marks =
          mark_hid_report_packets(session.rows, session.records, PassSplit{.threads = threads, .chunk = 16}, records_of);
      for (std::size_t p = 0; p < session.records.size(); ++p) {
        const CompactId& id = session.records[p].transfer.id;
        EXPECT_EQ(marks.holds(p, id), expected.contains(id.str())) << id;
      }
    }
  }
}

// The records of a row are found whether their ids run one a record, skip
// numbers, or follow no numbering at all.
TEST(RowRecords, FoundByTheRowsPacketIds) {
  using T = UsbTransferType;
  for (const char* numbering : {"one a record", "with gaps", "none"}) {
    testing::UrbScript s;
    s.submit("a", 0, T::Interrupt, 0x81);
    s.submit("b", 10, T::Bulk, 0x02);
    s.complete("b", 20, T::Bulk, 0x02, 0);
    s.complete("a", 30, T::Interrupt, 0x81, 0);
    s.complete("c", 40, T::Interrupt, 0x81, 0);
    for (std::size_t i = 0; i < s.events.size(); ++i) {
      if (std::string(numbering) == "with gaps") s.events[i].transfer.id = "packet-" + std::to_string(3 * i + 2);
      if (std::string(numbering) == "none") s.events[i].transfer.id = "event-" + std::string(1, char('e' - i));
    }
    std::vector<TransactionRow> rows;
    PairingState state;
    pair_urb_events(state, s.events, {}, rows);
    ASSERT_EQ(rows.size(), 3u) << numbering;
    const std::vector<std::vector<std::size_t>> expected{{0, 3}, {1, 2}, {4}};
    std::size_t from = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::vector<std::size_t> found;
      from = append_row_records(s.events, rows[r], from, found);
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, expected[r]) << numbering << " row " << r;
    }
  }
}

}  // namespace
}  // namespace quillon
