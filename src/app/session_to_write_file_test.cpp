// The session file written from what a save takes while live capture goes on
// equals, byte for byte, the file written from a deep copy taken at the ask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/testing/scratch_dir.h"
#include "backend/storage/session_writer.h"
#include "domain/session/session_model.h"
#include "domain/session/session_test_capture.h"
#include "domain/session/trace_refresh.h"

namespace quillon {
namespace {

// A copy that shares nothing with `session`: every list, payload and
// isochronous entry built anew.
CaptureSession deep_copy(const CaptureSession& session) {
  CaptureSession copy;
  copy.snapshot = session.snapshot;
  copy.snapshot.decodedEvents = ChunkedList<DecodedEvent>(session.snapshot.decodedEvents.to_vector());
  copy.title = session.title;
  copy.records = ChunkedList<PreviewedTransfer>(session.records.to_vector());
  copy.rows = ChunkedList<TransactionRow>(session.rows.to_vector());
  for (const auto& [id, bytes] : session.payloads) copy.payloads.emplace(id, PayloadBytes(bytes.begin(), bytes.end()));
  for (const auto& [id, fields] : session.usbmonIso) copy.usbmonIso.emplace(id, fields);
  return copy;
}

// Every millisecond time in the file's bytes ("2026-12-14T19:26:41.694Z")
// made the same: the manifest holds the time of saving.
void normalize_times(std::string& bytes) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddZ";
  for (std::size_t at = 0; at + kShape.size() <= bytes.size(); ++at) {
    bool matches = true;
    for (std::size_t i = 0; i < kShape.size() && matches; ++i) {
      const char c = bytes[at + i];
      matches = kShape[i] == 'd' ? c >= '0' && c <= '9' : c == kShape[i];
    }
    if (matches) bytes.replace(at, kShape.size(), "2000-01-01T00:00:00.000Z");
  }
}

std::string saved_file(const testing::ScratchDir& dir, const std::string& name, const CaptureSession& session) {
  const std::string path = dir.file(name);
  const Status saved = save_session_file(path, session);
  EXPECT_TRUE(saved) << saved.error();
  std::string bytes = testing::read_file(path);
  normalize_times(bytes);
  return bytes;
}

TEST(SessionToWriteFile, LiveBatchesAfterTheAskLeaveTheFileAsTheDeepCopyWritesIt) {
  const test_capture::Capture capture = test_capture::make_capture(21, 9000);
  const auto batches = test_capture::cut_into_batches(capture, {12000, 40, 3000, 1});
  ASSERT_GE(batches.size(), 4u);
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  TraceRefreshRunner runner({}, 0, PassSplit{.threads = 2, .chunk = 64});
  SessionModel model = initial_session_state();
  model.trace_refresh.runner = &runner;
  clear_session(model);
  model.source = SessionSource::live();
  model.snapshot.state.status = CaptureStatus::Running;
  ingest_live_batch(model, batches[0]);
  ASSERT_TRUE(session_work_settled(model));
  ASSERT_GT(model.payloads.size(), kChunkSize);
  // Isochronous fields as an imported usbmon capture keeps them.
  const std::string iso_packet = model.records[7].transfer.id;
  model.usbmon_iso[iso_packet].assign(24, 0xEE);
  add_packet_annotation(model, std::string(model.records[3].transfer.id), "asked");

  const SessionToWrite saved = session_to_write(model, "asked.qtrace");
  const CaptureSession asked = deep_copy(saved.get());

  // What changes after the ask: rows completed, payloads added and replaced,
  // isochronous fields changed, a bookmark and a title.
  for (std::size_t i = 1; i < batches.size(); ++i) ingest_live_batch(model, batches[i]);
  model.payloads.insert_or_assign(model.records[1].transfer.id, PayloadBytes{0xDE, 0xAD});
  model.usbmon_iso[iso_packet].assign(8, 0x11);
  add_packet_annotation(model, std::string(model.records[5].transfer.id), "later");
  model.title = "later";
  ASSERT_GT(model.records.size(), asked.records.size());

  const std::string written = saved_file(dir, "shared.qtrace", saved.get());
  const std::string expected = saved_file(dir, "deep.qtrace", asked);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(written == expected) << "the file differs from the one written at the ask";
  EXPECT_EQ(saved.get(), asked);
  // The comparison can tell: the session as it is now writes another file.
  EXPECT_FALSE(saved_file(dir, "now.qtrace", build_capture_session(model)) == expected);
}

}  // namespace
}  // namespace quillon
