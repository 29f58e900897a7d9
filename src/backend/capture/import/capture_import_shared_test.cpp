// Imports the shared third-party reference captures and checks the URB events
// and their pairing against the per-frame ground truth beside each file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "backend/capture/import/capture_import.h"
#include "domain/devices/device_attribution.h"
#include "domain/session/session_model.h"
#include "domain/testing/interface_readings.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/status_explanation.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "pcap-core/testing/tshark_table.h"
#include "pcap-core/testing/two_interface_copy.h"
#include "usb-core/convert/transfer_fields.h"
#include "usb-core/stats/completion_verdict.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::TsharkTable;

std::uint64_t hex_value(const std::string& text) { return std::stoull(text, nullptr, 16); }
std::int32_t signed_hex(const std::string& text) { return static_cast<std::int32_t>(hex_value(text)); }

UsbTransferType type_of_code(std::uint64_t code) {
  switch (code) {
    case 0: return UsbTransferType::Isochronous;
    case 1: return UsbTransferType::Interrupt;
    case 2: return UsbTransferType::Control;
    case 3: return UsbTransferType::Bulk;
    default: return UsbTransferType::Unknown;
  }
}

struct Imported {
  CaptureSession session;
  TsharkTable main;
  TsharkTable extra;
};

std::optional<Imported> import_shared(const std::string& name) {
  auto dir = testing::shared_captures_dir();
  if (!dir) return std::nullopt;
  auto session = import_capture_file(*dir / name);
  EXPECT_TRUE(session) << name << ": " << session.error();
  auto main = TsharkTable::load(*dir / (name + ".tshark.tsv"));
  auto extra = TsharkTable::load(*dir / (name + ".tshark-extra.tsv"));
  if (!session || !main || !extra) return std::nullopt;
  return Imported{std::move(session).value(), std::move(*main), std::move(*extra)};
}

// Completions that find an open submission of the same URB id, latest first.
std::size_t expected_pairs(const TsharkTable& main, const TsharkTable& extra, const char* id_column) {
  std::map<std::string, int> open;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < main.size(); ++i) {
    const std::string type = main.at(i, "usb.urb_type");
    const std::string urb = extra.at(i, id_column);
    if (type == "'S'") {
      ++open[urb];
    } else if ((type == "'C'" || type == "'E'") && open[urb] > 0) {
      --open[urb];
      ++pairs;
    }
  }
  return pairs;
}

std::size_t rows_with_both_events(const CaptureSession& s) {
  std::size_t n = 0;
  for (const auto& row : s.rows) n += row.submitPacketId && row.completePacketId;
  return n;
}

class UsbmonGroundTruth : public ::testing::TestWithParam<const char*> {};

TEST_P(UsbmonGroundTruth, EventsMatchAndEverySubmissionPairsWithItsCompletion) {
  if (!testing::shared_captures_dir()) GTEST_SKIP() << "shared captures not present";
  auto imported = import_shared(GetParam());
  ASSERT_TRUE(imported);
  const auto& [s, main, extra] = *imported;
  ASSERT_EQ(s.records.size(), main.size());
  for (std::size_t i = 0; i < main.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    const UsbTransfer& t = s.records[i].transfer;
    EXPECT_EQ(t.id, "packet-" + std::to_string(i));
    const std::string type = main.at(i, "usb.urb_type");
    EXPECT_EQ(t.eventType, type == "'S'" ? "submission" : type == "'C'" ? "callback" : "submit-error");
    EXPECT_EQ(t.urbId, format_urb_id(hex_value(extra.at(i, "usb.urb_id"))));
    EXPECT_EQ(t.transferType, type_of_code(hex_value(main.at(i, "usb.transfer_type"))));
    EXPECT_EQ(t.endpoint, hex_value(main.at(i, "usb.endpoint_address")));
    EXPECT_EQ(t.address, std::stoi(main.at(i, "usb.device_address")));
    EXPECT_EQ(t.bus, std::stoi(main.at(i, "usb.bus_id")));
    EXPECT_EQ(t.requestedLength, std::stoull(main.at(i, "usb.urb_len")));
    if (type == "'S'") {
      EXPECT_FALSE(t.status);
    } else {
      EXPECT_EQ(t.status, std::stoi(main.at(i, "usb.urb_status")));
    }
    if (t.transferType != UsbTransferType::Isochronous) {
      EXPECT_EQ(t.capturedLength, std::stoull(main.at(i, "usb.data_len")));
    }
    const std::string request_type = main.at(i, "usb.bmRequestType");
    if (!request_type.empty() && type == "'S'") {
      ASSERT_TRUE(t.setup);
      EXPECT_EQ(t.setup->bmRequestType, hex_value(request_type));
      // Class dissectors move wLength into fields of their own.
      const std::string length = main.at(i, "usb.setup.wLength");
      if (!length.empty()) {
        EXPECT_EQ(t.setup->wLength, std::stoul(length));
      }
    }
  }
  EXPECT_EQ(rows_with_both_events(s), expected_pairs(main, extra, "usb.urb_id"));
}

INSTANTIATE_TEST_SUITE_P(Shared, UsbmonGroundTruth,
                         ::testing::Values("enum-1.pcapng", "hid-keyboard-1.pcap", "cdc-acm-1.pcapng",
                                           "audio-1.pcapng", "hid-mouse-2.pcapng", "msc-1.pcapng"));

TEST(SharedCaptureImport, WindowsStatusesMapThroughTheStatusTable) {
  if (!testing::shared_captures_dir()) GTEST_SKIP() << "shared captures not present";
  for (const char* name : {"hid-tablet-2.pcapng", "hid-keyboard-7.pcap", "hid-keyboard-4.pcapng"}) {
    SCOPED_TRACE(name);
    auto imported = import_shared(name);
    ASSERT_TRUE(imported);
    const auto& [s, main, extra] = *imported;
    // Header-only records of transfer types 0xfe/0xff still convert: every frame is an event.
    ASSERT_EQ(s.records.size(), main.size());
    // Each file holds one device. A failure after its last answer is its
    // unplug: hid-tablet-2 ends with XACT_ERRORs on two interrupt pipes and
    // the aborts of its three pipes, which fail as the device is gone.
    std::size_t errors = 0;
    std::size_t failures_since_answer = 0;
    for (std::size_t i = 0; i < main.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      const UsbTransfer& t = s.records[i].transfer;
      EXPECT_EQ(t.urbId, format_urb_id(hex_value(extra.at(i, "usb.irp_id"))));
      // Older USBPcap builds record a control transfer's stages on endpoint 0x00 or 0x80 whatever
      // the request's direction; the import puts them on the direction of the setup.
      const unsigned endpoint = hex_value(main.at(i, "usb.endpoint_address")) & 0x8F;
      if (t.transferType == UsbTransferType::Control) {
        EXPECT_EQ(t.endpoint & 0x0F, endpoint & 0x0F);
      } else {
        EXPECT_EQ(t.endpoint, endpoint);
      }
      EXPECT_EQ(t.address, std::stoi(main.at(i, "usb.device_address")));
      EXPECT_EQ(t.bus, std::stoi(main.at(i, "usb.bus_id")));
      const bool completion = hex_value(main.at(i, "usb.irp_info.direction")) & 1;
      EXPECT_EQ(t.eventType, completion ? "callback" : "submission");
      if (!completion) {
        EXPECT_FALSE(t.status);
        continue;
      }
      const std::int32_t status = signed_hex(extra.at(i, "usb.usbd_status"));
      ASSERT_EQ(t.status, status);
      EXPECT_EQ(explain_status(*t.status).is_error, status < 0);
      // The host's own cancels keep their status but are no errors.
      const bool failure = status < 0 && !is_routine_failure_status(status);
      errors += failure;
      failures_since_answer = status == 0 ? 0 : failures_since_answer + failure;
    }
    errors -= failures_since_answer;
    if (std::string_view(name) == "hid-tablet-2.pcapng") EXPECT_EQ(errors, 0u);
    EXPECT_EQ(s.snapshot.statistics.errorCount, errors);
    EXPECT_EQ(s.snapshot.diagnostics.size(), errors);
    std::size_t error_rows = 0;
    for (const auto& row : s.rows) error_rows += row.isError;
    EXPECT_GE(error_rows, errors > 0 ? 1u : 0u);
    for (const auto& device : s.snapshot.devices) EXPECT_EQ(device.platform, HostPlatform::Windows);
  }
}

TEST(SharedCaptureImport, MacosRecordsFollowTheirHeader) {
  if (!testing::shared_captures_dir()) GTEST_SKIP() << "shared captures not present";
  auto imported = import_shared("vendor-2.pcapng");
  ASSERT_TRUE(imported);
  const auto& [s, main, extra] = *imported;
  ASSERT_EQ(s.records.size(), main.size());
  std::size_t stalls = 0;
  for (std::size_t i = 0; i < main.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    const UsbTransfer& t = s.records[i].transfer;
    const bool completion = extra.at(i, "usb.darwin.request_type") == "1";
    EXPECT_EQ(t.eventType, completion ? "callback" : "submission");
    EXPECT_EQ(t.endpoint, hex_value(extra.at(i, "usb.darwin.endpoint_address")));
    EXPECT_EQ(t.address, std::stoi(extra.at(i, "usb.darwin.device_address")));
    EXPECT_EQ(t.bus, hex_value(extra.at(i, "usb.darwin.location_id")) >> 24);
    const auto endpoint_type = std::stoi(extra.at(i, "usb.darwin.endpoint_type"));
    EXPECT_EQ(t.transferType, endpoint_type == 0 ? UsbTransferType::Control : UsbTransferType::Bulk);
    if (completion) {
      EXPECT_EQ(t.status, signed_hex(extra.at(i, "usb.darwin.io_status")));
      EXPECT_EQ(t.actualLength, std::stoull(extra.at(i, "usb.darwin.io_len")));
      stalls += t.status != 0;
    } else {
      EXPECT_FALSE(t.status);
    }
    const std::string request_type = main.at(i, "usb.bmRequestType");
    if (!request_type.empty()) {
      ASSERT_TRUE(t.setup);
      EXPECT_EQ(t.setup->bmRequestType, hex_value(request_type));
      EXPECT_EQ(t.setup->bRequest, std::stoul(main.at(i, "usb.setup.bRequest")));
      EXPECT_EQ(t.setup->wLength, std::stoul(main.at(i, "usb.setup.wLength")));
      EXPECT_EQ(t.requestedLength, t.setup->wLength);
    }
  }
  EXPECT_EQ(stalls, 8u);
  ASSERT_FALSE(s.snapshot.devices.empty());
  EXPECT_EQ(s.snapshot.devices[0].platform, HostPlatform::Macos);
  EXPECT_EQ(s.snapshot.devices[0].vid, "04b4");
  EXPECT_EQ(s.snapshot.devices[0].pid, "8613");
}

// The capture as a pcapng file ending with interface statistics that count
// `dropped` events: a pcapng file with the block added, a little-endian
// classic pcap file's records moved into one.
testing::Bytes with_dropped_events(const testing::Bytes& file, std::uint64_t dropped) {
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
  };
  testing::PcapngBuilder out;
  if (u32(0) == 0x0A0D0D0A) {
    out.raw(file);
  } else {
    const bool nanoseconds = u32(0) == 0xA1B23C4D;
    EXPECT_TRUE(nanoseconds || u32(0) == 0xA1B2C3D4);
    out.section().interface(static_cast<std::uint16_t>(u32(20)), u32(16),
                            nanoseconds ? std::optional<std::uint8_t>(9) : std::nullopt);
    const std::uint64_t per_second = nanoseconds ? 1'000'000'000ull : 1'000'000ull;
    for (std::size_t at = 24; at + 16 <= file.size();) {
      const std::uint32_t captured = u32(at + 8);
      const std::span<const std::uint8_t> data(file.data() + at + 16, std::min<std::size_t>(captured, file.size() - at - 16));
      out.enhanced(0, u32(at) * per_second + u32(at + 4), data, u32(at + 12));
      at += 16 + captured;
    }
  }
  out.statistics(0, 0, dropped);
  return out.bytes();
}

// Every shared capture saved with interface statistics that count 5 dropped
// events reads as it does without them, but that at most 5 rows read LOST
// and none in a Windows capture, which misses completions with no drop at
// all (a mass-storage disk's IRP carrying command, data and status; a
// keyboard's Device Qualifier request handing its IRP to the next request).
TEST(SharedCaptureImport, FiveDroppedEventsCostAtMostFiveRows) {
  auto dir = testing::shared_captures_dir();
  if (!dir) GTEST_SKIP() << "shared captures not present";
  std::size_t imported = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(*dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".pcap") && !name.ends_with(".pcapng")) continue;
    auto plain = import_capture_file(entry.path());
    if (!plain) continue;  // not USB
    SCOPED_TRACE(name);
    std::ifstream in(entry.path(), std::ios::binary);
    const testing::Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto counted = import_capture(with_dropped_events(file, 5), entry.path().parent_path() / (name + "-dropped.pcapng"));
    ASSERT_TRUE(counted) << counted.error();
    ++imported;
    EXPECT_EQ(counted->snapshot.statistics.droppedEvents, 5u);
    ASSERT_EQ(counted->rows.size(), plain->rows.size());
    std::size_t lost = 0;
    for (std::size_t i = 0; i < counted->rows.size(); ++i) {
      TransactionRow row = counted->rows[i];
      lost += reads_lost(row);
      if (reads_lost(row) || row.completionMaybeLost) {
        EXPECT_FALSE(row.deviceKey.view().starts_with("windows:")) << row.seq;
      }
      row.completionLost = false;
      row.completionMaybeLost = false;
      EXPECT_EQ(row, plain->rows[i]) << row.seq;
    }
    EXPECT_LE(lost, 5u);
  }
  EXPECT_GE(imported, 20u);
}

// A keyboard whose configuration descriptor the capture does not hold: its
// reports are interrupt rows of no known class (INTR), and HID Reports holds
// them beside the HID class requests, in the paired and the raw view alike.
// The raw view shows the records of exactly the rows the paired view shows,
// and the sidebar counts what the table shows.
TEST(SharedCaptureImport, HidReportsHoldAKeyboardWhoseClassIsNotShown) {
  const auto dir = testing::shared_captures_dir();
  const fs::path path = dir ? *dir / ".." / "heldout" / "captures4" / "usbmon-kbd-dell.pcap" : fs::path();
  std::error_code ec;
  if (!dir || !fs::is_regular_file(path, ec)) GTEST_SKIP() << "held-out capture not present";
  auto imported = import_capture_file(path);
  ASSERT_TRUE(imported) << imported.error();
  SessionModel model = initial_session_state();
  load_capture_session(model, std::move(imported).value(), SessionSource::from_file(path.string()));
  model.preset = QuickFilterPreset::Hid;
  refresh_trace_view(model);
  const TraceView& view = model.trace;
  EXPECT_EQ(view.visibleRows.size(), 377u);
  EXPECT_EQ(model.rows.size(), 379u);
  EXPECT_EQ(view.visibleRecords.size(), 752u);
  EXPECT_EQ(model.records.size(), 756u);
  EXPECT_EQ(model.preset_counts[QuickFilterPreset::Hid], view.visibleRows.size());

  std::set<std::string> row_packets;
  std::size_t reports = 0;
  for (const std::size_t p : view.visibleRows) {
    const TransactionRow& row = model.rows[p];
    reports += row.transferType == UsbTransferType::Interrupt && row.endpoint == 0x81;
    row_packets.insert(row.primaryPacketId.str());
    if (row.submitPacketId) row_packets.insert(row.submitPacketId->str());
    if (row.completePacketId) row_packets.insert(row.completePacketId->str());
  }
  EXPECT_EQ(reports, 93u);
  std::set<std::string> record_packets;
  for (const std::size_t p : view.visibleRecords) record_packets.insert(model.records[p].transfer.id.str());
  EXPECT_EQ(record_packets, row_packets);
}

// A racing wheel's report descriptor, read in the same capture, declares a
// joystick's or a game pad's application holding a Pointer physical
// collection: its interrupt reports carry a steering axis X and pedals, and
// read as the reports they are, still HID's, not as a mouse's moves. The
// mice and the tablet, whose descriptors declare a mouse's or a digitizer's
// application, read as pointers.
TEST(SharedCaptureImport, AReportReadsAsItsDescriptorsApplicationSays) {
  const auto dir = testing::shared_captures_dir();
  if (!dir) GTEST_SKIP() << "shared captures not present";
  const auto pointer_rows = [](const CaptureSession& s) {
    return std::count_if(s.rows.begin(), s.rows.end(), [](const TransactionRow& row) {
      return row.badge.view() == "HID" && row.summary.view().starts_with("buttons=");
    });
  };
  const struct {
    fs::path path;
    long pointers;
  } pointers[] = {
      {*dir / "hid-mouse-1.pcapng", 8407},
      {*dir / "hid-tablet-2.pcapng", 5422},
      {*dir / ".." / "heldout" / "captures3" / "usbmon-kbd-mouse.pcapng", 1},
  };
  std::error_code ec;
  for (const auto& c : pointers) {
    if (!fs::is_regular_file(c.path, ec)) continue;
    auto imported = import_capture_file(c.path);
    ASSERT_TRUE(imported) << c.path << ": " << imported.error();
    EXPECT_EQ(pointer_rows(*imported), c.pointers) << c.path;
  }

  const fs::path wheel = *dir / ".." / "heldout" / "captures7" / "usbmon-t300rs-fw33-init.pcapng";
  if (!fs::is_regular_file(wheel, ec)) GTEST_SKIP() << "held-out capture not present";
  auto imported = import_capture_file(wheel);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(pointer_rows(*imported), 0);
  std::size_t reports = 0;
  std::size_t output_reports = 0;
  for (const TransactionRow& row : imported->rows) {
    if (row.transferType != UsbTransferType::Interrupt) continue;
    // The descriptor declares no report IDs: a report's first byte is its
    // data, never named as an ID, in either direction.
    EXPECT_EQ(row.summary.view().find("report"), std::string_view::npos) << row.seq << ": " << row.summary.view();
    if (row.endpoint != 0x82) {
      if (row.direction == UsbDirection::Out && row.summary.view().ends_with(" bytes")) ++output_reports;
      continue;
    }
    EXPECT_EQ(row.badge.view(), "HID") << row.seq;
    if (row.actualLength == 0) continue;  // cancelled, or the device gone
    ++reports;
    // Each payload is its one 27-byte report, whatever its first byte.
    EXPECT_EQ(row.summary.view(), "27 bytes") << row.seq;
  }
  EXPECT_EQ(reports, 11u);
  EXPECT_GT(output_reports, 0u);
  std::size_t events = 0;
  for (const DecodedEvent& e : imported->snapshot.decodedEvents) {
    if (e.decoder.view() != "hid") continue;
    ++events;
    EXPECT_EQ(e.event.view(), "Interrupt Report") << e.packetId.str();
  }
  EXPECT_GT(events, 0u);
  // HID Reports holds the wheel's rows as before: every row badged HID.
  SessionModel model = initial_session_state();
  load_capture_session(model, std::move(imported).value(), SessionSource::from_file(wheel.string()));
  model.preset = QuickFilterPreset::Hid;
  refresh_trace_view(model);
  EXPECT_EQ(model.preset_counts[QuickFilterPreset::Hid], 27u);
  EXPECT_EQ(model.trace.visibleRows.size(), 27u);
}

// A firmware loader its hub resets reads its device descriptor at address 0
// and again at the address it held (the host controller gives addresses
// itself); later it comes back renumerated, as another product at a new
// address, and is reset there too. Each reading at address 0 is the device's
// that answers next as it was answered there.
TEST(SharedCaptureImport, AResetDeviceKeepsWhatItSaidAtAddressZero) {
  const auto dir = testing::shared_captures_dir();
  const fs::path path = dir ? *dir / ".." / "heldout" / "captures8" / "usbmon-fx2-xray-resets.pcapng" : fs::path();
  std::error_code ec;
  if (!dir || !fs::is_regular_file(path, ec)) GTEST_SKIP() << "held-out capture not present";
  auto imported = import_capture_file(path);
  ASSERT_TRUE(imported) << imported.error();
  const CaptureSession& s = *imported;

  // The reads at address 0, by the frame that opens them.
  std::vector<std::pair<std::uint64_t, std::string>> reads;
  for (const PreviewedTransfer& r : s.records) {
    if (r.transfer.address != 0 || is_completion_record(r.transfer)) continue;
    reads.emplace_back(packet_number(r.transfer.id) + 1, r.transfer.deviceKey.str());
  }
  EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::string>>{{49, "linux:1:116"},
                                                                       {73, "linux:1:116"},
                                                                       {95, "linux:1:116"},
                                                                       {345, "linux:1:117"},
                                                                       {379, "linux:1:117"},
                                                                       {399, "linux:1:117"}}));
  ASSERT_GT(s.rows.size(), 48u);
  EXPECT_EQ(s.rows[37].deviceKey, "linux:1:116");
  EXPECT_EQ(s.rows[48].deviceKey, "linux:1:116");

  // Each device holds only its own device descriptors.
  std::map<std::string, std::set<std::string>> products;
  for (const UsbDescriptorNode& node : s.snapshot.descriptors) {
    if (node.kind != "device-descriptor") continue;
    const auto pid = node.fields.find("PID");
    ASSERT_NE(pid, node.fields.end());
    products[node.deviceKey].insert(pid->second);
  }
  EXPECT_EQ(products["linux:1:116"], (std::set<std::string>{"0x2009"}));
  EXPECT_EQ(products["linux:1:117"], (std::set<std::string>{"0x2030"}));
  std::vector<std::string> devices;
  for (const UsbDeviceSummary& d : s.snapshot.devices) {
    devices.push_back(d.key + "=" + d.vid.value_or("?") + ":" + d.pid.value_or("?"));
  }
  EXPECT_EQ(std::count(devices.begin(), devices.end(), "linux:1:116=5328:2009"), 1);
  EXPECT_EQ(std::count(devices.begin(), devices.end(), "linux:1:117=5328:2030"), 1);
  for (const UsbDeviceSummary& d : s.snapshot.devices) EXPECT_NE(d.key, "linux:1:0");
}

TEST(SharedCaptureImport, ContainersAndForeignFiles) {
  auto dir = testing::shared_captures_dir();
  if (!dir) GTEST_SKIP() << "shared captures not present";
  auto renamed = import_capture_file(*dir / "hid-tablet-3.pcap");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->records.size(), 498u);
  EXPECT_EQ(renamed->title, "hid-tablet-3.pcap");

  auto gz = import_capture_file(*dir / "msc-4.pcapng.gz");
  ASSERT_FALSE(gz);
  EXPECT_EQ(gz.error(), "PCAP read failed: gzip-compressed capture: decompress it first");

  auto bluetooth = import_capture_file(*dir / "nonusb-1.pcap");
  ASSERT_FALSE(bluetooth);
  EXPECT_EQ(bluetooth.error(),
            "Unsupported link type DLT 201. Quillon imports USBPcap (249), Linux usbmon (220/189), and macOS USB (266).");

  auto mixed = import_capture_file(*dir / "multi-1.pcapng");
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_EQ(mixed->records.size(), 6850u);
}

// Every shared capture as a file recording its bus on two interfaces holds
// it: each record again on a second interface, the two written in blocks of
// 1 to 64 records in turn. Each interface's rows read as the capture's alone,
// so the rows, the error rows and the error count are exactly twice its own.
// msc-1 (bulk-only STALLs) and hid-keyboard-1 (an unplug) at every block
// size, the others at a spread of them.
TEST(SharedCaptureImport, EachOfTwoInterfacesReadsAsTheCaptureAlone) {
  const auto dir = testing::shared_captures_dir();
  if (!dir) GTEST_SKIP() << "shared captures not present";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(*dir)) {
    if (fs::exists(entry.path().string() + ".tshark.tsv")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::size_t compared = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    auto alone = import_capture_file(path);
    if (!alone) continue;  // not USB, or compressed
    ++compared;
    std::set<std::uint8_t> interfaces;
    for (const auto& row : alone->rows) interfaces.insert(row.captureInterface);
    const std::string name = path.filename().string();
    std::vector<std::size_t> blocks = {1, 2, 3, 5, 8, 13, 21, 40, 64};
    if (name == "msc-1.pcapng" || name == "hid-keyboard-1.pcap") {
      blocks.clear();
      for (std::size_t block = 1; block <= 64; ++block) blocks.push_back(block);
    }
    const std::vector<std::uint8_t> content = testing::read_file_bytes(path);
    for (const std::size_t block : blocks) {
      SCOPED_TRACE(::testing::Message() << "blocks of " << block);
      const auto file = testing::two_interface_copy(content, block, 3);
      ASSERT_TRUE(file);
      auto both = import_capture(*file, path.filename().string() + ".pcapng");
      ASSERT_TRUE(both) << both.error();
      for (const std::uint8_t on : interfaces) {
        const std::vector<std::string> expected = testing::readings_on(alone->rows, on);
        for (const int copy : {0, 1}) {
          EXPECT_EQ(testing::first_difference(testing::readings_on(both->rows, 2 * on + copy), expected), "")
              << "interface " << int{on} << (copy ? ", copy" : "");
        }
      }
      EXPECT_EQ(both->rows.size(), 2 * alone->rows.size());
      EXPECT_EQ(both->snapshot.statistics.errorCount, 2 * alone->snapshot.statistics.errorCount);
    }
  }
  EXPECT_GE(compared, 20u);
}

// USBPcap writes an OUT transfer's bytes with its submission and a completion
// that carries none and no count. In every Windows capture, shared and held
// out, an OUT row that succeeded reads the bytes its submission sent, as
// tshark gives the submission's data length; one that failed with bytes to
// send, or whose submission is not in the file, reads no length; no such row
// reads as having sent nothing of what it asked. A completion that carries
// bytes (an older capture's data stage, recorded apart) reads what it
// carries. The serial adapter's writes are among them.
TEST(SharedCaptureImport, WindowsWritesReadWhatTheirSubmissionsSent) {
  const auto dir = testing::shared_captures_dir();
  if (!dir) GTEST_SKIP() << "shared captures not present";
  std::vector<fs::path> files;
  for (const fs::path& where : {*dir, *dir / ".." / "heldout"}) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(where, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("usbpcap-") && fs::exists(entry.path().string() + ".tshark.tsv")) {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  std::size_t writes = 0;
  std::size_t serial_writes = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    auto imported = import_capture_file(path);
    if (!imported) continue;  // compressed
    const auto main = TsharkTable::load(path.string() + ".tshark.tsv");
    ASSERT_TRUE(main);
    const CaptureSession& s = *imported;
    ASSERT_EQ(s.records.size(), main->size());
    std::map<std::string, std::size_t> frame_of;
    for (std::size_t i = 0; i < s.records.size(); ++i) frame_of[s.records[i].transfer.id.str()] = i;
    const auto data_length = [&](const CompactId& id) {
      return std::stoull(main->at(frame_of.at(id.str()), "usb.data_len"));
    };
    for (const TransactionRow& row : s.rows) {
      if (row.direction != UsbDirection::Out || !row.completePacketId) continue;
      SCOPED_TRACE(row.seq);
      if (const std::uint64_t carried = data_length(*row.completePacketId); carried > 0) {
        EXPECT_EQ(row.actualLength, carried);
        continue;
      }
      if (!row.submitPacketId) {
        EXPECT_FALSE(shows_actual_length(row));
        continue;
      }
      std::uint64_t sent = data_length(*row.submitPacketId);
      if (row.setup) sent -= 8;  // the setup stage shares the record
      if ((!row.status || *row.status < 0) && sent > 0) {
        EXPECT_FALSE(shows_actual_length(row));
        continue;
      }
      ASSERT_TRUE(shows_actual_length(row));
      EXPECT_EQ(row.actualLength, sent);
      EXPECT_EQ(row.summary.view().find("(0/"), std::string_view::npos) << row.summary.view();
      if (row.transferType != UsbTransferType::Control && sent > 0) {
        ++writes;
        serial_writes += path.filename() == "usbpcap-ch340.pcapng";
      }
    }
  }
  EXPECT_GT(writes, 5000u);
  EXPECT_GT(serial_writes, 0u);
}

}  // namespace
}  // namespace quillon
