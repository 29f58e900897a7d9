/*
 * Checks the fixture session at three levels: in memory, after a round trip through a session
 * file, and through the command line. Expected values are mostly spelled out as literals, so a
 * change to the builder's constants shows up as a failure. Files go into a scratch directory held
 * by the test class, and the round trip compares whole sessions instead of single fields. The last
 * test makes the save fail and follows the storage error's text up to the command's status.
 */
#include "app/native_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/cli.h"
#include "app/testing/scratch_dir.h"
#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The exact line, including key order and the absence of spaces, so a change in the JSON format
// breaks the tests that use it. The newline is not part of it; the command line adds that.
constexpr const char* kSummaryLine =
    "{\"schema\":\"quillon.native-acceptance-fixture.v1\",\"sessionId\":\"quillon-native-acceptance\","
    "\"packetCount\":1,\"payloadAscii\":\"MORVANE-QUILLON-NATIVE-QA\"}";

using testing::CapturedOutput;

class NativeFixtureTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a usable directory.
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  std::string path(const std::string& name) const { return scratch_.file(name); }

  testing::ScratchDir scratch_;
};

TEST_F(NativeFixtureTest, SessionHoldsTheFixedTransfer) {
  const CaptureSession s = build_native_acceptance_session();
  EXPECT_EQ(s.title, "Deterministic Native Acceptance Fixture");
  EXPECT_EQ(s.snapshot.sessionId, "quillon-native-acceptance");
  EXPECT_EQ(s.snapshot.state.status, CaptureStatus::Finished);
  EXPECT_EQ(s.snapshot.state.startedAt, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(s.snapshot.state.endedAt, std::optional<std::string>("2026-01-01T00:00:00.001Z"));
  EXPECT_EQ(s.snapshot.metadata, (TextMap{{"title", "Deterministic Native Acceptance Fixture"}}));
  // The builder leaves the request, adapter and filters untouched, so they must still have their
  // empty defaults.
  EXPECT_FALSE(s.snapshot.request.has_value());
  EXPECT_FALSE(s.snapshot.adapter.has_value());
  EXPECT_EQ(s.snapshot.filters, PacketFilter{});

  ASSERT_EQ(s.snapshot.devices.size(), 1u);
  const UsbDeviceSummary& d = s.snapshot.devices[0];
  EXPECT_EQ(d.key, "acceptance:1:7");
  EXPECT_EQ(d.platform, HostPlatform::Windows);
  EXPECT_EQ(d.pid, std::optional<std::string>("B501"));
  ASSERT_EQ(d.interfaces.size(), 1u);
  EXPECT_EQ(d.interfaces[0].classCode, std::optional<std::uint8_t>(255));
  EXPECT_EQ(d.interfaces[0].driver, std::optional<std::string>("acceptance-fixture"));

  // The payload is the text's 25 bytes, with no terminator, kept under the
  // packet id; the record points at it through its data reference.
  ASSERT_EQ(s.records.size(), 1u);
  const PreviewedTransfer& r = s.records[0];
  const PayloadBytes expected{'M', 'O', 'R', 'V', 'A', 'N', 'E', '-', 'Q', 'U', 'I', 'L', 'L',
                              'O', 'N', '-', 'N', 'A', 'T', 'I', 'V', 'E', '-', 'Q', 'A'};
  ASSERT_EQ(s.payloads.size(), 1u);
  EXPECT_EQ(s.payloads.at("packet-0"), expected);
  EXPECT_EQ(r.transfer.id, "packet-0");
  EXPECT_EQ(r.transfer.dataRef, std::optional<std::string>("payload-0"));
  EXPECT_EQ(r.transfer.requestedLength, 25u);
  EXPECT_EQ(r.transfer.actualLength, 25u);
  EXPECT_EQ(r.transfer.capturedLength, 25u);
  EXPECT_EQ(r.transfer.endpoint, 0x81);
  EXPECT_EQ(r.transfer.status, std::optional<std::int32_t>(0));
  EXPECT_FALSE(r.transfer.setup.has_value());
  EXPECT_EQ(r.payloadPreview.ascii(), "MORVANE-QUILLON-NATIVE-QA");
  // Eight characters cover three bytes with a space between them: M, O, R are 4d, 4f, 52.
  EXPECT_EQ(r.payloadPreview.hex().substr(0, 8), "4d 4f 52");
  EXPECT_EQ(r.payloadPreviewLength, 25u);
  EXPECT_FALSE(r.payloadTruncated);

  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0].primaryPacketId, "packet-0");
  EXPECT_EQ(s.snapshot.statistics.totalPackets, 1u);
  // With a single record, the total is that record's 25 bytes.
  EXPECT_EQ(s.snapshot.statistics.totalBytes, 25u);
  EXPECT_EQ(s.snapshot.statistics.errorCount, 0u);

  // Nothing taken from the clock or a random source.
  EXPECT_EQ(build_native_acceptance_session(), s);
}

TEST_F(NativeFixtureTest, WritesIntoMissingDirectoriesAndReopens) {
  const std::string target = path("new/deeper/fixture.qtrace");
  // Neither new nor new/deeper exists yet, so the save has to create both.
  auto summary = write_native_acceptance_fixture(target);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(write_fixture_summary_json(*summary), kSummaryLine);

  auto loaded = load_session_file(target);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->title, "Deterministic Native Acceptance Fixture");
  ASSERT_EQ(loaded->snapshot.devices.size(), 1u);
  ASSERT_EQ(loaded->records.size(), 1u);
  EXPECT_EQ(loaded->payloads.at("packet-0").size(), 25u);
  // Everything the fixture holds survives the file.
  EXPECT_EQ(*loaded, build_native_acceptance_session());

  // A second write over the first gives the same session and summary.
  auto again = write_native_acceptance_fixture(target);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *summary);
  auto reloaded = load_session_file(target);
  ASSERT_TRUE(reloaded.ok()) << reloaded.error();
  EXPECT_EQ(*reloaded, *loaded);
}

TEST_F(NativeFixtureTest, CommandLinePrintsTheSummaryLine) {
  // The second run meets the file left by the first, and must overwrite it and print the same
  // line. The extra last argument must not cause an error.
  for (int run = 0; run < 2; ++run) {
    CapturedOutput out;
    Status st = run_main_with({"quillon", "--write-native-acceptance-fixture", path("x.qtrace"), "ignored"}, out);
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(out.text, std::string(kSummaryLine) + "\n");
  }
  EXPECT_FALSE(fs::exists(path("ignored")));
}

TEST_F(NativeFixtureTest, DirectoryTargetFailsWithTheStorageError) {
  fs::create_directory(path("taken"));
  // The expected text comes from a direct save to the same path, so the test does not depend on
  // the wording of the system's error.
  const Status storage = save_session_file(path("taken"), build_native_acceptance_session());
  ASSERT_FALSE(storage.ok());

  auto summary = write_native_acceptance_fixture(path("taken"));
  ASSERT_FALSE(summary.ok());
  // The fixture writer passes the storage text on unchanged; the prefix checked further down
  // appears only in the command line's status.
  EXPECT_EQ(summary.error(), storage.error());

  CapturedOutput out;
  Status st = run_main_with({"quillon", "--write-native-acceptance-fixture", path("taken")}, out);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Fixture write failed: " + storage.error());
  // A failed write must not print a summary.
  EXPECT_TRUE(out.text.empty());
  EXPECT_TRUE(fs::is_directory(path("taken")));
  EXPECT_TRUE(fs::is_empty(path("taken")));
  // Only the directory itself: no temporary file left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quillon
