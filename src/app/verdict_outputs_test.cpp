// One verdict in every output: a Windows capture of a mass-storage device
// whose STALLs end commands that pass or fail, each followed by the stack's
// pipe reset, and a vendor request the host gives up on after five seconds,
// opened and written as the window writes it (every export, the brief and
// the session file), then the session file opened and written again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/notices.h"
#include "app/reducer.h"
#include "app/session_export.h"
#include "app/testing/fake_services.h"
#include "app/testing/scratch_dir.h"
#include "backend/capture/import/capture_import.h"
#include "backend/export/pcapng_export.h"
#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "domain/scope/scope_buckets.h"
#include "domain/session/session_model.h"
#include "domain/session/session_test_capture.h"
#include "domain/verdict/session_verdicts.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "pcap-core/testing/tshark_table.h"
#include "pdf-core/report/pdf_test_support.h"
#include "usb-core/stats/failed_transfer.h"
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

// The captures beside the checkout and the held-out ones, every file of a
// kind the window opens; none when they are not there.
std::vector<std::filesystem::path> shared_capture_files() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  const std::optional<fs::path> shared = testing::shared_captures_dir();
  if (!shared) return files;
  std::vector<fs::path> dirs{*shared};
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(shared->parent_path() / "heldout", ec)) {
    if (entry.is_directory() && entry.path().filename().string().starts_with("captures")) dirs.push_back(entry.path());
  }
  for (const fs::path& dir : dirs) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".pcap" || ext == ".pcapng" || ext == ".gz")) {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A file of the held-out corpus beside the shared captures, by its path
// below it; nothing when it is not there.
std::optional<std::filesystem::path> heldout_file(std::string_view relative) {
  const std::optional<std::filesystem::path> shared = testing::shared_captures_dir();
  if (!shared) return std::nullopt;
  const std::filesystem::path file = shared->parent_path() / "heldout" / relative;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

// The number after `label` in `text`, if any.
std::optional<std::uint64_t> number_after(std::string_view text, std::string_view label) {
  const std::size_t at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t pos = at + label.size();
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
  std::uint64_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) value = value * 10 + (text[pos] - '0');
  return value;
}

// The seq of every row the JSON export marks an error, and how many rows it has.
struct ExportedRows {
  std::set<std::uint64_t> errors;
  std::size_t rows = 0;
};
ExportedRows exported_rows(const std::string& json) {
  ExportedRows out;
  std::size_t at = json.find("\"transactions\": [");
  while (at != std::string::npos) {
    at = json.find("\"seq\": ", at);
    if (at == std::string::npos) break;
    const std::optional<std::uint64_t> seq = number_after(std::string_view(json).substr(at), "\"seq\": ");
    const std::size_t flag = json.find("\"isError\": ", at);
    if (!seq || flag == std::string::npos) break;
    ++out.rows;
    if (json.compare(flag + 11, 4, "true") == 0) out.errors.insert(*seq);
    at = flag;
  }
  return out;
}

// Each "[Error]" note of the brief's status notes, with its indented lines.
std::vector<std::string> error_notes(const std::string& brief) {
  std::vector<std::string> notes;
  std::size_t start = 0;
  bool in_note = false;
  while (start < brief.size()) {
    std::size_t end = brief.find('\n', start);
    if (end == std::string::npos) end = brief.size();
    const std::string_view line(brief.data() + start, end - start);
    if (line.starts_with("- **[Error] ")) {
      notes.emplace_back(line);
      in_note = true;
    } else if (in_note && line.starts_with("  - ")) {
      notes.back() += '\n';
      notes.back() += line;
    } else {
      in_note = false;
    }
    start = end + 1;
  }
  return notes;
}

// The rows a note cites ("Tx #12").
std::vector<std::uint64_t> cited_rows(std::string_view note) {
  std::vector<std::uint64_t> rows;
  for (std::size_t at = note.find("Tx #"); at != std::string_view::npos; at = note.find("Tx #", at + 1)) {
    if (const std::optional<std::uint64_t> seq = number_after(note.substr(at), "Tx #")) rows.push_back(*seq);
  }
  return rows;
}

// Opens each of `files` as the window does and hands the USB captures to
// `check`, one at a time; how many it opened.
template <class Check>
std::size_t for_each_opened_capture(const std::vector<std::filesystem::path>& files, const Check& check) {
  std::size_t opened = 0;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    Result<CaptureSession> session = open_capture_like_window(file);
    if (!session) continue;  // not a USB capture
    ++opened;
    check(file, &*session);
  }
  return opened;
}

// On every capture the window may be given, the brief calls an error only
// what the rows do: each "[Error]" note cites rows the JSON export marks
// errors (a descriptor finding cites none), and the brief's, the text
// report's and the HTML report's Errors figures are the rows' count.
TEST(VerdictOutputs, BriefErrorsAreTheRowsErrorsOnEverySharedCapture) {
  const std::vector<std::filesystem::path> files = shared_capture_files();
  if (files.empty()) GTEST_SKIP() << "shared captures not present";
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::size_t opened = for_each_opened_capture(files, [&](const std::filesystem::path& file,
                                                                 CaptureSession* session) {
    for (const char* kind : {"json", "md", "txt", "html"}) {
      const Status written =
          export_opened_capture(*session, file, *export_kind_from_name(kind), dir.file(std::string("out.") + kind));
      ASSERT_TRUE(written) << kind << ": " << written.error();
    }
    const ExportedRows rows = exported_rows(testing::read_file(dir.file("out.json")));
    ASSERT_EQ(rows.rows, session->rows.size());
    const std::string brief = testing::read_file(dir.file("out.md"));
    EXPECT_EQ(number_after(brief, "| **Errors**: "), rows.errors.size()) << brief;
    EXPECT_EQ(number_after(testing::read_file(dir.file("out.txt")), "\nErrors: "), rows.errors.size());
    EXPECT_EQ(number_after(testing::read_file(dir.file("out.html")), "Errors: <strong>"), rows.errors.size());
    for (const std::string& note : error_notes(brief)) {
      const std::vector<std::uint64_t> cited = cited_rows(note);
      if (note.find("(`lint.descriptor.") == std::string::npos) EXPECT_FALSE(cited.empty()) << note;
      for (const std::uint64_t seq : cited) EXPECT_TRUE(rows.errors.contains(seq)) << "Tx #" << seq << " in\n" << note;
    }
  });
  EXPECT_GT(opened, 0u);
}

// What the rows moved, per endpoint label.
std::map<std::string, std::uint64_t> rows_bytes(const CaptureSession& session) {
  std::map<std::string, std::uint64_t> out;
  for (const TransactionRow& row : session.rows) out[row.endpointLabel.str()] += counted_bytes(row);
  return out;
}

// Every figure that counts bytes is the sum of what the rows read: the
// statistics' total and each of their busiest endpoints, every lane and the
// time buckets.
void expect_bytes_are_the_rows(const CaptureSession& session, const char* as) {
  SCOPED_TRACE(as);
  const std::map<std::string, std::uint64_t> per_endpoint = rows_bytes(session);
  std::uint64_t total = 0;
  for (const auto& [label, bytes] : per_endpoint) total += bytes;
  const TransferStatistics& statistics = session.snapshot.statistics;
  EXPECT_EQ(statistics.totalBytes, total);
  for (const EndpointStat& e : statistics.topEndpoints) EXPECT_EQ(e.bytes, per_endpoint.at(e.endpoint)) << e.endpoint;
  const ScopeBuckets scope = build_scope_buckets(session.rows, kScopeBucketCount);
  for (const ScopeLane& lane : scope.lanes) EXPECT_EQ(lane.bytes, per_endpoint.at(lane.label)) << lane.label;
  std::uint64_t in_buckets = 0;
  for (const ScopeBucket& bucket : scope.buckets) in_buckets += bucket.bytes;
  EXPECT_EQ(in_buckets, total);

  // Each time bucket counts the rows its range names, (start, end], the
  // first from its start on.
  std::vector<std::uint32_t> named(scope.buckets.size(), 0);
  for (const TransactionRow& row : session.rows) {
    const auto at = std::lower_bound(scope.buckets.begin(), scope.buckets.end(), row.relMs,
                                     [](const ScopeBucket& b, double t) { return b.end < t; });
    ASSERT_NE(at, scope.buckets.end()) << "row " << row.seq << " at " << row.relMs;
    const bool first = at == scope.buckets.begin();
    ASSERT_TRUE(first ? row.relMs >= at->start : row.relMs > at->start) << "row " << row.seq << " at " << row.relMs;
    ++named[static_cast<std::size_t>(at - scope.buckets.begin())];
  }
  for (std::size_t i = 0; i < scope.buckets.size(); ++i) {
    EXPECT_EQ(scope.buckets[i].packets, named[i])
        << "bucket " << i << ": " << scope.buckets[i].start << "-" << scope.buckets[i].end << " ms";
  }
}

// The figures one capture reads, whichever way it was opened.
void expect_same_figures(const TransferStatistics& got, const TransferStatistics& want) {
  EXPECT_EQ(got.totalBytes, want.totalBytes);
  EXPECT_EQ(got.errorCount, want.errorCount);
  EXPECT_EQ(got.throughputBps, want.throughputBps);
  EXPECT_EQ(got.topEndpoints, want.topEndpoints);
}

// On every capture the window may be given: every byte figure is the sum of
// what its rows read, and so it is once the capture is saved as a session
// and opened again, and once its own pcapng export is opened again; those
// read the capture's totals, errors and throughput (the export's but where
// its warning says it could not keep a record or a write's count).
TEST(VerdictOutputs, EveryByteFigureIsTheRowsSumOnEverySharedCapture) {
  const std::vector<std::filesystem::path> files = shared_capture_files();
  if (files.empty()) GTEST_SKIP() << "shared captures not present";
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::size_t opened = for_each_opened_capture(files, [&](const std::filesystem::path& file,
                                                                 CaptureSession* session) {
    expect_bytes_are_the_rows(*session, "imported");

    const std::string saved = dir.file("saved.qtrace");
    ASSERT_TRUE(save_session_file(saved, *session).ok());
    const Result<CaptureSession> reopened = load_session_file(saved);
    ASSERT_TRUE(reopened) << reopened.error();
    expect_bytes_are_the_rows(*reopened, "reopened");
    expect_same_figures(reopened->snapshot.statistics, session->snapshot.statistics);

    // A capture of nothing but what a usbmon capture has no event for
    // exports no record.
    if (std::all_of(session->records.begin(), session->records.end(), pcapng_export_leaves_out)) return;
    const std::string pcapng = render_pcapng_export(*session);
    const Result<CaptureSession> again = import_capture(std::vector<std::uint8_t>(pcapng.begin(), pcapng.end()), file);
    ASSERT_TRUE(again) << again.error();
    expect_bytes_are_the_rows(*again, "its pcapng reopened");
    const bool warned =
        std::any_of(session->records.begin(), session->records.end(), pcapng_export_leaves_out) ||
        std::any_of(session->rows.begin(), session->rows.end(),
                    [](const TransactionRow& r) { return r.actualLengthUnknown && r.actualLength > 0; });
    if (!warned) {
      EXPECT_EQ(again->snapshot.statistics.totalBytes, session->snapshot.statistics.totalBytes);
      EXPECT_EQ(again->snapshot.statistics.errorCount, session->snapshot.statistics.errorCount);
    }
  });
  EXPECT_GT(opened, 0u);
}

// A session saved by a build that counted its bytes otherwise opens with
// what its rows read, the figures an import of the same capture gives.
TEST(VerdictOutputs, ASessionSavedByAnEarlierBuildReadsItsRowsFigures) {
  const std::optional<std::filesystem::path> file = heldout_file("sessions-81110e9/usbpcap-win81-interrupt.qtrace");
  const std::optional<std::filesystem::path> capture = heldout_file("captures8/usbpcap-win81-interrupt.pcapng");
  if (!file || !capture) GTEST_SKIP() << "no session of an earlier build";
  const Result<CaptureSession> reopened = open_capture_like_window(*file);
  ASSERT_TRUE(reopened) << reopened.error();
  expect_bytes_are_the_rows(*reopened, "reopened");
  EXPECT_EQ(reopened->snapshot.statistics.totalBytes, 3195u);  // its file says 1659
  const Result<CaptureSession> imported = open_capture_like_window(*capture);
  ASSERT_TRUE(imported) << imported.error();
  expect_same_figures(reopened->snapshot.statistics, imported->snapshot.statistics);
}

// A keyboard plugged into root-hub port 1 while the capture runs and pulled
// out: its interrupt IN fails with EPROTO, the root hub's status change names
// the port, GET_PORT_STATUS answers 0x0100 (powered, not connected), and the
// capture stops half a second later. With `connected` the port still reads
// connected, and the failure is a fault.
Bytes keyboard_pulled_out(bool connected) {
  PcapBuilder pcap(220);
  std::int64_t us = 0;
  std::uint64_t urb = 0xffff8880aa000000ull;
  const auto put = [&](UsbmonHeader h, const Bytes& data = {}) {
    h.ts_sec = 1767225600 + us / 1'000'000;
    h.ts_usec = static_cast<std::int32_t>(us % 1'000'000);
    pcap.record(static_cast<std::uint32_t>(h.ts_sec), static_cast<std::uint32_t>(h.ts_usec), h.record(data));
  };
  const auto control = [&](std::uint8_t device, std::array<std::uint8_t, 8> setup, const Bytes& answer = {}) {
    UsbmonHeader h;
    h.urb_id = ++urb;
    h.transfer_type = 2;
    h.device = device;
    h.endpoint = (setup[0] & 0x80) != 0 ? 0x80 : 0x00;
    h.setup_flag = 0;
    h.setup = setup;
    h.length = setup[6] | (setup[7] << 8);
    put(h);
    us += 200;
    h.event = 'C';
    h.setup_flag = '-';
    h.setup = {};
    h.status = 0;
    h.length = static_cast<std::uint32_t>(answer.size());
    put(h, answer);
    us += 200;
  };
  const auto interrupt = [&](std::uint8_t device, std::uint64_t id, std::int32_t status, const Bytes& data) {
    UsbmonHeader h;
    h.urb_id = id;
    h.transfer_type = 1;
    h.device = device;
    h.endpoint = 0x81;
    h.length = device == 1 ? 2 : 8;
    put(h);
    us += 100;
    h.event = 'C';
    h.status = status;
    h.length = static_cast<std::uint32_t>(data.size());
    put(h, data);
    us += 100;
  };
  const Bytes device_descriptor{18, 1, 0, 2, 0, 0, 0, 64, 0x09, 0x12, 0x01, 0x00, 0, 1, 1, 2, 3, 1};
  // Enumerated on port 1: its reset, its reads at address 0, its address.
  control(1, {0x23, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00});
  control(1, {0xA3, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00}, {0x03, 0x01, 0x10, 0x00});
  control(0, {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00}, device_descriptor);
  control(0, {0x00, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00});
  control(5, {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00}, device_descriptor);
  control(5, {0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
  for (int key = 0; key < 3; ++key) {
    us += 100'000;
    interrupt(5, 0xffff8880bb000000ull, 0, {0, 0, static_cast<std::uint8_t>(0x09 + key), 0, 0, 0, 0, 0});
  }
  us += 2'000'000;
  interrupt(5, 0xffff8880bb000000ull, -71, {});
  interrupt(1, 0xffff8880cc000000ull, 0, {0x02});  // the root hub's status change: port 1
  // Still connected, the port tells no connection change either.
  control(1, {0xA3, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00},
          {static_cast<std::uint8_t>(connected ? 0x03 : 0x00), 0x01, static_cast<std::uint8_t>(connected ? 0x00 : 0x01),
           0x00});
  control(1, {0x23, 0x01, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00});  // C_PORT_CONNECTION
  us += 500'000;
  interrupt(1, 0xffff8880cc000000ull, 0, {0x00});  // the capture stops half a second later
  return pcap.bytes();
}

// The file of a keyboard pulled out reads one verdict everywhere: every
// export, the brief, the window's Errors & Stalls count and next error.
TEST(VerdictOutputs, AKeyboardWhosePortReadsEmptyLeftInEveryOutput) {
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "the port reads connected" : "the port reads not connected");
    testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string capture = dir.file("keyboard.pcap");
    const Bytes bytes = keyboard_pulled_out(connected);
    testing::write_file(capture, std::string(bytes.begin(), bytes.end()));
    for (const char* kind : {"json", "md", "txt", "html"}) {
      const Status written =
          open_and_export_capture(capture, *export_kind_from_name(kind), dir.file(std::string("out.") + kind));
      ASSERT_TRUE(written) << kind << ": " << written.error();
    }
    const std::size_t errors = connected ? 1 : 0;
    const std::string json = testing::read_file(dir.file("out.json"));
    EXPECT_EQ(exported_rows(json).errors.size(), errors);
    EXPECT_EQ(count_of(json, "\"errorCount\": " + std::to_string(errors)), 1u);
    const std::string text = testing::read_file(dir.file("out.txt"));
    EXPECT_EQ(number_after(text, "\nErrors: "), errors) << text;
    EXPECT_EQ(count_of(text, "\nTop error: none\n"), connected ? 0u : 1u) << text;
    EXPECT_EQ(number_after(testing::read_file(dir.file("out.md")), "| **Errors**: "), errors);
    EXPECT_EQ(number_after(testing::read_file(dir.file("out.html")), "Errors: <strong>"), errors);

    testing::TestApp app;
    Result<CaptureSession> opened = open_capture_like_window(capture);
    ASSERT_TRUE(opened) << opened.error();
    load_capture_session(app->model, std::move(opened.value()), SessionSource::from_file(capture));
    EXPECT_EQ(app->model.preset_counts[QuickFilterPreset::Errors], errors);
    reduce_action(*app, UiAction::NextError{});
    EXPECT_EQ(status_line_text(app->model, 0).find("Clean capture") != std::string::npos, !connected);
  }
}

// A keyboard the capture first meets unanswered at the address it had before
// the capture began: the root hub reports its port disabled and connected
// again, and it enumerates anew at another address. The failed request was
// the device leaving; every output counts no error, and the brief says the
// request was answered later.
TEST(VerdictOutputs, ADeviceThatLeftMidEnumerationIsNoErrorAnywhere) {
  const std::optional<std::filesystem::path> held_out = heldout_file("captures5/usbmon-lufa-kbd-etime.pcapng");
  if (!held_out) GTEST_SKIP() << "held-out capture not present";
  const std::filesystem::path file = *held_out;
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* kind : {"json", "md", "txt", "html", "pdf"}) {
    const Status written =
        open_and_export_capture(file, *export_kind_from_name(kind), dir.file(std::string("out.") + kind));
    ASSERT_TRUE(written) << kind << ": " << written.error();
  }
  EXPECT_TRUE(exported_rows(testing::read_file(dir.file("out.json"))).errors.empty());
  const std::string brief = testing::read_file(dir.file("out.md"));
  EXPECT_EQ(count_of(brief, "| **Errors**: 0 |"), 1u) << brief;
  EXPECT_EQ(count_of(brief, "[Error]"), 0u) << brief;
  EXPECT_EQ(count_of(brief, "Enumeration failed"), 0u) << brief;
  EXPECT_EQ(count_of(brief, "- **[Warning] Enumeration retried on Bus 8 Addr 17: GET_DESCRIPTOR(Device) ETIME (-62)**"),
            1u)
      << brief;
  EXPECT_EQ(count_of(brief, "failed as the device left the bus, then it enumerated again and was answered later"), 1u)
      << brief;
  EXPECT_EQ(count_of(testing::read_file(dir.file("out.txt")), "\nErrors: 0\n"), 1u);
  EXPECT_EQ(count_of(testing::read_file(dir.file("out.html")), "<tr class=\"err\">"), 0u);

  // The window's next-error key finds none, and the status line says so.
  testing::TestApp app;
  Result<CaptureSession> opened = open_capture_like_window(file);
  ASSERT_TRUE(opened) << opened.error();
  load_capture_session(app->model, std::move(opened.value()), SessionSource::from_file(file.string()));
  reduce_action(*app, UiAction::NextError{});
  const std::string status = status_line_text(app->model, 0);
  EXPECT_NE(status.find("Clean capture"), std::string::npos) << status;

  if (!testing::tool_available("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const auto text = testing::run_command("pdftotext -layout -enc UTF-8 '" + dir.file("out.pdf") + "' -");
  ASSERT_EQ(text.status, 0);
  EXPECT_EQ(count_of(text.output, "No blocking USB protocol error detected."), 1u) << text.output;
}

// A capture whose device at address 0 fails to answer sixteen times (ETIME),
// saved with that device listed as gone, as a live session lists the devices
// the system reported gone: the file keeps no verdicts of a live capture, so
// it opens as its records show, the sixteen failures errors in the rows, the
// window's count and next error, and every report, as the capture opened.
TEST(VerdictOutputs, ASessionListingItsDeviceGoneKeepsTheFailuresItsRecordsShow) {
  const std::optional<std::filesystem::path> held_out = heldout_file("captures/enum-etime.pcapng");
  if (!held_out) GTEST_SKIP() << "held-out capture not present";
  const std::filesystem::path file = *held_out;
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  Result<CaptureSession> imported = open_capture_like_window(file);
  ASSERT_TRUE(imported) << imported.error();
  std::vector<std::uint64_t> failed;
  for (const TransactionRow& row : imported->rows) {
    if (row.isError) failed.push_back(row.seq);
  }
  ASSERT_EQ(failed.size(), 16u);
  const std::string device = imported->rows[failed.front() - 1].deviceKey.str();
  keep_disconnected_devices(imported->snapshot.metadata, std::vector<std::string>{device});
  const std::string saved = dir.file("etime.qtrace");
  ASSERT_TRUE(export_opened_capture(std::move(imported.value()), file, ExportKind::SessionFile, saved));

  for (const char* kind : {"json", "md", "txt", "html"}) {
    const Status written =
        open_and_export_capture(saved, *export_kind_from_name(kind), dir.file(std::string("out.") + kind));
    ASSERT_TRUE(written) << kind << ": " << written.error();
  }
  const ExportedRows rows = exported_rows(testing::read_file(dir.file("out.json")));
  EXPECT_EQ(std::vector<std::uint64_t>(rows.errors.begin(), rows.errors.end()), failed);
  EXPECT_EQ(number_after(testing::read_file(dir.file("out.txt")), "\nErrors: "), 16u);
  EXPECT_EQ(number_after(testing::read_file(dir.file("out.md")), "| **Errors**: "), 16u);
  EXPECT_EQ(number_after(testing::read_file(dir.file("out.html")), "Errors: <strong>"), 16u);

  testing::TestApp app;
  Result<CaptureSession> reopened = open_capture_like_window(saved);
  ASSERT_TRUE(reopened) << reopened.error();
  load_capture_session(app->model, std::move(reopened.value()), SessionSource::from_file(saved));
  EXPECT_EQ(app->model.disconnected_devices, std::vector<std::string>{device});
  EXPECT_EQ(app->model.preset_counts[QuickFilterPreset::Errors], 16u);
  reduce_action(*app, UiAction::NextError{});
  EXPECT_EQ(status_line_text(app->model, 0).find("Clean capture"), std::string::npos);
}

// A live session's outputs written as the window writes them (with no
// warning), the files opened again from them, and how each reads its errors.
struct LiveRoundTrip {
  struct Reading {
    std::set<std::uint64_t> errors;
    std::optional<std::uint64_t> errorCount;
    std::string errorsLine;
    std::string topError;

    bool operator==(const Reading&) const = default;
  };

  void write_live(SessionModel& model) {
    std::string warning;
    for (const char* kind : {"json", "txt", "qtrace", "pcapng"}) {
      const Status written = write_export_like_window(model, *export_kind_from_name(kind),
                                                      dir.file(std::string("live.") + kind), system_worker_backends(),
                                                      &warning);
      ASSERT_TRUE(written) << kind << ": " << written.error();
      EXPECT_EQ(warning, "") << kind;
    }
  }
  // Opens `from` and writes it as each of `kinds`, to `stem`.KIND.
  void open_as(const std::string& from, const std::string& stem, const std::vector<const char*>& kinds) {
    for (const char* kind : kinds) {
      const Status written =
          open_and_export_capture(dir.file(from), *export_kind_from_name(kind), dir.file(stem + "." + kind));
      ASSERT_TRUE(written) << from << " as " << kind << ": " << written.error();
    }
  }
  // The error rows and count of `stem`.json, the "Errors:" and "Top error:" lines of `stem`.txt.
  Reading reading(const std::string& stem) {
    const std::string json = testing::read_file(dir.file(stem + ".json"));
    const std::string text = testing::read_file(dir.file(stem + ".txt"));
    const auto line = [&](std::string_view label) {
      const std::size_t at = text.find(std::string("\n") + std::string(label));
      return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    };
    return Reading{exported_rows(json).errors, number_after(json, "\"errorCount\": "), line("Errors: "),
                   line("Top error: ")};
  }

  testing::ScratchDir dir;
};

// A live capture scoped to one keyboard (its records only: no hub's port
// readings) whose interrupt IN fails twice and then answers (faults), a
// vendor request the host cancels after five seconds (a timeout), and, four
// seconds on, the read its unplug ended; the system then lists the keyboard
// gone, and the capture stops half a second later. Live, saved and reopened,
// and exported as pcapng and opened again (and that file's session saved and
// its pcapng exported in turn), it reads the same errors, Errors line and
// Top error: the pcapng says on each failure the capture judged by more than
// its record what the capture read, which tshark shows as the packet's
// comment. The same records without those comments read as an import does:
// the unplug's failure, half a second before the end, a fault.
TEST(VerdictOutputs, ALiveSessionScopedToItsDeviceReadsItsErrorsFromItsOwnPcapng) {
  using test_capture::make_event;
  using test_capture::spec;
  const std::string kKeyboard = "ffff8880aa000000";
  const std::string kVendor = "ffff8880bb000000";
  SessionModel model = initial_session_state();
  test_capture::start_live_session(model);
  const std::vector<std::uint8_t> key = {0, 0, 4, 0, 0, 0, 0, 0};
  test_capture::EventSpec request = spec(false, kVendor, 200'000, UsbTransferType::Control, 0x80, std::nullopt);
  request.setup = UsbSetupPacket{0xC0, 0x5A, 0, 0, 8};
  const std::vector<test_capture::EventSpec> specs = {
      spec(false, kKeyboard, 0, UsbTransferType::Interrupt, 0x81, std::nullopt),
      spec(true, kKeyboard, 10'000, UsbTransferType::Interrupt, 0x81, -71),
      spec(false, kKeyboard, 20'000, UsbTransferType::Interrupt, 0x81, std::nullopt),
      spec(true, kKeyboard, 30'000, UsbTransferType::Interrupt, 0x81, -71),
      spec(false, kKeyboard, 40'000, UsbTransferType::Interrupt, 0x81, std::nullopt),
      spec(true, kKeyboard, 50'000, UsbTransferType::Interrupt, 0x81, 0, key),
      request,
      spec(true, kVendor, 5'200'000, UsbTransferType::Control, 0x80, -2),
      spec(false, kKeyboard, 5'300'000, UsbTransferType::Interrupt, 0x81, std::nullopt),
      spec(true, kKeyboard, 9'300'000, UsbTransferType::Interrupt, 0x81, -71),
  };
  LiveCaptureBatch batch;
  batch.sessionId = test_capture::Capture{}.sessionId;
  for (std::size_t i = 0; i < specs.size(); ++i) batch.transfers.push_back(make_event(i + 1, specs[i]));
  // The capture's own findings: the keyboard's two faults (it answered
  // after them) and the timed-out request; the unplug's failure is none.
  for (const std::size_t fault : {1u, 3u}) {
    for (Diagnostic& d : diagnose_failed_transfer(batch.transfers[fault].transfer)) {
      batch.diagnostics.push_back(std::move(d));
    }
  }
  batch.diagnostics.push_back(diagnose_timed_out_request(batch.transfers[7].transfer, 5'000'000));
  for (std::size_t i = 0; i < batch.diagnostics.size(); ++i) batch.diagnostics[i].id = "diag-" + std::to_string(i);
  ingest_live_batch(model, std::move(batch));
  LiveCaptureBatch gone;
  gone.sessionId = test_capture::Capture{}.sessionId;
  gone.devices = std::vector<UsbDeviceSummary>{test_capture::test_device()};
  gone.disconnectedDevices = {test_capture::kDeviceKey};
  ingest_live_batch(model, std::move(gone));
  model.snapshot.state.status = CaptureStatus::Stopped;
  refresh_analysis(model);
  std::string marks;
  for (const PreviewedTransfer& r : model.records) marks += r.failureExcused ? 'E' : r.failureAccused ? 'A' : '.';
  ASSERT_EQ(marks, ".......A.E");

  LiveRoundTrip trip;
  ASSERT_TRUE(trip.dir.ok());
  trip.write_live(model);
  trip.open_as("live.qtrace", "reopened", {"json", "txt"});
  trip.open_as("live.pcapng", "imported", {"json", "txt", "qtrace", "pcapng"});
  trip.open_as("imported.qtrace", "imported-reopened", {"json", "txt"});
  trip.open_as("imported.pcapng", "imported-again", {"json", "txt"});
  const LiveRoundTrip::Reading live = trip.reading("live");
  EXPECT_EQ(live.errors, (std::set<std::uint64_t>{1, 2, 4}));
  EXPECT_EQ(live.errorCount, 3u);
  EXPECT_EQ(live.errorsLine, "Errors: 3");
  EXPECT_NE(live.topError, "");
  for (const char* stem : {"reopened", "imported", "imported-reopened", "imported-again"}) {
    SCOPED_TRACE(stem);
    EXPECT_EQ(trip.reading(stem), live);
  }

  // Without its comments the file is an import's: the unplug ended the read
  // half a second before the end, which its records cannot tell.
  CaptureSession opened = build_capture_session(model);
  opened.snapshot.sessionId = "import-0";
  const std::string plain = render_pcapng_export(opened);
  testing::write_file(trip.dir.file("plain.pcapng"), plain);
  trip.open_as("plain.pcapng", "plain", {"json"});
  EXPECT_EQ(trip.reading("plain").errors, (std::set<std::uint64_t>{1, 2, 4, 5}));

  if (!testing::tool_available("tshark")) GTEST_SKIP() << "tshark missing";
  const auto shown = testing::run_command("tshark -r '" + trip.dir.file("live.pcapng") +
                                          "' -T fields -e frame.number -e frame.comment 2>/dev/null");
  ASSERT_EQ(shown.status, 0);
  EXPECT_NE(shown.output.find("8\tQuillon verdict: an error. The host cancelled this control request"),
            std::string::npos)
      << shown.output;
  EXPECT_NE(shown.output.find("10\tQuillon verdict: no error. The system reported the device disconnected: this "
                              "failure is its unplug."),
            std::string::npos)
      << shown.output;
}

// The keyboard pulled out (its port read empty, its waiting read failing a
// millisecond later, the capture stopped half a second after), read live
// with no word from the system that it left: the live settling looks at the
// records since the failure, which do not place the keyboard on the port
// that read empty, and keeps the failure its status's error, marking no
// record. An import of the whole file reads the unplug. Live, its saved
// session reopened and its pcapng opened again (and what they write in
// turn) read that one error, with no warning: the file's section comment
// says its verdicts are the capture's, which tshark's capinfos shows.
TEST(VerdictOutputs, ALiveSessionThatMarkedNoFailureReadsItsErrorsFromItsOwnPcapng) {
  const Bytes bytes = keyboard_pulled_out(false);
  auto capture = import_capture(ByteSpan(bytes.data(), bytes.size()), "keyboard.pcap");
  ASSERT_TRUE(capture.ok()) << capture.error();
  ASSERT_EQ(capture->snapshot.statistics.errorCount, 0u);

  SessionModel model = initial_session_state();
  test_capture::start_live_session(model);
  LiveCaptureBatch batch;
  batch.sessionId = test_capture::Capture{}.sessionId;
  for (PreviewedTransfer record : capture->records) {
    record.failureExcused = false;
    record.failureAccused = false;
    // The capture thread's finding on the failure, as it reads it.
    if (record.transfer.status.value_or(0) < 0 && is_completion_record(record.transfer)) {
      for (Diagnostic& d : diagnose_failed_transfer(record.transfer)) batch.diagnostics.push_back(std::move(d));
    }
    batch.transfers.push_back(std::move(record));
  }
  ASSERT_EQ(batch.diagnostics.size(), 1u);
  batch.diagnostics[0].id = "diag-0";
  batch.payloads = capture->payloads;
  ingest_live_batch(model, std::move(batch));
  model.snapshot.state.status = CaptureStatus::Stopped;
  refresh_analysis(model);
  for (const PreviewedTransfer& r : model.records) ASSERT_FALSE(r.failureExcused || r.failureAccused);

  LiveRoundTrip trip;
  ASSERT_TRUE(trip.dir.ok());
  trip.write_live(model);
  trip.open_as("live.qtrace", "reopened", {"json", "txt", "pcapng"});
  trip.open_as("live.pcapng", "imported", {"json", "txt", "qtrace", "pcapng"});
  trip.open_as("imported.qtrace", "imported-reopened", {"json", "txt"});
  trip.open_as("imported.pcapng", "imported-again", {"json", "txt"});
  trip.open_as("reopened.pcapng", "reopened-imported", {"json", "txt"});
  const LiveRoundTrip::Reading live = trip.reading("live");
  EXPECT_EQ(live.errors.size(), 1u);
  EXPECT_EQ(live.errorCount, 1u);
  EXPECT_EQ(live.errorsLine, "Errors: 1");
  EXPECT_NE(live.topError, "Top error: none");
  for (const char* stem : {"reopened", "imported", "imported-reopened", "imported-again", "reopened-imported"}) {
    SCOPED_TRACE(stem);
    EXPECT_EQ(trip.reading(stem), live);
  }
  // The same file but for that comment reads as an import.
  CaptureSession opened = build_capture_session(model);
  opened.snapshot.sessionId = "import-0";
  testing::write_file(trip.dir.file("plain.pcapng"), render_pcapng_export(opened));
  trip.open_as("plain.pcapng", "plain", {"json"});
  EXPECT_TRUE(exported_rows(testing::read_file(trip.dir.file("plain.json"))).errors.empty());

  if (!testing::tool_available("capinfos")) GTEST_SKIP() << "capinfos missing";
  const auto shown = testing::run_command("capinfos '" + trip.dir.file("live.pcapng") + "' 2>/dev/null");
  ASSERT_EQ(shown.status, 0);
  EXPECT_NE(shown.output.find("Capture comment:     " + std::string(kLiveVerdictsSectionComment)), std::string::npos)
      << shown.output;
  const auto plain = testing::run_command("capinfos '" + trip.dir.file("plain.pcapng") + "' 2>/dev/null");
  EXPECT_EQ(plain.output.find("Capture comment"), std::string::npos) << plain.output;
}

}  // namespace
}  // namespace quillon
