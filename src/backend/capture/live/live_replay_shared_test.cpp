// The shared third-party usbmon captures replayed through the live path, in
// batches as the capture thread hands them over: the live session ends row
// for row as the import of the same file, devices and classes included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/capture/import/capture_import.h"
#include "backend/capture/import/file_content.h"
#include "backend/capture/live/live_capture_sink.h"
#include "backend/capture/live/usbmon_test_support.h"
#include "domain/session/session_model.h"
#include "pcap-core/pcap/capture/capture_file.h"
#include "pcap-core/testing/tshark_table.h"

namespace quillon {
namespace {

constexpr std::uint32_t kLinkUsbmon = 220;
constexpr std::uint32_t kLinkUsbmonLegacy = 189;

// One line per row, so that a mismatch prints readably. A row without a status is written as 1,
// which keeps it apart from one completed with 0.
std::vector<std::string> row_text(ChunkedSpan<TransactionRow> rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const TransactionRow& r : rows) {
    out.push_back(std::to_string(r.seq) + " " + r.deviceKey.str() + " " + r.endpointLabel.str() + " " + r.badge.str() +
                  " " + r.summary.str() + " " + std::to_string(r.status.value_or(1)) + (r.isError ? " error" : ""));
  }
  return out;
}

// The parameter is the number of pending transfers at which a batch is cut.
class LiveReplayShared : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LiveReplayShared, LiveSessionEqualsTheImport) {
  const auto dir = testing::shared_captures_dir();
  // Skipping leaves the test here, so `dir` can be dereferenced below.
  if (!dir) GTEST_SKIP() << "shared captures not present";
  for (const char* name : {"enum-1.pcapng", "hid-keyboard-1.pcap", "hid-keyboard-5.pcap", "hid-keyboard-6.pcapng",
                           "cdc-acm-1.pcapng", "audio-1.pcapng", "hid-mouse-2.pcapng", "msc-1.pcapng",
                           "msc-2.pcapng", "vendor-1.pcapng"}) {
    SCOPED_TRACE(name);
    const auto imported = import_capture_file(*dir / name);
    ASSERT_TRUE(imported) << imported.error();
    const auto content = open_file_content(*dir / name);
    ASSERT_TRUE(content) << content.error();

    test_support::RecordingEventSink out;
    // The device list is empty, so nothing from the machine running the test gets into the
    // session.
    LiveCaptureSink sink = new_live_capture_sink({}, {}, std::make_shared<std::atomic<bool>>(false));
    std::uint64_t index = 0;
    const Status walked = walk_capture_file(content->bytes(), [&](const CaptureRecordView& record) {
      // Records of other link types are passed over before the index advances, so they leave no
      // gap in the numbering.
      if (record.link_type != kLinkUsbmon && record.link_type != kLinkUsbmonLegacy) return;
      std::optional<ConvertedRecord> converted = convert_capture_record(record, index++);
      if (!converted) return;
      ingest_live_transfer(sink, std::move(converted->transfer), std::move(converted->payload));
      // Flushing empties the pending list, so the count starts over: with a limit of 7, sixteen
      // transfers leave as 7, 7 and, after the walk, 2.
      if (sink.pendingTransfers.size() >= GetParam()) flush_live_batch(sink, out);
    });
    ASSERT_TRUE(walked) << walked.error();
    // Sends the last, partly filled batch.
    flush_live_batch(sink, out);

    SessionModel live = initial_session_state();
    clear_session(live);
    live.source = SessionSource::live();
    for (LiveCaptureBatch& batch : out.batches) ingest_live_batch(live, std::move(batch));
    // Taken only once every batch is in, because a later batch can complete or relabel rows that
    // came before it.
    const std::vector<std::string> live_rows = row_text(live.rows);
    const std::vector<std::string> imported_rows = row_text(imported->rows);
    // The loop below indexes both lists by the same number, so unequal lengths must end the test
    // here.
    ASSERT_EQ(live_rows.size(), imported_rows.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < live_rows.size(); ++i) {
      if (live_rows[i] == imported_rows[i]) continue;
      // Prints the first five differences but counts them all: with 40 rows off, five are shown
      // and the check below reports 40.
      if (++differing <= 5) ADD_FAILURE() << "live     " << live_rows[i] << "\nimported " << imported_rows[i];
    }
    EXPECT_EQ(differing, 0u);
    // No device at address 0 where the import claimed its traffic.
    for (const UsbDeviceSummary& device : live.device_entries) {
      // Checked in one direction: each device the live session lists must be in the import. An
      // imported device absent from the live list is not reported here.
      const bool imported_too = std::any_of(imported->snapshot.devices.begin(), imported->snapshot.devices.end(),
                                            [&](const UsbDeviceSummary& d) { return d.key == device.key; });
      EXPECT_TRUE(imported_too) << device.key;
    }
  }
}

// Batches as the capture thread cuts them on a busy bus, and much smaller.
INSTANTIATE_TEST_SUITE_P(Batches, LiveReplayShared, ::testing::Values(128, 7));

}  // namespace
}  // namespace quillon
