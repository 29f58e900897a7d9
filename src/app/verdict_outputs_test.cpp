// One verdict in every output: a Windows capture of a mass-storage device
// whose STALLs end commands that pass or fail, each followed by the stack's
// pipe reset, and a vendor request the host gives up on after five seconds,
// opened and written as the window writes it (every export, the brief and
// the session file), then the session file opened and written again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session_export.h"
#include "app/testing/scratch_dir.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "pdf-core/report/pdf_test_support.h"
#include "usb-core/testing/link_header_builder.h"

namespace quillon {
namespace {

using testing::Bytes;
using testing::PcapBuilder;
using testing::UsbmonHeader;
using testing::UsbpcapHeader;

constexpr std::int32_t kStall = static_cast<std::int32_t>(0xC0000004u);
constexpr std::int32_t kCanceled = static_cast<std::int32_t>(0xC0010000u);

struct StorageCapture {
  PcapBuilder pcap{249};
  std::uint32_t seconds = 1767225600;
  std::uint32_t usec = 0;
  std::uint64_t irp = 0xffff800012340000ull;

  void put(const UsbpcapHeader& h, const Bytes& data = {}) {
    usec += 500;
    pcap.record(seconds + usec / 1'000'000, usec % 1'000'000, h.record(data));
  }
  UsbpcapHeader header(std::uint8_t endpoint, std::uint8_t type) {
    UsbpcapHeader h;
    h.irp_id = ++irp;
    h.device = 4;
    h.endpoint = endpoint;
    h.transfer_type = type;
    return h;
  }
  void bulk_out(const Bytes& data, std::int32_t status = 0) {
    UsbpcapHeader h = header(0x02, 3);
    put(h, data);
    h.info = 1;
    h.status = status;
    h.data_length = 0;
    put(h);
  }
  void bulk_in(const Bytes& data, std::int32_t status = 0, std::uint32_t wait_us = 0) {
    UsbpcapHeader h = header(0x81, 3);
    h.data_length = 512;
    put(h);
    usec += wait_us;
    h.info = 1;
    h.status = status;
    h.data_length.reset();
    put(h, data);
  }
  // The stack's own reset of a halted pipe.
  void reset_pipe(std::uint8_t endpoint) {
    UsbpcapHeader h = header(endpoint, 0xFE);
    h.function = 0x001E;
    put(h);
    h.info = 1;
    put(h);
  }
  void command(std::uint8_t tag) {
    Bytes b{'U', 'S', 'B', 'C', tag, 0, 0, 0, 0x24, 0, 0, 0, 0x80, 0, 6, 0x12};
    b.resize(31);
    bulk_out(b);
  }
  void status(std::uint8_t tag, std::uint8_t result) {
    bulk_in({'U', 'S', 'B', 'S', tag, 0, 0, 0, 0, 0, 0, 0, result});
  }
  void vendor_request_cancelled_after(std::uint32_t wait_us) {
    UsbpcapHeader h = header(0x80, 2);
    h.header_length = 28;
    h.function = 0x0017;
    put(h, {0xC0, 0xA0, 0x00, 0xE6, 0, 0, 1, 0});
    usec += wait_us;
    h.info = 1;
    h.stage = 3;
    h.status = kCanceled;
    put(h);
  }
};

Bytes capture_bytes() {
  StorageCapture c;
  // A short INQUIRY whose data phase the device ends with a STALL; it passes.
  c.command(1);
  c.bulk_in({0, 0x80, 2, 2, 0x1F});
  c.bulk_in({}, kStall);
  c.reset_pipe(0x81);
  c.status(1, 0);
  // A write the device refuses in its data phase; it fails.
  c.command(2);
  c.bulk_out(Bytes(64, 0xAA), kStall);
  c.reset_pipe(0x02);
  c.status(2, 1);
  // A read it refuses; it fails.
  c.command(3);
  c.bulk_in({}, kStall);
  c.reset_pipe(0x81);
  c.status(3, 1);
  // A vendor request the host gives up on after five seconds, and a read
  // cancelled when the driver closes: routine.
  c.vendor_request_cancelled_after(5'000'000);
  c.bulk_in({}, kCanceled, 9'000'000);
  return c.pcap.bytes();
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// What each output says of the errors.
void expect_the_same_errors(const testing::ScratchDir& dir, const std::string& from) {
  SCOPED_TRACE(from);
  const std::string json = testing::read_file(dir.file(from + ".json"));
  EXPECT_EQ(count_of(json, "\"errorCount\": 3"), 1u);
  EXPECT_EQ(count_of(json, "\"isError\": true"), 3u);
  EXPECT_EQ(count_of(json, "\"ruleId\": \"usb.transfer.failed-completion\""), 3u);
  EXPECT_EQ(count_of(json, "\"statusName\": \"TIMEOUT\""), 1u);
  EXPECT_EQ(count_of(json, "\"title\": \"Control request timed out on 0x80 IN\""), 1u);

  const std::string brief = testing::read_file(dir.file(from + ".md"));
  EXPECT_EQ(count_of(brief, "| **Errors**: 3 |"), 1u) << brief;
  EXPECT_EQ(count_of(brief, "**[Error] Control request timed out after 5.0 s (1 occurrence)**"), 1u) << brief;
  EXPECT_EQ(count_of(brief, "**[Warning] Bulk endpoints 0x02 OUT, 0x81 IN STALL (2 hits, recovered via pipe reset)**"),
            1u)
      << brief;
  EXPECT_EQ(count_of(brief, "**[Info] Expected bulk STALL (1 occurrence)**"), 1u) << brief;

  const std::string text = testing::read_file(dir.file(from + ".txt"));
  EXPECT_EQ(count_of(text, "TIMEOUT after 5.0 s"), 1u) << text;
  EXPECT_EQ(count_of(text, "TIMEOUT: Timed out"), 1u) << text;

  EXPECT_EQ(count_of(testing::read_file(dir.file(from + ".csv")), "TIMEOUT after 5.0 s"), 1u);
  EXPECT_EQ(count_of(testing::read_file(dir.file(from + ".html")), "<tr class=\"err\">"), 3u);
}

TEST(VerdictOutputs, EveryOutputAndTheSessionFileSayTheSameErrors) {
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string capture = dir.file("storage.pcap");
  const Bytes bytes = capture_bytes();
  testing::write_file(capture, std::string(bytes.begin(), bytes.end()));
  for (const char* kind : {"json", "md", "txt", "csv", "html", "qtrace"}) {
    const Status written =
        open_and_export_capture(capture, *export_kind_from_name(kind), dir.file(std::string("import.") + kind));
    ASSERT_TRUE(written) << kind << ": " << written.error();
  }
  expect_the_same_errors(dir, "import");
  for (const char* kind : {"json", "md", "txt", "csv", "html"}) {
    const Status written = open_and_export_capture(dir.file("import.qtrace"), *export_kind_from_name(kind),
                                                   dir.file(std::string("reopened.") + kind));
    ASSERT_TRUE(written) << kind << ": " << written.error();
  }
  expect_the_same_errors(dir, "reopened");
}

// The kernel hands one URB address out again and again: a driver's vendor
// request that the host gives up on after five seconds, three times on the
// same URB, with an answered request after each. The three findings read
// alike; every output that lists them names each one's row.
TEST(VerdictOutputs, FindingsOfAReusedUrbNameTheirRows) {
  PcapBuilder pcap(220);
  std::int64_t us = 0;
  const auto put = [&](UsbmonHeader h, const Bytes& data = {}) {
    h.ts_sec = 1767225600 + us / 1'000'000;
    h.ts_usec = static_cast<std::int32_t>(us % 1'000'000);
    pcap.record(static_cast<std::uint32_t>(h.ts_sec), static_cast<std::uint32_t>(h.ts_usec), h.record(data));
    us += 1000;
  };
  const auto vendor_request = [&](std::uint64_t urb, std::int32_t status, std::int64_t wait_us) {
    UsbmonHeader h;
    h.urb_id = urb;
    h.transfer_type = 2;
    h.endpoint = 0x80;
    h.setup_flag = 0;
    h.setup = {0xC0, 0x05, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};
    h.length = 2;
    put(h);
    us += wait_us;
    h.event = 'C';
    h.setup_flag = '-';
    h.setup = {};
    h.status = status;
    h.length = status == 0 ? 2 : 0;
    put(h, status == 0 ? Bytes{0x01, 0x60} : Bytes{});
  };
  for (int i = 0; i < 3; ++i) {
    vendor_request(0xffff8880c0de0000ull, -2, 5'000'000);
    vendor_request(0xffff8880c0de0100ull, 0, 200);
  }
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string capture = dir.file("reused-urb.pcap");
  const Bytes bytes = pcap.bytes();
  testing::write_file(capture, std::string(bytes.begin(), bytes.end()));
  for (const char* kind : {"md", "txt", "pdf"}) {
    const Status written = open_and_export_capture(capture, *export_kind_from_name(kind), dir.file(std::string("out.") + kind));
    ASSERT_TRUE(written) << kind << ": " << written.error();
  }

  const std::string brief = testing::read_file(dir.file("out.md"));
  const std::string evidence =
      ": Control request timed out after 5.0 s: the host cancelled URB ffff8880c0de0000 with status -2";
  for (const char* row : {"1", "3", "5"}) {
    EXPECT_EQ(count_of(brief, std::string("**[Error] Control request timed out on 0x80 IN** (Tx #") + row + ")" +
                                  evidence),
              1u)
        << brief;
  }
  EXPECT_EQ(count_of(testing::read_file(dir.file("out.txt")), "\nTop error: Control request timed out on 0x80 IN (Tx #1)\n"),
            1u);

  if (!testing::tool_available("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const auto text = testing::run_command("pdftotext -layout -enc UTF-8 '" + dir.file("out.pdf") + "' -");
  ASSERT_EQ(text.status, 0);
  for (const char* row : {"Tx #1 ", "Tx #3 ", "Tx #5 "}) EXPECT_EQ(count_of(text.output, row), 1u) << row << text.output;
}

}  // namespace
}  // namespace quillon
