// Exports every shared reference capture that imports as pcapng and has
// tshark read the export beside the original: the URB fields it shows must
// agree, record by record. Skipped without the shared captures or tshark.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "backend/capture/import/capture_import.h"
#include "backend/capture/import/file_content.h"
#include "backend/capture/linux/usbmon_event.h"
#include "backend/capture/live/live_capture_sink.h"
#include "backend/capture/live/usbmon_test_support.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/export/json_export.h"
#include "backend/export/pcapng_export.h"
#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "domain/brief/reproducer.h"
#include "domain/filter/quick_filter.h"
#include "domain/session/session_model.h"
#include "domain/verdict/session_verdicts.h"
#include "pcap-core/pcap/capture/capture_file.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "pcap-core/testing/tshark_table.h"
#include "usb-core/testing/link_header_builder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The columns asked of tshark, in this order.
enum Column {
  kUrbType,
  kUrbStatus,
  kUrbLength,
  kDataLength,
  kEndpoint,
  kDevice,
  kBus,
  kIsoPackets,
  kTransferType,
  kUsbpcapHeader,  // present on USBPcap records only
  kUsbdStatus,
  kDarwinEndpoint,  // present on macOS records only
  kDarwinDevice,
  kDarwinStatus,
  kDarwinLocation,
  kControlStage,  // present on USBPcap control records only
  kIrpId,
  kColumns
};
constexpr const char* kFields[kColumns] = {
    "usb.urb_type",        "usb.urb_status",      "usb.urb_len",           "usb.data_len",
    "usb.endpoint_address", "usb.device_address", "usb.bus_id",            "usb.iso.numdesc",
    "usb.transfer_type",   "usb.usbpcap_header_len", "usb.usbd_status",    "usb.darwin.endpoint_address",
    "usb.darwin.device_address", "usb.darwin.io_status", "usb.darwin.location_id", "usb.control_stage",
    "usb.irp_id"};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool have_tshark() { return std::system("tshark -v >/dev/null 2>&1") == 0; }

using Rows = std::vector<std::vector<std::string>>;

// The USB records of a file as tshark shows them (frames of other link types left out).
Rows tshark_rows(const fs::path& file) {
  std::string command = "tshark -n -r " + quoted(file.string()) + " -Y usb -T fields -E separator=/t";
  for (const char* field : kFields) command += std::string(" -e ") + field;
  command += " 2>/dev/null";
  Rows rows;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    std::vector<std::string> cells(1);
    for (char ch : line) {
      if (ch == '\t') {
        cells.emplace_back();
      } else {
        cells.back() += ch;
      }
    }
    cells.resize(kColumns);
    rows.push_back(std::move(cells));
    line.clear();
  }
  ::pclose(pipe);
  return rows;
}

std::int32_t as_int32(const std::string& text) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoll(text, nullptr, 0)));
}
unsigned endpoint_number(const std::string& text) { return std::stoul(text, nullptr, 16) & 0x7F; }

// Beside tshark's columns, an original record's: whether the session
// excused its failure (not asked of tshark).
constexpr int kExcused = kColumns;

// The Linux status a usbmon export gives the Windows and macOS statuses of
// these captures, by the session's verdict: a device's no-answer failure
// that its leaving excused is -108, the same failure of a device still there
// EPROTO; any other status is written as captured.
std::int32_t expected_errno(std::int32_t status, bool excused) {
  switch (static_cast<std::uint32_t>(status)) {
    case 0xC0000004u: return -32;  // USBD_STATUS_STALL_PID
    case 0xC0000011u: return excused ? -108 : -71;  // USBD_STATUS_XACT_ERROR
    case 0xC0010000u: return -2;   // USBD_STATUS_CANCELED
    case 0x80000300u: return excused ? -108 : -71;  // USBD_STATUS_INVALID_PARAMETER
    case 0xE0005000u: return -32;  // macOS pipe stall
    default: return status;
  }
}

// The records the export keeps. usbmon completes a URB once: a USBPcap
// status stage that follows the data stage of its request is left out, its
// failure carried by the data stage's completion. A USBPcap record of the
// stack (transfer type 0xFE or 0xFF) carries no transfer and has no usbmon
// event: it is left out too.
Rows as_exported(const Rows& rows) {
  Rows out;
  for (const std::vector<std::string>& row : rows) {
    if (row[kTransferType] == "0xfe" || row[kTransferType] == "0xff") continue;
    if (row[kControlStage] == "2") {
      std::size_t data_stage = std::string::npos;
      for (std::size_t i = out.size(); i-- > 0;) {
        if (out[i][kIrpId] != row[kIrpId]) continue;
        if (out[i][kControlStage] == "1") data_stage = i;
        break;
      }
      if (data_stage != std::string::npos) {
        if (!row[kUsbdStatus].empty() && as_int32(row[kUsbdStatus]) != 0 &&
            as_int32(out[data_stage][kUsbdStatus]) == 0) {
          out[data_stage][kUsbdStatus] = row[kUsbdStatus];
          out[data_stage][kExcused] = row[kExcused];
        }
        out[data_stage][kControlStage] = "merged";
        continue;
      }
    }
    out.push_back(row);
  }
  return out;
}

// The export is a usbmon file. A usbmon original reads the same in every
// field; a USBPcap or macOS one has no usbmon fields of its own, so its
// export is held to what its header says: device, bus, endpoint, transfer
// type (USBPcap) and status. Beside them the export carries what usbmon records always
// do: -115 on a submission, and on a control request the endpoint with the
// request's direction.
void expect_same_record(const std::vector<std::string>& original, const std::vector<std::string>& exported) {
  const auto status_matches = [&](const std::string& captured) {
    if (exported[kUrbType] == "'S'") return exported[kUrbStatus] == "-115";
    return !captured.empty() &&
           as_int32(exported[kUrbStatus]) == expected_errno(as_int32(captured), !original[kExcused].empty());
  };
  if (!original[kDarwinEndpoint].empty()) {
    EXPECT_EQ(exported[kEndpoint], original[kDarwinEndpoint]);
    EXPECT_EQ(exported[kDevice], original[kDarwinDevice]);
    EXPECT_EQ(exported[kBus], std::to_string(std::stoul(original[kDarwinLocation], nullptr, 16) >> 24));
    EXPECT_TRUE(status_matches(original[kDarwinStatus])) << exported[kUrbStatus] << " for " << original[kDarwinStatus];
    return;
  }
  if (!original[kUsbpcapHeader].empty()) {
    EXPECT_EQ(exported[kDevice], original[kDevice]);
    EXPECT_EQ(exported[kBus], original[kBus]);
    EXPECT_EQ(exported[kTransferType], original[kTransferType]);
    if (original[kTransferType] == "0x02") {
      EXPECT_EQ(endpoint_number(exported[kEndpoint]), endpoint_number(original[kEndpoint]));
    } else {
      EXPECT_EQ(exported[kEndpoint], original[kEndpoint]);
    }
    EXPECT_TRUE(status_matches(original[kUsbdStatus])) << exported[kUrbStatus] << " for " << original[kUsbdStatus];
    return;
  }
  for (int column = kUrbType; column <= kTransferType; ++column) {
    EXPECT_EQ(exported[column], original[column]) << kFields[column];
  }
}

class PcapngRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillon-roundtrip-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(PcapngRoundTrip, TsharkReadsTheExportAsTheOriginal) {
  const auto captures = testing::shared_captures_dir();
  if (!captures) GTEST_SKIP() << "shared captures not present";
  if (!have_tshark()) GTEST_SKIP() << "tshark not installed";
  std::size_t exported_files = 0;
  for (const auto& entry : fs::directory_iterator(*captures)) {
    const fs::path& original = entry.path();
    const std::string ext = original.extension().string();
    if (!entry.is_regular_file() || ext == ".tsv" || ext == ".txt" || ext == ".md") continue;
    auto session = import_capture_file(original);
    if (!session) continue;  // refused (not USB, compressed): nothing to export
    SCOPED_TRACE(original.filename().string());
    ++exported_files;
    const std::string bytes = render_pcapng_export(*session);
    const fs::path exported = write(original.filename().string() + ".pcapng", bytes);

    if (!session->usbmonIso.empty()) {
      // What the import kept of isochronous records outlives a save and load.
      const std::string saved = (dir_ / "saved.qtrace").string();
      ASSERT_TRUE(save_session_file(saved, *session).ok());
      auto loaded = load_session_file(saved);
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      EXPECT_TRUE(render_pcapng_export(*loaded) == bytes);
    }

    auto reading = std::async(std::launch::async, [&] { return tshark_rows(original); });
    const Rows after = tshark_rows(exported);
    Rows original_rows = reading.get();
    ASSERT_EQ(original_rows.size(), session->records.size());
    for (std::size_t i = 0; i < original_rows.size(); ++i) {
      const PreviewedTransfer& record = session->records[i];
      const bool failed = record.transfer.status && *record.transfer.status < 0;
      original_rows[i].push_back(failed && !is_error_completion(record) ? "excused" : "");
    }
    const Rows before = as_exported(original_rows);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE("USB record " + std::to_string(i + 1));
      expect_same_record(before[i], after[i]);
      if (::testing::Test::HasFailure()) return;  // one record's report is enough
    }
  }
  EXPECT_GT(exported_files, 0u);
}

// The events of every shared capture of 64-byte usbmon headers, fed to the
// live path as the kernel hands them over (the header, then its data), make
// a session whose pcapng export is byte for byte the import's: transfer
// flags, intervals, data flags and isochronous descriptors included.
TEST_F(PcapngRoundTrip, LiveReplayExportsAsTheImport) {
  const auto captures = testing::shared_captures_dir();
  if (!captures) GTEST_SKIP() << "shared captures not present";
  std::size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(*captures)) {
    const fs::path& original = entry.path();
    const std::string ext = original.extension().string();
    if (!entry.is_regular_file() || ext == ".tsv" || ext == ".txt" || ext == ".md") continue;
    const auto content = open_file_content(original);
    if (!content) continue;
    // One capture interface of usbmon records, as one live run reads them.
    bool usbmon_only = true;
    std::size_t events = 0;
    std::set<std::uint32_t> interfaces;
    const Status walked = walk_capture_file(content->bytes(), [&](const CaptureRecordView& record) {
      usbmon_only = usbmon_only && record.link_type == 220 && record.data.size() >= kUsbmonHeaderSize;
      interfaces.insert(record.interface_id);
      ++events;
    });
    if (!walked || !usbmon_only || events == 0 || interfaces.size() != 1) continue;
    auto imported = import_capture_file(original);
    if (!imported || imported->records.size() != events) continue;  // records the import refuses
    SCOPED_TRACE(original.filename().string());
    ++compared;

    test_support::RecordingEventSink batches;
    LiveCaptureSink sink = new_live_capture_sink({}, {}, std::make_shared<std::atomic<bool>>(false));
    ASSERT_TRUE(walk_capture_file(content->bytes(), [&](const CaptureRecordView& record) {
      UsbmonHeader header;
      std::copy_n(record.data.begin(), header.size(), header.begin());
      DecodedUsbmonEvent event =
          decode_usbmon_event(header, std::vector<std::uint8_t>(record.data.begin() + header.size(), record.data.end()));
      ingest_live_transfer(sink, std::move(event.transfer), std::move(event.payload), event.header,
                           std::move(event.usbmonIso));
      if (sink.pendingTransfers.size() >= 128) flush_live_batch(sink, batches);
    }));
    flush_live_batch(sink, batches);
    SessionModel live = initial_session_state();
    clear_session(live);
    live.source = SessionSource::live();
    for (LiveCaptureBatch& batch : batches.batches) ingest_live_batch(live, std::move(batch));

    const std::string expected = render_pcapng_export(*imported);
    CaptureSession session = build_capture_session(live);
    const std::string commented = render_pcapng_export(session);
    // The verdicts the live capture gave ride as packet comments, and the
    // section header says they are the capture's; without them the file is
    // the import's.
    session.snapshot.sessionId = "import-replay";
    const std::string got = render_pcapng_export(session);
    ASSERT_EQ(got.size(), expected.size());
    const auto differs = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_TRUE(differs.first == got.end()) << "first difference at byte " << (differs.first - got.begin());
    // The same packets, a comment on each completion the capture excused or
    // accused and on no other.
    const auto packets = [](const std::string& file, std::vector<CapturePacketComment>* comments) {
      std::vector<std::string> data;
      EXPECT_TRUE(walk_capture_file(
          ByteSpan(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()),
          [&](const CaptureRecordView& r) { data.emplace_back(r.data.begin(), r.data.end()); }, nullptr, nullptr,
          nullptr, comments));
      return data;
    };
    std::vector<CapturePacketComment> comments;
    EXPECT_EQ(packets(commented, &comments), packets(got, nullptr));
    ASSERT_FALSE(comments.empty());
    EXPECT_EQ(comments.front(), (CapturePacketComment{0, std::string(kLiveVerdictsSectionComment), true}));
    std::vector<std::uint64_t> commented_records;
    for (const CapturePacketComment& c : comments) {
      if (!c.section) commented_records.push_back(c.record);
    }
    std::vector<std::uint64_t> marked;
    for (std::size_t i = 0; i < session.records.size(); ++i) {
      if (session.records[i].failureExcused || session.records[i].failureAccused) marked.push_back(i);
    }
    EXPECT_EQ(commented_records, marked);
    // Opened again, the file reads each row's error as the live session does.
    auto reopened = import_capture(ByteSpan(reinterpret_cast<const std::uint8_t*>(commented.data()), commented.size()),
                                   original.filename().string() + ".pcapng");
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    ASSERT_EQ(reopened->rows.size(), live.rows.size());
    std::vector<std::uint64_t> differing;
    for (std::size_t i = 0; i < live.rows.size(); ++i) {
      if (reopened->rows[i].isError != live.rows[i].isError) differing.push_back(live.rows[i].seq);
    }
    EXPECT_TRUE(differing.empty()) << differing.size() << " rows, the first " << differing.front();
    EXPECT_EQ(reopened->snapshot.statistics.errorCount, session.snapshot.statistics.errorCount);
  }
  EXPECT_GT(compared, 0u);
}

// The first line where two texts differ, with its number, or nothing when
// they are the same.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream left(a);
  std::istringstream right(b);
  std::string l;
  std::string r;
  for (std::size_t line = 1;; ++line) {
    const bool more_left = static_cast<bool>(std::getline(left, l));
    const bool more_right = static_cast<bool>(std::getline(right, r));
    if (!more_left && !more_right) return {};
    if (more_left != more_right || l != r) {
      return "line " + std::to_string(line) + ":\n  " + (more_left ? l : "<end>") + "\n  " +
             (more_right ? r : "<end>");
    }
  }
}

// A capture saved as a session and opened again shows what the capture
// showed: the same rows with the same class badges and summaries, decoded
// events, devices and findings. The saved file keeps the session id and
// title, so the two JSON exports match whole.
TEST_F(PcapngRoundTrip, SavedSessionReopensAsTheCaptureOpens) {
  const auto captures = testing::shared_captures_dir();
  if (!captures) GTEST_SKIP() << "shared captures not present";
  std::size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(*captures)) {
    const fs::path& original = entry.path();
    const std::string ext = original.extension().string();
    if (!entry.is_regular_file() || ext == ".tsv" || ext == ".txt" || ext == ".md") continue;
    auto session = import_capture_file(original);
    if (!session) continue;  // refused (not USB, compressed): nothing to save
    SCOPED_TRACE(original.filename().string());
    ++compared;
    const std::string opened = render_json_export(*session);
    const std::string saved = (dir_ / "saved.qtrace").string();
    ASSERT_TRUE(save_session_file(saved, *session).ok());
    session = make_error(std::string());  // the memory of one capture at a time
    auto reopened = load_session_file(saved);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(first_difference(opened, render_json_export(*reopened)), "");
  }
  EXPECT_GT(compared, 0u);
}

// A Windows or macOS capture's own pcapng export, opened again, reads the
// same rows as the capture and fails in the same ones (less the records of
// no transfer the export leaves out), counts the same errors but those
// records' and, with the count of a write only its row knew, the same bytes
// where no write failed.
TEST_F(PcapngRoundTrip, WindowsAndMacosExportsReopenWithTheCapturesVerdicts) {
  const auto captures = testing::shared_captures_dir();
  if (!captures) GTEST_SKIP() << "shared captures not present";
  std::size_t compared = 0;
  for (const fs::path& where : {*captures, *captures / ".." / "heldout"}) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(where, ec)) {
      const fs::path& original = entry.path();
      const std::string ext = original.extension().string();
      if (!entry.is_regular_file() || ext == ".tsv" || ext == ".txt" || ext == ".md") continue;
      auto session = import_capture_file(original);
      if (!session || session->records.empty()) continue;
      const std::string_view key = session->records.front().transfer.deviceKey.view();
      if (!key.starts_with("windows:") && !key.starts_with("macos:")) continue;
      SCOPED_TRACE(original.filename().string());
      if (std::all_of(session->records.begin(), session->records.end(), pcapng_export_leaves_out)) continue;
      ++compared;
      const std::string bytes = render_pcapng_export(*session);
      auto reopened = import_capture(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "again.pcapng");
      ASSERT_TRUE(reopened) << reopened.error();
      const auto failing = [](const CaptureSession& s) {
        std::set<std::pair<std::string, std::string>> out;
        for (const TransactionRow& row : s.rows) {
          if (completion_is_error(row) && row.transferType != UsbTransferType::Unknown) {
            out.emplace(row.timestamp.str(), row.urbId.str());
          }
        }
        return out;
      };
      EXPECT_EQ(failing(*reopened), failing(*session));
      // The same rows, less those of the records left out: a status stage
      // is part of its data stage's row whether or not the capture holds
      // the transfer's submission.
      std::unordered_set<CompactId> left_out;
      for (const PreviewedTransfer& r : session->records) {
        if (pcapng_export_leaves_out(r)) left_out.insert(r.transfer.id);
      }
      const auto rows = [](const CaptureSession& s, const std::unordered_set<CompactId>& leave) {
        std::multiset<std::pair<std::string, std::string>> out;
        for (const TransactionRow& row : s.rows) {
          const CompactId& opened = row.submitPacketId ? *row.submitPacketId : *row.completePacketId;
          if (!leave.contains(opened)) out.emplace(row.timestamp.str(), row.urbId.str());
        }
        return out;
      };
      EXPECT_EQ(rows(*reopened, {}), rows(*session, left_out));
      const auto left_out_errors = static_cast<std::uint64_t>(
          std::count_if(session->records.begin(), session->records.end(), [](const PreviewedTransfer& r) {
            return pcapng_export_leaves_out(r) && is_error_completion(r);
          }));
      EXPECT_EQ(reopened->snapshot.statistics.errorCount + left_out_errors, session->snapshot.statistics.errorCount);
      const bool uncounted = std::any_of(session->rows.begin(), session->rows.end(), [](const TransactionRow& r) {
        return r.actualLengthUnknown && r.actualLength > 0;
      });
      if (!uncounted) EXPECT_EQ(reopened->snapshot.statistics.totalBytes, session->snapshot.statistics.totalBytes);
    }
  }
  EXPECT_GT(compared, 0u);
}

// The same for the built-in labs, which need no shared captures.
TEST_F(PcapngRoundTrip, SavedLabReopensAsItOpens) {
  for (const LabCatalogueEntry& lab : kLabCatalogue) {
    SCOPED_TRACE(std::string(lab.id));
    const CaptureSession session = load_lab_capture(lab.value);
    const std::string saved = (dir_ / "lab.qtrace").string();
    ASSERT_TRUE(save_session_file(saved, session).ok());
    auto reopened = load_session_file(saved);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(first_difference(render_json_export(session), render_json_export(*reopened)), "");
  }
}

// A HID device's usbmon events, as the kernel gives them, whose requests
// count from the completion that accepted them: the interrupt rows read the
// same imported, live however the events fall into batches (a request's
// submission and completion in different batches among them), saved and
// opened again, and exported as pcapng from the live session and imported.
TEST_F(PcapngRoundTrip, HidRequestsReadAlikeImportedLiveAndReopened) {
  using Bytes = std::vector<std::uint8_t>;
  std::vector<CaptureRecord> records;
  std::uint64_t usec = 0;
  const auto put = [&](testing::UsbmonHeader h, const Bytes& data) {
    usec += 125;
    h.ts_sec = static_cast<std::int64_t>(1767225600 + usec / 1000000);
    h.ts_usec = static_cast<std::int32_t>(usec % 1000000);
    CaptureRecord record;
    record.data = h.record(data);
    record.ts_sec = static_cast<std::uint32_t>(h.ts_sec);
    record.ts_usec = static_cast<std::uint32_t>(h.ts_usec);
    record.link_type = 220;
    records.push_back(std::move(record));
  };
  std::uint64_t urb = 0xffff888000003000ull;
  const auto header = [&](std::uint8_t type, std::uint8_t endpoint) {
    testing::UsbmonHeader h;
    h.urb_id = urb += 0x100;
    h.device = 4;
    h.transfer_type = type;
    h.endpoint = endpoint;
    return h;
  };
  const auto completed = [](testing::UsbmonHeader h, std::int32_t status) {
    h.event = 'C';
    h.status = status;
    h.setup_flag = '-';
    return h;
  };
  // A control request's submission; its completion is put with `completed`.
  const auto submit = [&](std::array<std::uint8_t, 8> setup) {
    testing::UsbmonHeader h = header(2, setup[0] & 0x80);
    h.setup_flag = 0;
    h.setup = setup;
    h.length = setup[6];
    put(h, {});
    return h;
  };
  const auto request = [&](std::array<std::uint8_t, 8> setup, std::int32_t status, const Bytes& answer = {}) {
    put(completed(submit(setup), status), answer);
  };
  const auto report = [&](std::uint8_t endpoint, const Bytes& data) {
    testing::UsbmonHeader h = header(1, endpoint);
    h.length = 8;
    put(h, {});
    put(completed(h, 0), data);
  };
  // Interface 0 a boot keyboard whose alternate setting 1 is a mouse (0x81),
  // interface 1 a boot mouse (0x82); no report descriptor is read.
  Bytes configuration{0x09, 0x02, 0, 0, 2, 1, 0, 0x80, 50};
  for (const auto& [number, alternate, protocol, endpoint] :
       {std::tuple{0, 0, 1, 0x81}, std::tuple{0, 1, 2, 0x81}, std::tuple{1, 0, 2, 0x82}}) {
    const Bytes setting{0x09, 0x04, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(alternate), 1, 0x03, 1,
                        static_cast<std::uint8_t>(protocol), 0, 0x07, 0x05, static_cast<std::uint8_t>(endpoint), 0x03,
                        8, 0, 10};
    configuration.insert(configuration.end(), setting.begin(), setting.end());
  }
  configuration[2] = static_cast<std::uint8_t>(configuration.size());
  request({0x80, 0x06, 0, 2, 0, 0, configuration[2], 0}, 0, configuration);
  report(0x81, {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
  request({0x01, 0x0B, 1, 0, 0, 0, 0, 0}, -32);  // SET_INTERFACE(0, setting 1), STALLed
  report(0x81, {0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00});
  request({0x21, 0x0B, 0, 0, 1, 0, 0, 0}, -32);  // SET_PROTOCOL(boot) on interface 1, STALLed
  report(0x82, {0x01, 0x00, 0x05, 0xfb, 0x00, 0x00, 0x00, 0x00});
  request({0x21, 0x0B, 1, 0, 1, 0, 0, 0}, 0);  // SET_PROTOCOL(report)
  report(0x82, {0x02, 0x01, 0x05, 0xfb});
  // SET_PROTOCOL(boot), accepted after a report that completes before it.
  testing::UsbmonHeader pending_report = header(1, 0x82);
  pending_report.length = 8;
  put(pending_report, {});
  const std::size_t boot_submission = records.size();
  const testing::UsbmonHeader boot = submit({0x21, 0x0B, 0, 0, 1, 0, 0, 0});
  put(completed(pending_report, 0), {0x01, 0x00, 0x05, 0xfb, 0x00, 0x00, 0x00, 0x00});
  put(completed(boot, 0), {});
  report(0x82, {0x01, 0x00, 0x05, 0xfb, 0x00, 0x00, 0x00, 0x00});
  request({0x01, 0x0B, 1, 0, 0, 0, 0, 0}, 0);  // SET_INTERFACE(0, setting 1)
  report(0x81, {0x01, 0x02, 0x03});

  const auto interrupt_rows = [](const CaptureSession& session) {
    std::vector<std::string> out;
    for (const TransactionRow& r : session.rows) {
      if (r.transferType == UsbTransferType::Interrupt) out.push_back(r.badge.str() + " " + r.summary.str());
    }
    return out;
  };
  const auto reopened = [&](const CaptureSession& session) {
    const std::string saved = (dir_ / "hid.qtrace").string();
    EXPECT_TRUE(save_session_file(saved, session).ok());
    auto loaded = load_session_file(saved);
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    return loaded.ok() ? std::move(*loaded) : CaptureSession{};
  };
  auto imported = import_capture_records(records, "hid-requests.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();
  const std::vector<std::string> expected{
      "HID A", "HID B", "HID 8 bytes (report 0x01)", "HID 4 bytes (report 0x02)", "HID 8 bytes (report 0x01)",
      "HID buttons=0x01 x=0 y=5 wheel=-5", "HID buttons=0x01 x=2 y=3 wheel=0"};
  EXPECT_EQ(interrupt_rows(*imported), expected);
  EXPECT_EQ(interrupt_rows(reopened(*imported)), expected);

  // Each event a batch of its own, all in one, and a cut between the boot
  // request's submission and the report completed before its completion.
  std::vector<bool> around_boot(records.size(), false);
  around_boot[boot_submission + 1] = true;
  for (const std::vector<bool>& cuts :
       {std::vector<bool>(records.size(), true), std::vector<bool>(records.size(), false), around_boot}) {
    test_support::RecordingEventSink batches;
    LiveCaptureSink sink = new_live_capture_sink({}, {}, std::make_shared<std::atomic<bool>>(false));
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (cuts[i]) flush_live_batch(sink, batches);
      UsbmonHeader h;
      std::copy_n(records[i].data.begin(), h.size(), h.begin());
      DecodedUsbmonEvent event = decode_usbmon_event(h, Bytes(records[i].data.begin() + h.size(), records[i].data.end()));
      ingest_live_transfer(sink, std::move(event.transfer), std::move(event.payload), event.header,
                           std::move(event.usbmonIso));
    }
    flush_live_batch(sink, batches);
    SessionModel live = initial_session_state();
    clear_session(live);
    live.source = SessionSource::live();
    for (LiveCaptureBatch& batch : batches.batches) ingest_live_batch(live, std::move(batch));
    const CaptureSession session = build_capture_session(live);
    EXPECT_EQ(interrupt_rows(session), expected);
    EXPECT_EQ(interrupt_rows(reopened(session)), expected);
    const std::string pcapng = render_pcapng_export(session);
    auto exported = import_capture(ByteSpan(reinterpret_cast<const std::uint8_t*>(pcapng.data()), pcapng.size()),
                                   "hid-requests.pcapng");
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(interrupt_rows(*exported), expected);
  }
}

// How many frames of a file tshark's display filter finds.
std::size_t frames_matching(const fs::path& file, const std::string& filter) {
  const std::string command =
      "tshark -n -r " + quoted(file.string()) + " -Y " + quoted(filter) + " -T fields -e frame.number 2>/dev/null";
  std::size_t lines = 0;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  for (int c; (c = std::fgetc(pipe)) != EOF;) lines += c == '\n' ? 1 : 0;
  ::pclose(pipe);
  return lines;
}

// The reproducer's display filter finds the frames of a class request that
// tshark hands to a class dissector (CDC SET_LINE_CODING here), of a
// standard request, and the completion of a failed one; on a capture
// imported from a usbmon file of our own and exported again.
TEST_F(PcapngRoundTrip, ReproducerFiltersFindTheirRequests) {
  if (!have_tshark()) GTEST_SKIP() << "tshark not installed";
  using Bytes = std::vector<std::uint8_t>;
  testing::PcapBuilder pcap(220);
  std::uint32_t usec = 0;
  std::uint64_t urb = 0xffff888000001000ull;
  const auto control = [&](std::array<std::uint8_t, 8> setup, const Bytes& out, const Bytes& in, std::int32_t status) {
    testing::UsbmonHeader h;
    h.urb_id = urb += 0x100;
    h.transfer_type = 2;
    h.endpoint = (setup[0] & 0x80) ? 0x80 : 0x00;
    h.device = 5;
    h.bus = 1;
    h.setup_flag = 0;
    h.setup = setup;
    h.length = static_cast<std::uint32_t>(setup[6] | (setup[7] << 8));
    pcap.record(1767225600, usec += 125, h.record(out));
    h.event = 'C';
    h.status = status;
    h.setup_flag = '-';
    h.setup = {};
    pcap.record(1767225600, usec += 125, h.record(in));
  };
  const Bytes device = {0x12, 0x01, 0x00, 0x02, 0x02, 0x00, 0x00, 0x40, 0x83, 0x04,
                        0x40, 0x57, 0x00, 0x02, 0x01, 0x02, 0x03, 0x01};
  const Bytes configuration = {
      0x09, 0x02, 0x43, 0x00, 0x02, 0x01, 0x00, 0xC0, 0x32,                    // two interfaces
      0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00,                    // CDC control
      0x05, 0x24, 0x00, 0x10, 0x01, 0x05, 0x24, 0x01, 0x00, 0x01, 0x04, 0x24, 0x02, 0x02,
      0x05, 0x24, 0x06, 0x00, 0x01, 0x07, 0x05, 0x82, 0x03, 0x08, 0x00, 0xFF,  // notifications
      0x09, 0x04, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x00,                    // CDC data
      0x07, 0x05, 0x01, 0x02, 0x40, 0x00, 0x00, 0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00};
  control({0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00}, {}, device, 0);
  control({0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x43, 0x00}, {}, configuration, 0);
  control({0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, {}, {}, 0);
  control({0x21, 0x20, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00}, {0x80, 0x25, 0, 0, 0, 0, 8}, {}, 0);
  control({0x21, 0x22, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, {}, {}, -32);  // SET_CONTROL_LINE_STATE stalls
  const fs::path original = write("cdc.pcap", std::string(pcap.bytes().begin(), pcap.bytes().end()));
  auto session = import_capture_file(original);
  ASSERT_TRUE(session) << session.error();
  const fs::path exported = write("cdc.pcapng", render_pcapng_export(*session));

  const struct {
    std::uint8_t request;
    std::size_t frames;  // a request's submission; a failed one's completion too
  } cases[] = {{0x06, 2}, {0x09, 1}, {0x20, 1}, {0x22, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.request});
    const auto row = std::find_if(session->rows.begin(), session->rows.end(), [&](const TransactionRow& r) {
      return r.setup && r.setup->bRequest == c.request;
    });
    ASSERT_NE(row, session->rows.end());
    const std::string filter = generate_reproducer(*row, {}, nullptr, 3);
    EXPECT_EQ(frames_matching(exported, filter), c.frames) << filter;
    EXPECT_EQ(frames_matching(original, filter), c.frames) << filter;
  }
}

}  // namespace
}  // namespace quillon
