// Reads the shared third-party reference captures and checks every frame's
// time and captured length against the ground-truth table beside each file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "pcap-core/pcap/capture/capture_file.h"
#include "pcap-core/testing/tshark_table.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Needs the reference directory and skips when it is absent, but once the directory is there, a
// capture without its table fails the test. The record count is compared before the loop, so a row
// is looked up only for a record that both sides have.
TEST(SharedCaptures, EveryFrameMatchesGroundTruth) {
  auto dir = testing::shared_captures_dir();
  if (!dir) GTEST_SKIP() << "shared captures not present";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(*dir)) {
    const fs::path path = entry.path();
    const std::string ext = path.extension().string();
    // The directory also holds the .tsv tables and a .pcapng.gz file; these are passed over here
    // and do not count towards `files`.
    if (ext != ".pcap" && ext != ".pcapng") continue;
    SCOPED_TRACE(path.filename().string());
    auto table = testing::TsharkTable::load(path.string() + ".tshark.tsv");
    ASSERT_TRUE(table);
    auto records = read_capture_file(testing::read_file_bytes(path));
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->size(), table->size());
    for (std::size_t i = 0; i < records->size(); ++i) {
      const CaptureRecord& r = (*records)[i];
      char epoch[32];
      // Records carry microseconds while the table has nine fraction digits, so the text is padded
      // with zeros: 5 s and 42 us give "5.000042000".
      std::snprintf(epoch, sizeof epoch, "%u.%06u000", r.ts_sec, r.ts_usec);
      ASSERT_EQ(epoch, table->at(i, "frame.time_epoch")) << "frame " << i + 1;
      // The frame length of link type 201 leaves out its 4-byte pseudo-header.
      const std::size_t pseudo_header = r.link_type == 201 ? 4 : 0;
      ASSERT_EQ(std::to_string(r.data.size() - pseudo_header), table->at(i, "frame.cap_len")) << "frame " << i + 1;
    }
    ++files;
  }
  // Without this floor the test would also pass on a directory that holds no captures, as the loop
  // body would compare nothing.
  EXPECT_GT(files, 20);
}

TEST(SharedCaptures, LinkTypesOfMixedAndRenamedFiles) {
  auto dir = testing::shared_captures_dir();
  if (!dir) GTEST_SKIP() << "shared captures not present";
  // A pcapng file carrying a .pcap name is recognised by its content.
  auto tablet = read_capture_file(testing::read_file_bytes(*dir / "hid-tablet-3.pcap"));
  ASSERT_TRUE(tablet) << tablet.error();
  ASSERT_FALSE(tablet->empty());
  EXPECT_EQ(tablet->front().link_type, 249u);

  auto mixed = read_capture_file(testing::read_file_bytes(*dir / "multi-1.pcapng"));
  ASSERT_TRUE(mixed) << mixed.error();
  std::size_t ethernet = 0, usbpcap = 0;
  // A link type other than 1 and 249 is counted as Ethernet, so the two expected counts together
  // cover the whole file: 57 + 6850 = 6907 records.
  for (const auto& r : *mixed) (r.link_type == 1 ? ethernet : r.link_type == 249 ? usbpcap : ethernet) += 1;
  EXPECT_EQ(ethernet, 57u);
  EXPECT_EQ(usbpcap, 6850u);
}

TEST(SharedCaptures, GzipCompressedFileIsRefused) {
  auto dir = testing::shared_captures_dir();
  if (!dir) GTEST_SKIP() << "shared captures not present";
  auto gz = read_capture_file(testing::read_file_bytes(*dir / "msc-4.pcapng.gz"));
  ASSERT_FALSE(gz);
  EXPECT_EQ(gz.error(), "gzip-compressed capture: decompress it first");
}

}  // namespace
}  // namespace quillon
