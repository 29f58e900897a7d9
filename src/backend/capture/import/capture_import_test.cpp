#include "backend/capture/import/capture_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "domain/testing/interface_readings.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/verdict/session_verdicts.h"
#include "pcap-core/pcap/capture/capture_file.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "pcap-core/testing/two_interface_copy.h"
#include "usb-core/testing/link_header_builder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::PcapBuilder;
using testing::PcapngBuilder;
using testing::UsbmonHeader;
using testing::UsbpcapHeader;

Bytes sequence(std::size_t n, std::uint8_t first = 0) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// A device descriptor of VID 0x1209, PID 0xb501, class 0 (per interface).
const Bytes kDeviceDescriptor = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x09,
                                 0x12, 0x01, 0xb5, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};

UsbmonHeader get_device_descriptor_submit(std::uint64_t urb) {
  UsbmonHeader h;
  h.urb_id = urb;
  h.event = 'S';
  h.transfer_type = 2;
  h.endpoint = 0x80;
  h.device = 2;
  h.bus = 1;
  h.setup_flag = 0;
  h.setup = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  h.length = 18;
  return h;
}

UsbmonHeader completion_of(UsbmonHeader h, std::int32_t status) {
  h.event = 'C';
  h.status = status;
  h.setup_flag = '-';
  return h;
}

Result<CaptureSession> import_bytes(const Bytes& bytes, const fs::path& path = "/captures/bench.pcap") {
  return import_capture(bytes, path);
}

std::string import_error(const Bytes& bytes) {
  auto session = import_bytes(bytes);
  return session ? std::string("<imported>") : session.error();
}

TEST(CaptureImport, RefusalTexts) {
  const Bytes ethernet_frame = sequence(60);
  const Bytes one_record = PcapBuilder(220).record(1, 0, sequence(64)).bytes();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const Case cases[] = {
      {"reader error", Bytes{0x1e, 0x8b, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       "PCAP read failed: unsupported pcap magic"},
      {"gzip", Bytes{0x1f, 0x8b, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       "PCAP read failed: gzip-compressed capture: decompress it first"},
      {"cut inside the first record", Bytes(one_record.begin(), one_record.end() - 10),
       "PCAP read failed: file ends inside record 1; 0 records read"},
      {"too short", Bytes{1, 2}, "PCAP read failed: capture file is too short"},
      {"header only", PcapBuilder(220).bytes(), "No USB records found in capture file."},
      {"ethernet", PcapBuilder(1).record(1, 0, ethernet_frame).bytes(),
       "This file uses network link type DLT 1 (Ethernet/IP), not USB. Open network PCAPs in Wirevale."},
      {"raw ip", PcapBuilder(101).record(1, 0, ethernet_frame).bytes(),
       "This file uses network link type DLT 101 (Ethernet/IP), not USB. Open network PCAPs in Wirevale."},
      {"bluetooth", PcapBuilder(147).record(1, 0, ethernet_frame).bytes(),
       "Unsupported link type DLT 147. Quillon imports USBPcap (249), Linux usbmon (220/189), and macOS USB (266)."},
      {"usb records all too short", PcapBuilder(220).record(1, 0, sequence(63)).record(2, 0, sequence(10)).bytes(),
       "No readable USB records in capture file: every DLT 220 record is too short or malformed for its header."},
  };
  for (const auto& c : cases) EXPECT_EQ(import_error(c.bytes), c.message) << c.name;
}

TEST(CaptureImport, FileReadFailures) {
  const fs::path dir = fs::temp_directory_path() / "quillon-import-test-dir";
  fs::create_directories(dir);
  auto missing = import_capture_file(dir / "does-not-exist.pcap");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "PCAP read failed: No such file or directory");
  auto directory = import_capture_file(dir);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "PCAP read failed: Is a directory");
  fs::remove_all(dir);
}

TEST(CaptureImport, SessionOfAPairedControlTransfer) {
  const auto submit = get_device_descriptor_submit(0xffff888011112222ull);
  const auto complete = completion_of(submit, 0);
  const Bytes file = PcapBuilder(220)
                         .record(1767225600, 250, submit.record())
                         .record(1767225600, 1250, complete.record(kDeviceDescriptor))
                         .bytes();
  const fs::path path = fs::temp_directory_path() / "quillon-enum.pcap";
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size()); }
  auto imported = import_capture_file(path);
  fs::remove(path);
  ASSERT_TRUE(imported) << imported.error();
  const CaptureSession& s = *imported;

  EXPECT_TRUE(std::regex_match(s.snapshot.sessionId,
                               std::regex("import-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << s.snapshot.sessionId;
  EXPECT_EQ(s.title, "quillon-enum.pcap");
  EXPECT_EQ(s.snapshot.metadata, (TextMap{{"sourcePath", path.string()}, {"title", "quillon-enum.pcap"}}));
  EXPECT_EQ(s.snapshot.state.status, CaptureStatus::Finished);
  EXPECT_EQ(s.snapshot.state.startedAt, "2026-01-01T00:00:00.000250Z");
  EXPECT_EQ(s.snapshot.state.endedAt, "2026-01-01T00:00:00.001250Z");
  EXPECT_FALSE(s.snapshot.state.error);
  EXPECT_FALSE(s.snapshot.request);
  EXPECT_FALSE(s.snapshot.adapter);
  EXPECT_TRUE(s.snapshot.timeline.empty());
  EXPECT_TRUE(s.snapshot.annotations.empty());
  EXPECT_EQ(s.snapshot.filters, PacketFilter{});

  ASSERT_EQ(s.records.size(), 2u);
  EXPECT_EQ(s.records[0].transfer.id, "packet-0");
  EXPECT_FALSE(s.records[0].transfer.dataRef);
  EXPECT_EQ(s.records[1].transfer.id, "packet-1");
  EXPECT_EQ(s.records[1].transfer.dataRef, "payload-1");
  EXPECT_EQ(s.payloads.size(), 1u);
  EXPECT_EQ(s.payloads.at("packet-1"), kDeviceDescriptor);
  EXPECT_EQ(s.records[1].payloadPreviewLength, 18u);
  EXPECT_EQ(s.records[1].payloadPreview.hex().substr(0, 11), "12 01 00 02");

  ASSERT_EQ(s.snapshot.descriptors.size(), 1u);
  EXPECT_EQ(s.snapshot.descriptors[0].id, "desc-0");
  EXPECT_EQ(s.snapshot.descriptors[0].packetId, "packet-1");

  ASSERT_EQ(s.snapshot.devices.size(), 1u);
  const UsbDeviceSummary& device = s.snapshot.devices[0];
  EXPECT_EQ(device.key, "linux:1:2");
  EXPECT_EQ(device.platform, HostPlatform::Linux);
  EXPECT_EQ(device.vid, "1209");
  EXPECT_EQ(device.pid, "b501");
  EXPECT_EQ(device.deviceClass, "Per-interface");
  EXPECT_EQ(device.product, "USB Device Bus 1 Addr 2");

  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0].submitPacketId, "packet-0");
  EXPECT_EQ(s.rows[0].completePacketId, "packet-1");
  EXPECT_EQ(s.rows[0].durationUs, 1000u);
  EXPECT_EQ(s.snapshot.statistics.totalPackets, 2u);
  EXPECT_TRUE(s.snapshot.diagnostics.empty());
}

TEST(CaptureImport, IdsKeepRecordIndicesAcrossSkippedRecords) {
  // Interface 0 is Ethernet, interface 1 usbmon: the first USB record is record 3.
  UsbmonHeader bulk;
  bulk.event = 'C';
  bulk.status = -32;
  bulk.length = 4;
  UsbmonHeader failed = bulk;
  failed.urb_id += 0x100;
  failed.status = -71;
  PcapngBuilder b;
  b.section().interface(1).interface(220);
  for (int i = 0; i < 3; ++i) b.enhanced(0, 1000 + i, sequence(60));
  b.enhanced(1, 2000, bulk.record(sequence(4)));
  b.enhanced(0, 2001, sequence(60));
  b.enhanced(1, 2002, Bytes(20, 0));  // too short for its header: consumes index 5
  b.enhanced(1, 2003, failed.record());
  auto imported = import_bytes(b.bytes());
  ASSERT_TRUE(imported) << imported.error();
  const CaptureSession& s = *imported;
  ASSERT_EQ(s.records.size(), 2u);
  EXPECT_EQ(s.records[0].transfer.id, "packet-3");
  EXPECT_EQ(s.records[0].transfer.dataRef, "payload-3");
  EXPECT_EQ(s.records[1].transfer.id, "packet-6");
  EXPECT_FALSE(s.records[1].transfer.dataRef);
  ASSERT_EQ(s.snapshot.diagnostics.size(), 2u);
  EXPECT_EQ(s.snapshot.diagnostics[0].id, "diag-0");
  EXPECT_EQ(s.snapshot.diagnostics[1].id, "diag-1");
  EXPECT_EQ(s.snapshot.state.startedAt, "1970-01-01T00:00:00.002000Z");
  EXPECT_EQ(s.snapshot.state.endedAt, "1970-01-01T00:00:00.002003Z");
}

// A bulk-only mass-storage command wrapper (CBW) and status wrapper (CSW).
Bytes command_wrapper(std::uint32_t tag, std::uint32_t length, std::uint8_t flags, std::uint8_t operation) {
  Bytes b = {'U', 'S', 'B', 'C'};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  b.insert(b.end(), {flags, 0, 10, operation});
  b.resize(31, 0);
  return b;
}

Bytes status_wrapper(std::uint32_t tag, std::uint8_t status) {
  Bytes b = {'U', 'S', 'B', 'S'};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
  b.insert(b.end(), {0, 0, 0, 0, status});
  return b;
}

// usbmon0 records every bus, usbmon1 bus 1: a capture of both holds each
// event of bus 1 twice, the copies stamped alike or a few microseconds apart,
// either interface first. Each copy pairs with its own interface's copy of
// the submission: one row per copy, each a whole request judged by its own
// setup. A copy of the HID SET_IDLE a device may stall is no error in any
// count; a copy of a fault stays one. A copy whose interface was opened too
// late to record the submission is judged as its twin, stamped alike.
TEST(CaptureImport, CopiesOnTwoUsbmonInterfacesEachPairOnTheirOwn) {
  UsbmonHeader set_idle;
  set_idle.urb_id = 0xffff888011110000ull;
  set_idle.transfer_type = 2;
  set_idle.endpoint = 0x00;
  set_idle.setup_flag = 0;
  set_idle.setup = {0x21, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  UsbmonHeader configuration = get_device_descriptor_submit(0xffff888022220000ull);
  configuration.setup = {0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x09, 0x00};
  using Ids = std::vector<std::string>;
  const Ids whole{"packet-0>packet-2 request", "packet-1>packet-3 request", "packet-4>packet-6 request",
                  "packet-5>packet-7 request"};
  const struct {
    const char* what;
    std::uint64_t apart;  // microseconds between the two copies
    std::uint32_t first;  // the interface that records each event first
    bool late;            // the second copy of each submission is missing
    Ids rows, errors, excused;
  } cases[] = {
      {"stamped alike", 0, 0, false, whole, {"packet-6", "packet-7"}, {"packet-2", "packet-3"}},
      {"3 us apart", 3, 0, false, whole, {"packet-6", "packet-7"}, {"packet-2", "packet-3"}},
      {"19 us apart, usbmon1 first", 19, 1, false, whole, {"packet-6", "packet-7"}, {"packet-2", "packet-3"}},
      {"usbmon1 opened late",
       0,
       0,
       true,
       {"packet-0>packet-1 request", "->packet-2 request", "packet-3>packet-4 request", "->packet-5 request"},
       {"packet-4", "packet-5"},
       {"packet-1", "packet-2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PcapngBuilder b;
    b.section().interface(220).interface(220);
    std::uint64_t us = 1'767'225'600'000'000ull;
    for (const UsbmonHeader& submit : {set_idle, configuration}) {
      for (const UsbmonHeader& h : {submit, completion_of(submit, -32)}) {
        for (const std::uint32_t copy : {0u, 1u}) {
          if (copy == 1 && c.late && h.event == 'S') continue;
          const std::uint64_t at = us + copy * c.apart;
          UsbmonHeader stamped = h;
          stamped.ts_sec = static_cast<std::int64_t>(at / 1'000'000);
          stamped.ts_usec = static_cast<std::int32_t>(at % 1'000'000);
          b.enhanced(copy == 0 ? c.first : 1 - c.first, at, stamped.record());
        }
        us += 100;
      }
    }
    auto imported = import_bytes(b.bytes());
    ASSERT_TRUE(imported) << imported.error();
    const CaptureSession& s = *imported;
    std::vector<std::string> rows;
    std::vector<std::string> errors;
    for (const TransactionRow& row : s.rows) {
      rows.push_back(row.submitPacketId.value_or(CompactId("-")).str() + ">" +
                     row.completePacketId.value_or(CompactId("-")).str() + (row.setup ? " request" : ""));
      if (row.isError) errors.push_back(row.completePacketId.value_or(CompactId("-")).str());
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(s.snapshot.statistics.errorCount, 2u);
    std::vector<std::string> failed;
    for (const Diagnostic& d : s.snapshot.diagnostics) failed.push_back(d.related.front().id);
    EXPECT_EQ(failed, c.errors);
    std::vector<std::string> excused;
    for (const PreviewedTransfer& r : s.records) {
      if (r.failureExcused) excused.push_back(r.transfer.id.str());
    }
    EXPECT_EQ(excused, c.excused);
  }
}

// A mass-storage device recorded on two interfaces: the copies of each
// command come a few microseconds apart, so the second copy of a CBW arrives
// before the first copy of its completion. Each copy follows its own
// command, and reads as the other does: the CBW's completion is no data.
TEST(CaptureImport, MassStorageCopiesOnTwoInterfacesEachFollowTheirOwnCommand) {
  const auto wrapper = [](char kind, std::uint32_t tag, std::uint32_t length, std::uint8_t flags,
                          std::uint8_t operation) {
    return kind == 'S' ? status_wrapper(tag, 0) : command_wrapper(tag, length, flags, operation);
  };
  struct Step {
    std::uint64_t urb;
    std::uint8_t endpoint;
    Bytes data;  // sent by an OUT submission, answered by an IN completion
  };
  const std::vector<Step> steps = {
      {0x1000, 0x02, wrapper('C', 1, 0, 0x00, 0x00)},      // TEST UNIT READY
      {0x2000, 0x81, wrapper('S', 1, 0, 0, 0)},            // its status
      {0x1000, 0x02, wrapper('C', 2, 512, 0x80, 0x28)},    // READ(10)
      {0x3000, 0x81, sequence(512)},                       // its data
      {0x2000, 0x81, wrapper('S', 2, 0, 0, 0)},            // its status
  };
  PcapngBuilder b;
  b.section().interface(220).interface(220);
  std::uint64_t us = 1'767'225'600'000'000ull;
  for (const Step& step : steps) {
    UsbmonHeader submit;
    submit.urb_id = step.urb;
    submit.endpoint = step.endpoint;
    submit.length = static_cast<std::uint32_t>(step.data.size());
    const bool out = (step.endpoint & 0x80) == 0;
    UsbmonHeader complete = completion_of(submit, 0);
    for (const bool completion : {false, true}) {
      for (const std::uint32_t copy : {0u, 1u}) {
        const std::uint64_t at = us + copy * 3;
        UsbmonHeader h = completion ? complete : submit;
        h.ts_sec = static_cast<std::int64_t>(at / 1'000'000);
        h.ts_usec = static_cast<std::int32_t>(at % 1'000'000);
        const bool carries = out != completion;
        b.enhanced(copy, at, h.record(carries ? std::span<const std::uint8_t>(step.data) : std::span<const std::uint8_t>()));
      }
      us += 50;
    }
  }
  auto imported = import_bytes(b.bytes());
  ASSERT_TRUE(imported) << imported.error();
  const CaptureSession& s = *imported;
  ASSERT_EQ(s.rows.size(), 2 * steps.size());
  std::vector<std::string> first_copy;
  std::vector<std::string> second_copy;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    (i % 2 == 0 ? first_copy : second_copy).push_back(std::string(s.rows[i].summary.view()));
  }
  EXPECT_EQ(first_copy, second_copy);
  EXPECT_NE(first_copy[3].find("READ(10)"), std::string::npos) << first_copy[3];
  for (const std::size_t command : {0u, 2u}) {
    EXPECT_EQ(first_copy[command].find("data OUT"), std::string::npos) << first_copy[command];
  }
}

// A bus recorded on two interfaces, the file holding each interface's records
// in blocks: whatever the blocks' size, each copy reads as the capture alone.
// Two devices are enumerated at address 0 in turn; a mass-storage device
// stalls the data phase of a command that passes (no error) and of one that
// fails; a keyboard stops answering and is unplugged while the disk goes on;
// the disk fails once and answers again (an error).
TEST(CaptureImport, EachCaptureInterfaceReadsAsTheCaptureAlone) {
  PcapBuilder capture(220);
  std::uint64_t urb = 0x1000;
  const auto at = [&](std::int64_t ms, UsbmonHeader h, std::span<const std::uint8_t> data = {}) {
    const std::int64_t us = 1'767'225'600'000'000ll + ms * 1000;
    h.ts_sec = us / 1'000'000;
    h.ts_usec = static_cast<std::int32_t>(us % 1'000'000);
    capture.record(static_cast<std::uint32_t>(h.ts_sec), static_cast<std::uint32_t>(h.ts_usec), h.record(data));
  };
  // A transfer submitted at `ms` and completed a millisecond later with
  // `status`; an OUT transfer sends `data`, an IN one receives it.
  const auto transfer = [&](std::int64_t ms, std::uint8_t device, std::uint8_t type, std::uint8_t endpoint,
                            std::int32_t status, const Bytes& data = {},
                            std::optional<std::array<std::uint8_t, 8>> setup = std::nullopt) {
    UsbmonHeader h;
    h.urb_id = urb += 0x100;
    h.transfer_type = type;
    h.endpoint = endpoint;
    h.device = device;
    h.length = static_cast<std::uint32_t>(data.size());
    if (setup) {
      h.setup_flag = 0;
      h.setup = *setup;
    }
    const bool in = (endpoint & 0x80) != 0;
    at(ms, h, in ? Bytes{} : data);
    at(ms + 1, completion_of(h, status), in ? data : Bytes{});
  };
  const auto enumerate = [&](std::int64_t ms, std::uint8_t address) {
    const Bytes head(kDeviceDescriptor.begin(), kDeviceDescriptor.begin() + 8);
    transfer(ms, 0, 2, 0x80, 0, head, std::array<std::uint8_t, 8>{0x80, 0x06, 0x00, 0x01, 0, 0, 8, 0});
    transfer(ms + 2, 0, 2, 0x00, 0, {}, std::array<std::uint8_t, 8>{0x00, 0x05, address, 0, 0, 0, 0, 0});
    transfer(ms + 10, address, 2, 0x80, 0, kDeviceDescriptor,
             std::array<std::uint8_t, 8>{0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0});
  };
  constexpr std::uint8_t kKeyboard = 5;
  constexpr std::uint8_t kDisk = 6;
  enumerate(0, kKeyboard);
  enumerate(20, kDisk);
  for (std::int64_t ms = 40; ms < 100; ms += 8) transfer(ms, kKeyboard, 1, 0x81, 0, Bytes(8, 0));
  for (std::int64_t ms = 100; ms < 130; ms += 10) transfer(ms, kKeyboard, 1, 0x81, -71);
  std::uint32_t tag = 0;
  const auto command = [&](std::int64_t ms, std::int32_t data_status, std::uint8_t result) {
    transfer(ms, kDisk, 3, 0x02, 0, command_wrapper(++tag, 512, 0x80, 0x28));
    transfer(ms + 2, kDisk, 3, 0x81, data_status, data_status == 0 ? sequence(512) : Bytes{});
    transfer(ms + 4, kDisk, 3, 0x81, 0, status_wrapper(tag, result));
  };
  command(140, -32, 0);
  command(150, -32, 1);
  for (std::int64_t ms = 200; ms < 1600; ms += 50) command(ms, 0, 0);
  transfer(1610, kDisk, 3, 0x81, -71);
  command(1620, 0, 0);

  auto alone = import_bytes(capture.bytes());
  ASSERT_TRUE(alone) << alone.error();
  const std::vector<std::string> expected = testing::readings_on(alone->rows, 0);
  std::vector<std::string> errors;
  for (const std::string& reading : expected) {
    if (reading.ends_with(" error")) errors.push_back(reading);
  }
  ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
  EXPECT_EQ(alone->snapshot.statistics.errorCount, 2u);
  std::vector<std::string> devices;
  for (const UsbDeviceSummary& d : alone->snapshot.devices) devices.push_back(d.key);
  EXPECT_EQ(devices, (std::vector<std::string>{"linux:1:5", "linux:1:6"}));

  for (std::size_t block = 1; block <= 64; ++block) {
    for (const std::uint32_t delay_us : {0u, 3u}) {
      SCOPED_TRACE(::testing::Message() << "blocks of " << block << ", copies " << delay_us << " us later");
      const auto file = testing::two_interface_copy(capture.bytes(), block, delay_us);
      ASSERT_TRUE(file);
      auto both = import_bytes(*file);
      ASSERT_TRUE(both) << both.error();
      EXPECT_EQ(testing::readings_on(both->rows, 0), expected);
      EXPECT_EQ(testing::readings_on(both->rows, 1), expected);
      EXPECT_EQ(both->rows.size(), 2 * alone->rows.size());
      EXPECT_EQ(both->snapshot.statistics.errorCount, 2 * alone->snapshot.statistics.errorCount);
      EXPECT_EQ(both->snapshot.diagnostics.size(), 2 * alone->snapshot.diagnostics.size());
      std::vector<std::string> keys;
      for (const UsbDeviceSummary& d : both->snapshot.devices) keys.push_back(d.key);
      EXPECT_EQ(keys, devices);
    }
  }
}

// A pcapng file whose interface statistics count dropped packets opens as
// its capture ended: the count in the statistics, and LOST where a row's
// completion must have gone with them (a later transfer of its pipe
// completed); an idle interrupt IN still waits. Without statistics, nothing
// was dropped and the row waits too.
TEST(CaptureImport, DropsTheInterfaceCountedReadAsTheCaptureEnded) {
  const auto event = [](std::uint64_t urb, char kind, std::uint8_t type, std::uint8_t endpoint) {
    UsbmonHeader h;
    h.urb_id = urb;
    h.event = kind;
    h.transfer_type = type;
    h.endpoint = endpoint;
    h.device = 2;
    h.bus = 1;
    h.length = 64;
    if (kind == 'C') h.status = 0;
    return h;
  };
  const std::vector<UsbmonHeader> events = {
      event(0x1000, 'S', 1, 0x83),  // an interrupt IN nobody answers
      event(0x2000, 'S', 3, 0x81),  // its completion went with the drops
      event(0x3000, 'S', 3, 0x81),
      event(0x3000, 'C', 3, 0x81),
  };
  for (const bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "statistics count drops" : "no statistics");
    PcapngBuilder b;
    b.section().interface(220);
    std::uint64_t us = 1'767'225'600'000'000ull;
    for (UsbmonHeader h : events) {
      h.ts_sec = static_cast<std::int64_t>(us / 1'000'000);
      h.ts_usec = static_cast<std::int32_t>(us % 1'000'000);
      b.enhanced(0, us, h.record());
      us += 100;
    }
    if (counted) b.statistics(0, us, 2).statistics(0, us, 5);  // running counts: the last is the total
    auto imported = import_bytes(b.bytes(), "/captures/dropped.pcapng");
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->snapshot.statistics.droppedEvents, counted ? 5u : 0u);
    ASSERT_EQ(imported->rows.size(), 3u);
    EXPECT_FALSE(reads_lost(imported->rows[0]));
    EXPECT_EQ(reads_lost(imported->rows[1]), counted);
    EXPECT_EQ(imported->rows[2].status, 0);
  }
}

// A keyboard's read the unplug ended with -71, the file ending right after
// it: an import cannot tell the unplug and reads a fault. A comment of ours
// on that completion gives the verdict the live capture gave it, and one on
// the system's word lists the keyboard gone; a comment that is not ours, or
// ours on a packet that is no failed completion or whose status already
// reads that way, changes nothing.
TEST(CaptureImport, OurCommentOnAFailedCompletionGivesItsVerdict) {
  const std::string gone = "Quillon verdict: no error. The system reported the device disconnected: this failure is "
                           "its unplug.";
  const std::string left = "Quillon verdict: no error. The device left the bus: this failure is its unplug.";
  struct Case {
    const char* name;
    std::size_t packet;  // 0: the submission, 1: the failed completion
    std::string comment;
    bool error;
    bool listed_gone;
  };
  const Case cases[] = {
      {"no comment", 1, "", true, false},
      {"the system's word", 1, gone, false, true},
      {"the device left", 1, left, false, false},
      {"another tool's comment", 1, "checked by hand", true, false},
      {"ours on the submission", 0, gone, true, false},
      {"an error said of a failure that is one", 1,
       "Quillon verdict: an error. The host cancelled this control request only after waiting a second or more for "
       "it: it timed out.",
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcapngBuilder b;
    b.section().interface(220);
    std::uint64_t us = 1'767'225'600'000'000ull;
    for (std::size_t i = 0; i < 2; ++i) {
      UsbmonHeader h;
      h.urb_id = 0x1000;
      h.event = i == 0 ? 'S' : 'C';
      h.transfer_type = 1;
      h.endpoint = 0x81;
      h.device = 2;
      h.bus = 1;
      h.length = 8;
      h.status = i == 0 ? -115 : -71;
      h.ts_sec = static_cast<std::int64_t>(us / 1'000'000);
      h.ts_usec = static_cast<std::int32_t>(us % 1'000'000);
      if (i == c.packet && !c.comment.empty()) {
        b.enhanced(0, us, h.record(), std::nullopt, {{1, Bytes(c.comment.begin(), c.comment.end())}});
      } else {
        b.enhanced(0, us, h.record());
      }
      us += 1000;
    }
    auto imported = import_bytes(b.bytes(), "/captures/unplugged.pcapng");
    ASSERT_TRUE(imported) << imported.error();
    ASSERT_EQ(imported->rows.size(), 1u);
    EXPECT_EQ(imported->rows[0].isError, c.error);
    EXPECT_EQ(imported->snapshot.statistics.errorCount, c.error ? 1u : 0u);
    EXPECT_EQ(imported->records[1].failureExcused, !c.error);
    EXPECT_EQ(reads_live_verdicts(imported->snapshot), !c.error);
    EXPECT_EQ(kept_disconnected_devices(imported->snapshot.metadata),
              c.listed_gone ? std::vector<std::string>{"linux:1:2"} : std::vector<std::string>{});
  }
}

// A keyboard's read failing with -71 while another device's traffic goes on
// for a second and a half: an import reads the keyboard gone, the failure
// its unplug. A live session that marked no failure read it as its status
// does, an error, and its pcapng's section comment says so: opened again,
// the file reads its failures from its comments alone (here none: by
// status), and says its verdicts are the capture's. A section comment of
// another program changes nothing, nor does one of ours in other words; our
// section comment beside a packet comment of ours reads that comment.
TEST(CaptureImport, OurSectionCommentReadsEveryFailureWithoutAVerdictCommentByItsStatus) {
  const std::string ours(kLiveVerdictsSectionComment);
  const std::string left = "Quillon verdict: no error. The device left the bus: this failure is its unplug.";
  struct Case {
    const char* name;
    std::string section;
    std::string packet;  // on the failed completion
    bool error;
  };
  const Case cases[] = {
      {"no section comment", "", "", false},
      {"ours", ours, "", true},
      {"another program's", "Captured on the lab bench, port 3", "", false},
      {"ours reworded", ours.substr(0, ours.size() - 1), "", false},
      {"ours with a verdict comment", ours, left, false},
  };
  const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcapngBuilder b;
    if (c.section.empty()) {
      b.section();
    } else {
      b.section(ByteOrder::little, {{1, text(c.section)}});
    }
    b.interface(220);
    std::uint64_t us = 1'767'225'600'000'000ull;
    const auto add = [&](std::uint64_t urb, char event, std::uint8_t device, std::int32_t status,
                         const std::string& comment = {}) {
      UsbmonHeader h;
      h.urb_id = urb;
      h.event = event;
      h.transfer_type = 1;
      h.endpoint = 0x81;
      h.device = device;
      h.bus = 1;
      h.length = event == 'S' ? 8 : 0;
      h.status = status;
      h.ts_sec = static_cast<std::int64_t>(us / 1'000'000);
      h.ts_usec = static_cast<std::int32_t>(us % 1'000'000);
      if (comment.empty()) {
        b.enhanced(0, us, h.record());
      } else {
        b.enhanced(0, us, h.record(), std::nullopt, {{1, text(comment)}});
      }
    };
    add(0x1000, 'S', 2, -115);
    us += 1000;
    add(0x1000, 'C', 2, -71, c.packet);
    for (int i = 0; i < 4; ++i) {
      us += 500'000;
      add(0x2000, 'S', 3, -115);
      us += 100;
      add(0x2000, 'C', 3, 0);
    }
    auto imported = import_bytes(b.bytes(), "/captures/live.pcapng");
    ASSERT_TRUE(imported) << imported.error();
    ASSERT_EQ(imported->rows.size(), 5u);
    EXPECT_EQ(imported->rows[0].isError, c.error);
    EXPECT_EQ(imported->snapshot.statistics.errorCount, c.error ? 1u : 0u);
    EXPECT_EQ(imported->records[1].failureExcused, !c.error);
    EXPECT_EQ(reads_live_verdicts(imported->snapshot), c.section == ours);
  }
}

// A pair whose submission and completion a statistics block that counted
// more drops separates spans the drop, whatever the file shows of its URB
// after: the keyboard's first interrupt IN that an unplug ended after the
// gap, its URB never seen again, gives no latency. A file that tells its
// count only after its last record splits no pair.
TEST(CaptureImport, PairsAcrossACountedDropSpanIt) {
  struct Step {
    std::uint64_t urb = 0;  // 0: a statistics block counting two more drops
    char kind = 'S';
    std::uint8_t type = 1;
    std::uint8_t endpoint = 0x81;
    std::int32_t status = 0;
  };
  constexpr Step kGap{};
  const auto keyboard = [](char kind, std::int32_t status = 0) { return Step{0x1000, kind, 1, 0x81, status}; };
  const auto disk = [](char kind) { return Step{0x2000, kind, 3, 0x02}; };
  const auto request = [](char kind) { return Step{0x3000, kind, 2, 0x80}; };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::uint64_t> spanning;  // row seqs
  };
  const Case cases[] = {
      {"the keyboard's first interrupt IN, ended by an unplug after the gap",
       {keyboard('S'), disk('S'), disk('C'), kGap, keyboard('C', -71)},
       {1}},
      {"its URB submitted again after the completion",
       {keyboard('S'), kGap, keyboard('C'), keyboard('S'), keyboard('C')},
       {1}},
      {"a control request answered whole across the gap", {request('S'), kGap, request('C')}, {1}},
      {"the gap before the submission", {disk('S'), disk('C'), kGap, keyboard('S'), keyboard('C')}, {}},
      {"the count told after the last record", {keyboard('S'), keyboard('C'), kGap}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcapngBuilder b;
    b.section().interface(220);
    std::uint64_t us = 1'767'225'600'000'000ull;
    std::uint64_t dropped = 0;
    for (const Step& step : c.steps) {
      us += 100;
      if (step.urb == 0) {
        b.statistics(0, us, dropped += 2);
        continue;
      }
      UsbmonHeader h;
      h.urb_id = step.urb;
      h.event = step.kind;
      h.transfer_type = step.type;
      h.endpoint = step.endpoint;
      h.device = 2;
      h.bus = 1;
      h.length = 8;
      if (step.kind == 'C') h.status = step.status;
      h.ts_sec = static_cast<std::int64_t>(us / 1'000'000);
      h.ts_usec = static_cast<std::int32_t>(us % 1'000'000);
      b.enhanced(0, us, h.record());
    }
    auto imported = import_bytes(b.bytes(), "/captures/dropped.pcapng");
    ASSERT_TRUE(imported) << imported.error();
    std::vector<std::uint64_t> spanning;
    for (const TransactionRow& row : imported->rows) {
      if (!row.spansKernelDrop) continue;
      spanning.push_back(row.seq);
      EXPECT_TRUE(row.durationUs) << row.seq;  // as paired, never shown
      EXPECT_EQ(measured_latency(row), std::nullopt) << row.seq;
    }
    EXPECT_EQ(spanning, c.spanning);
  }
}

// One dropped event hides one completion at most. Three bulk IN transfers
// whose completions a later one's shows had come read LOST when the file
// counts as many drops; with fewer, none is named and the drop statement
// says how many rows the drops may have cost.
TEST(CaptureImport, NoMoreRowsReadLostThanTheFileCountsDrops) {
  PcapngBuilder capture;
  capture.section().interface(220);
  std::uint64_t us = 1'767'225'600'000'000ull;
  for (const std::uint64_t urb : {0x1000u, 0x2000u, 0x3000u, 0x4000u}) {
    UsbmonHeader h;
    h.urb_id = urb;
    h.transfer_type = 3;
    h.endpoint = 0x81;
    h.length = 512;
    h.ts_sec = static_cast<std::int64_t>(us / 1'000'000);
    h.ts_usec = static_cast<std::int32_t>(us % 1'000'000);
    capture.enhanced(0, us++, h.record());
    if (urb == 0x4000u) capture.enhanced(0, us++, completion_of(h, 0).record());
  }
  for (const std::uint64_t dropped : {3u, 2u}) {
    SCOPED_TRACE(dropped);
    PcapngBuilder counted = capture;
    counted.statistics(0, us, dropped);
    auto imported = import_bytes(counted.bytes(), "/captures/dropped.pcapng");
    ASSERT_TRUE(imported) << imported.error();
    std::size_t lost = 0;
    for (const TransactionRow& row : imported->rows) lost += reads_lost(row);
    EXPECT_EQ(lost, dropped == 3 ? 3u : 0u);
    EXPECT_EQ(describe_unnamed_lost(dropped, imported->rows),
              dropped == 3 ? ""
                           : "Up to 2 of the 3 transfers whose completion went missing lost it to the drops; the "
                             "capture does not tell which");
  }
}

// A Windows capture misses completions with no drop at all, so under a
// count of drops it reads no row LOST: a mass-storage disk whose command's
// IRP carries the data and the status, then the next command, and a Device
// Qualifier request whose IRP goes on to the next request.
TEST(CaptureImport, AWindowsCaptureThatCountsDropsReadsNoRowLost) {
  constexpr std::uint64_t kIrp = 0xffffb00a4cb3b3b0ull;
  std::vector<Bytes> storage;
  for (std::uint8_t tag = 1; tag <= 6; ++tag) {
    Bytes command = {'U', 'S', 'B', 'C', tag, 0, 0, 0, 8, 0, 0, 0, 0x80, 0, 10, 0x25};
    command.resize(31, 0);
    Bytes status = {'U', 'S', 'B', 'S', tag, 0, 0, 0, 0, 0, 0, 0, 0};
    UsbpcapHeader out;
    out.irp_id = kIrp;
    out.endpoint = 0x02;
    out.transfer_type = 3;
    UsbpcapHeader in = out;
    in.info = 1;
    in.endpoint = 0x82;
    storage.push_back(out.record(command));
    storage.push_back(in.record(Bytes(8, 0x10)));
    storage.push_back(in.record(status));
  }
  UsbpcapHeader request;
  request.header_length = 28;
  request.irp_id = 0xffffffff84bca718ull;
  request.function = 0x0B;
  request.endpoint = 0x80;
  request.transfer_type = 2;
  UsbpcapHeader answer = request;
  answer.info = 1;
  answer.function = 0x08;
  answer.stage = 1;
  UsbpcapHeader done = answer;
  done.stage = 2;
  const std::vector<Bytes> control = {
      request.record(Bytes{0x80, 0x06, 0x00, 0x06, 0x00, 0x00, 0x0a, 0x00}),  // Device Qualifier
      request.record(Bytes{0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x09, 0x00}),  // the next request on its IRP
      answer.record(Bytes{0x09, 0x02, 0x22, 0x00, 0x01, 0x01, 0x00, 0xa0, 0x32}),
      done.record(),
  };
  for (const std::vector<Bytes>& records : {storage, control}) {
    PcapngBuilder b;
    b.section().interface(249);
    std::uint64_t us = 1'767'225'600'000'000ull;
    for (const Bytes& record : records) b.enhanced(0, us++, record);
    b.statistics(0, us, 5);
    auto imported = import_bytes(b.bytes(), "/captures/windows.pcapng");
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->snapshot.statistics.droppedEvents, 5u);
    ASSERT_FALSE(imported->rows.empty());
    for (const TransactionRow& row : imported->rows) {
      EXPECT_FALSE(reads_lost(row) || row.completionMaybeLost) << row.seq << " " << row.summary;
    }
    EXPECT_EQ(describe_dropped_events(5, imported->rows), "The kernel dropped 5 USB events during this capture");
  }
}

// A configuration's bMaxPower counts 8 mA units at SuperSpeed. Its 9-byte
// header read shows no endpoint companion; the device's own device
// descriptor tells the speed, whether it was read before or after, and
// every read of the configuration shows the same power.
TEST(CaptureImport, MaxPowerFollowsTheSpeedTheDeviceDescriptorTells) {
  const Bytes superspeed = {0x12, 0x01, 0x20, 0x03, 0x00, 0x00, 0x00, 0x09, 0x09,
                            0x12, 0x01, 0xb5, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
  const Bytes high_speed = {0x12, 0x01, 0x10, 0x02, 0x00, 0x00, 0x00, 0x40, 0x09,
                            0x12, 0x01, 0xb5, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
  const Bytes header = {0x09, 0x02, 0x2c, 0x00, 0x01, 0x01, 0x00, 0x80, 0x1f};  // bMaxPower 31
  Bytes full = header;
  for (std::uint8_t b : {0x09, 0x04, 0x00, 0x00, 0x01, 0x08, 0x06, 0x50, 0x00,   // interface
                         0x07, 0x05, 0x81, 0x02, 0x00, 0x04, 0x00,               // bulk IN
                         0x06, 0x30, 0x0f, 0x00, 0x00, 0x00}) {                  // its companion
    full.push_back(b);
  }
  const struct {
    const char* name;
    const Bytes* device;  // none: the capture holds no device descriptor
    bool device_first;
    std::vector<std::string> powers;  // the header read's, the full read's
  } cases[] = {
      {"SuperSpeed, device descriptor first", &superspeed, true, {"248 mA", "248 mA"}},
      {"SuperSpeed, device descriptor after the header read", &superspeed, false, {"248 mA", "248 mA"}},
      {"high speed", &high_speed, true, {"62 mA", "62 mA"}},
      {"no device descriptor", nullptr, true, {"62 mA", "248 mA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PcapBuilder pcap(220);
    std::uint64_t urb = 0xffff888000001000ull;
    std::uint32_t us = 0;
    auto read = [&](std::uint8_t type, const Bytes& answer) {
      UsbmonHeader submit = get_device_descriptor_submit(urb++);
      submit.setup[3] = type;
      submit.setup[6] = static_cast<std::uint8_t>(answer.size());
      submit.length = static_cast<std::uint32_t>(answer.size());
      UsbmonHeader complete = completion_of(submit, 0);
      pcap.record(1767225600, us++, submit.record()).record(1767225600, us++, complete.record(answer));
    };
    if (c.device && c.device_first) read(1, *c.device);
    read(2, header);
    if (c.device && !c.device_first) read(1, *c.device);
    read(2, full);
    auto imported = import_bytes(pcap.bytes());
    ASSERT_TRUE(imported) << imported.error();
    std::vector<std::string> powers;
    for (const UsbDescriptorNode& node : imported->snapshot.descriptors.vector()) {
      if (node.kind == "configuration-descriptor") powers.push_back(node.fields.at("Max Power"));
    }
    EXPECT_EQ(powers, c.powers);
  }
}

TEST(CaptureImport, LegacyUsbmonRecords) {
  auto submit = get_device_descriptor_submit(0x10);
  auto no_setup = submit;
  no_setup.urb_id = 0x20;
  no_setup.setup_flag = '-';
  auto with_data = completion_of(submit, 0);
  with_data.captured_length = 40;  // more than the record holds
  const Bytes file = PcapBuilder(189)
                         .record(1, 0, submit.record({}, false))
                         .record(2, 0, no_setup.record({}, false))
                         .record(3, 0, with_data.record(kDeviceDescriptor, false))
                         .bytes();
  auto imported = import_bytes(file);
  ASSERT_TRUE(imported) << imported.error();
  const auto& records = imported->records;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[0].transfer.setup);
  EXPECT_FALSE(records[0].transfer.dataRef);
  EXPECT_EQ(imported->payloads.count("packet-0"), 0u);
  EXPECT_FALSE(records[1].transfer.setup);
  EXPECT_EQ(records[2].transfer.capturedLength, 18u);
  EXPECT_EQ(records[2].transfer.eventType, "callback");
  EXPECT_EQ(records[2].transfer.status, 0);
  EXPECT_EQ(records[2].transfer.timestamp, "1970-01-01T00:00:03.000000Z");
}

TEST(CaptureImport, PreviewsStopAt96Bytes) {
  for (std::size_t n : {96u, 97u}) {
    UsbpcapHeader h;
    h.transfer_type = 3;
    h.info = 1;
    auto imported = import_bytes(PcapBuilder(249).record(1, 0, h.record(sequence(n))).bytes());
    ASSERT_TRUE(imported) << imported.error();
    const PreviewedTransfer& t = imported->records.at(0);
    EXPECT_EQ(t.payloadPreviewLength, 96u);
    EXPECT_EQ(t.payloadTruncated, n == 97);
    EXPECT_EQ(t.payloadPreview.ascii_size(), 96u);
    EXPECT_EQ(t.payloadPreview.hex_size(), 96u * 3 - 1);
    EXPECT_EQ(imported->payloads.at("packet-0").size(), n);
  }
}

TEST(CaptureImport, DevicesByKeyWithPlatformOfTheirLinkType) {
  UsbpcapHeader win;
  win.bus = 2;
  win.device = 5;
  testing::DarwinHeader mac;
  mac.location = 0x03100000;
  mac.device = 9;
  UsbmonHeader linux_event;
  PcapngBuilder b;
  b.section().interface(266).interface(249).interface(220);
  b.enhanced(0, 1, mac.record()).enhanced(1, 2, win.record()).enhanced(2, 3, linux_event.record());
  auto imported = import_bytes(b.bytes(), "/tmp/noext");
  ASSERT_TRUE(imported) << imported.error();
  const auto& devices = imported->snapshot.devices;
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].key, "linux:1:2");
  EXPECT_EQ(devices[0].platform, HostPlatform::Linux);
  EXPECT_EQ(devices[1].key, "macos:3:9");
  EXPECT_EQ(devices[1].platform, HostPlatform::Macos);
  EXPECT_EQ(devices[1].product, "USB Device Bus 3 Addr 9");
  EXPECT_EQ(devices[2].key, "windows:2:5");
  EXPECT_EQ(devices[2].platform, HostPlatform::Windows);
  EXPECT_EQ(imported->title, "noext");
}

// A pcapng of several link types and devices with everything the decoders
// look at: descriptors (device and configuration), SET_ADDRESS, HID reports,
// serial text, CDC class requests, mass-storage wrappers, stalls, records too
// short for their header and records of a network interface in between.
Bytes mixed_capture(std::size_t records) {
  std::uint32_t state = 0x9E3779B9u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const Bytes configuration = {0x09, 0x02, 0x22, 0x00, 0x01, 0x01, 0x00, 0xa0, 0x32, 0x09, 0x04, 0x00,
                               0x00, 0x01, 0x03, 0x01, 0x01, 0x00, 0x09, 0x21, 0x11, 0x01, 0x00, 0x01,
                               0x22, 0x3f, 0x00, 0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x0a};
  Bytes wrapper = {'U', 'S', 'B', 'C', 1, 0, 0, 0, 0, 2, 0, 0, 0x80, 0, 10, 0x28};
  wrapper.resize(31, 0);
  PcapngBuilder b;
  b.section().interface(220).interface(249).interface(266).interface(1);
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint32_t pick = next() % 16;
    const auto ticks = 1000 + i * 10;
    UsbmonHeader h;
    h.urb_id = 0xffff888100000000ull + (next() % 32) * 0x100;
    h.device = static_cast<std::uint8_t>(1 + next() % 6);
    h.bus = static_cast<std::uint16_t>(1 + next() % 2);
    h.event = next() % 2 ? 'S' : 'C';
    h.status = h.event == 'S' ? -115 : (next() % 10 == 0 ? -32 : 0);
    switch (pick) {
      case 0:  // device descriptor, asked and answered
        h = get_device_descriptor_submit(h.urb_id);
        b.enhanced(0, ticks, h.record());
        b.enhanced(0, ticks + 1, completion_of(h, 0).record(kDeviceDescriptor));
        break;
      case 1: {  // configuration descriptor
        h = get_device_descriptor_submit(h.urb_id);
        h.setup = {0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x22, 0x00};
        h.length = 34;
        b.enhanced(0, ticks, completion_of(h, 0).record(configuration));
        break;
      }
      case 2:  // SET_ADDRESS
        h.transfer_type = 2;
        h.endpoint = 0x00;
        h.setup_flag = 0;
        h.setup = {0x00, 0x05, static_cast<std::uint8_t>(next() % 100), 0x00, 0x00, 0x00, 0x00, 0x00};
        b.enhanced(0, ticks, h.record());
        break;
      case 3: {  // CDC SET_LINE_CODING
        h.transfer_type = 2;
        h.endpoint = 0x00;
        h.setup_flag = 0;
        h.event = 'S';
        h.setup = {0x21, 0x20, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00};
        const Bytes coding = {0x80, 0x25, 0x00, 0x00, 0x00, 0x00, 0x08};
        b.enhanced(0, ticks, h.record(coding));
        break;
      }
      case 4:
      case 5: {  // serial text
        h.transfer_type = 3;
        h.endpoint = next() % 2 ? 0x82 : 0x02;
        const std::string text = "line " + std::to_string(i) + (next() % 3 ? "\r\n" : "\x01\xff");
        b.enhanced(0, ticks, h.record(Bytes(text.begin(), text.end())));
        break;
      }
      case 6:  // mass-storage command wrapper
        h.transfer_type = 3;
        h.endpoint = 0x01;
        b.enhanced(0, ticks, h.record(wrapper));
        break;
      case 7:
      case 8: {  // HID reports on the Linux and the Windows side
        h.transfer_type = 1;
        h.endpoint = 0x81;
        Bytes report = sequence(8, static_cast<std::uint8_t>(next()));
        b.enhanced(0, ticks, h.record(report));
        UsbpcapHeader w;
        w.device = static_cast<std::uint16_t>(1 + next() % 3);
        w.info = 1;
        w.status = next() % 8 == 0 ? static_cast<std::int32_t>(0xC0000004) : 0;
        b.enhanced(1, ticks + 1, w.record(report));
        break;
      }
      case 9: {  // macOS control completion with a device descriptor
        testing::DarwinHeader m;
        m.request_type = 1;
        m.device = static_cast<std::uint8_t>(1 + next() % 3);
        m.io_length = 18;
        b.enhanced(2, ticks, m.record(kDeviceDescriptor));
        break;
      }
      case 10:  // too short for its header: skipped, but counted in the ids
        b.enhanced(0, ticks, Bytes(20, 0));
        break;
      case 11:  // a network frame in between
        b.enhanced(3, ticks, sequence(60));
        break;
      default: {  // bulk data, long enough to be cut in the previews
        h.transfer_type = 3;
        h.endpoint = 0x83;
        b.enhanced(0, ticks, h.record(sequence(1 + next() % 200, static_cast<std::uint8_t>(next()))));
        break;
      }
    }
  }
  return b.bytes();
}

TEST(CaptureImport, ThreadsAndSlicesDoNotChangeTheSession) {
  const Bytes file = mixed_capture(3000);
  auto sequential = import_capture(file, "/captures/mixed.pcapng", nullptr, {.threads = 1});
  ASSERT_TRUE(sequential) << sequential.error();
  // The capture reaches every decoder and every kind of id.
  const CaptureSession& expected = *sequential;
  EXPECT_GT(expected.snapshot.descriptors.size(), 100u);
  EXPECT_GT(expected.snapshot.decodedEvents.size(), 500u);
  EXPECT_GT(expected.snapshot.diagnostics.size(), 50u);
  EXPECT_GE(expected.snapshot.devices.size(), 15u);
  EXPECT_GT(expected.payloads.size(), 1000u);

  struct Case {
    unsigned threads;
    std::size_t slice_records;
  };
  for (const Case c : {Case{1, 7}, Case{2, 7}, Case{3, 1}, Case{8, 7}, Case{8, 0}, Case{0, 64}}) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, slices of " << c.slice_records);
    const ImportOptions options{.threads = c.threads, .slice_records = c.slice_records};
    auto parallel = import_capture(file, "/captures/mixed.pcapng", nullptr, options);
    ASSERT_TRUE(parallel) << parallel.error();
    parallel->snapshot.sessionId = expected.snapshot.sessionId;
    // Part by part, to say where they differ (printing them would be too long).
    EXPECT_TRUE(parallel->records == expected.records);
    EXPECT_TRUE(parallel->payloads == expected.payloads);
    EXPECT_TRUE(parallel->snapshot == expected.snapshot);
    EXPECT_TRUE(parallel->rows == expected.rows);
    EXPECT_TRUE(*parallel == expected);
  }

  // Records already read take the same way.
  std::vector<CaptureRecord> records;
  ASSERT_TRUE(walk_capture_file(file, [&records](const CaptureRecordView& r) {
    records.push_back(to_capture_record(r));
  }));
  auto from_records =
      import_capture_records(std::move(records), "/captures/mixed.pcapng", nullptr, {.threads = 4, .slice_records = 5});
  ASSERT_TRUE(from_records) << from_records.error();
  from_records->snapshot.sessionId = expected.snapshot.sessionId;
  EXPECT_TRUE(*from_records == expected);
}

TEST(CaptureImport, TitleFallsBackWhenPathHasNoFileName) {
  UsbmonHeader h;
  auto imported = import_bytes(PcapBuilder(220).record(1, 0, h.record()).bytes(), "/tmp/");
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->title, "Imported USB Capture");
  EXPECT_EQ(imported->snapshot.metadata.at("title"), "Imported USB Capture");
  EXPECT_EQ(imported->snapshot.metadata.at("sourcePath"), "/tmp/");
}

TEST(CaptureImport, NonUtf8PathIsShownLossily) {
  UsbmonHeader h;
  auto imported = import_bytes(PcapBuilder(220).record(1, 0, h.record()).bytes(), fs::path("/tmp/caf\xe9.pcap"));
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->title, "caf\xef\xbf\xbd.pcap");
  EXPECT_EQ(imported->snapshot.metadata.at("sourcePath"), "/tmp/caf\xef\xbf\xbd.pcap");
}

TEST(CaptureImport, EverySessionGetsItsOwnId) {
  UsbmonHeader h;
  const Bytes file = PcapBuilder(220).record(1, 0, h.record()).bytes();
  auto a = import_bytes(file);
  auto b = import_bytes(file);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->snapshot.sessionId, b->snapshot.sessionId);
}

// A recording killed part-way opens with every whole record before the cut
// and says where the file ends; the records read match a whole file's.
TEST(CaptureImport, CutShortFileKeepsItsWholeRecords) {
  const auto submit = get_device_descriptor_submit(0xffff888011112222ull);
  const auto complete = completion_of(submit, 0);
  const Bytes whole = PcapBuilder(220)
                          .record(1767225600, 250, submit.record())
                          .record(1767225600, 1250, complete.record(kDeviceDescriptor))
                          .record(1767225600, 2250, submit.record())
                          .bytes();
  const Bytes cut(whole.begin(), whole.end() - 20);
  auto imported = import_bytes(cut);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->records.size(), 2u);
  EXPECT_EQ(imported->rows.size(), 1u);
  EXPECT_EQ(imported->snapshot.metadata.at(std::string(kImportWarningKey)),
            "file ends inside record 3; 2 records read");
  auto full = import_bytes(whole);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->snapshot.metadata.count(std::string(kImportWarningKey)), 0u);

  PcapngBuilder pcapng;
  pcapng.section().interface(220, 0x40000).enhanced(0, 1, submit.record()).enhanced(0, 2, complete.record(kDeviceDescriptor));
  const Bytes cut_pcapng(pcapng.bytes().begin(), pcapng.bytes().end() - 7);
  auto from_pcapng = import_bytes(cut_pcapng);
  ASSERT_TRUE(from_pcapng) << from_pcapng.error();
  EXPECT_EQ(from_pcapng->records.size(), 1u);
  EXPECT_EQ(from_pcapng->snapshot.metadata.at(std::string(kImportWarningKey)),
            "file ends inside record 2; 1 record read");
}

// One record with a time beyond what a record carries: the capture opens
// with every record, that one at the latest time, and the warning names it.
// Cut short as well, both are said.
TEST(CaptureImport, ARecordWithATimeOutOfRangeIsReadAndNamed) {
  const auto submit = get_device_descriptor_submit(0xffff888011112222ull);
  const auto complete = completion_of(submit, 0);
  PcapngBuilder pcapng;
  pcapng.section()
      .interface(220, 0x40000)
      .enhanced(0, 1, submit.record())
      .enhanced(0, 4294967296ull * 1000000ull, complete.record(kDeviceDescriptor))
      .enhanced(0, 3, submit.record());
  auto imported = import_bytes(pcapng.bytes());
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->records.size(), 3u);
  EXPECT_EQ(imported->snapshot.metadata.at(std::string(kImportWarningKey)),
            "record 2 has a time out of range; shown at the latest time a record can carry");
  const Bytes cut(pcapng.bytes().begin(), pcapng.bytes().end() - 7);
  auto both = import_bytes(cut);
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(both->records.size(), 2u);
  EXPECT_EQ(both->snapshot.metadata.at(std::string(kImportWarningKey)),
            "file ends inside record 3; 2 records read; record 2 has a time out of range; shown at the latest time a "
            "record can carry");
}

// Older USBPcap versions record a control request's setup on endpoint 0x00
// whatever its direction, and its status stage as a second completion.
TEST(CaptureImport, WindowsControlTransferKeepsItsDirectionAndStatusStage) {
  UsbpcapHeader setup;
  setup.header_length = 28;
  setup.irp_id = 0xfffffa800279fc60ull;
  setup.function = 0x0B;
  setup.endpoint = 0x00;
  setup.transfer_type = 2;
  setup.stage = 0;
  UsbpcapHeader data = setup;
  data.info = 1;
  data.function = 0x08;
  data.endpoint = 0x80;
  data.stage = 1;
  UsbpcapHeader status = data;
  status.stage = 2;
  UsbpcapHeader abort;  // an IRP of the stack: no transfer at all
  abort.irp_id = 0x1234;
  abort.function = 0x0002;
  abort.endpoint = 0x81;
  abort.transfer_type = 0xFE;
  const Bytes get_descriptor = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  const Bytes file = PcapBuilder(249)
                         .record(1767225600, 100, setup.record(get_descriptor))
                         .record(1767225600, 300, data.record(kDeviceDescriptor))
                         .record(1767225600, 400, status.record())
                         .record(1767225600, 500, abort.record())
                         .bytes();
  auto imported = import_bytes(file);
  ASSERT_TRUE(imported) << imported.error();
  const CaptureSession& s = *imported;
  ASSERT_EQ(s.records.size(), 4u);
  EXPECT_EQ(s.records[0].transfer.endpointLabel, "0x80 IN");
  ASSERT_EQ(s.rows.size(), 2u);  // the transfer, with its status stage, and the abort
  const TransactionRow& transfer = s.rows[0];
  EXPECT_EQ(transfer.direction, UsbDirection::In);
  EXPECT_EQ(transfer.actualLength, 18u);
  EXPECT_EQ(transfer.completePacketId, "packet-1");
  EXPECT_EQ(transfer.durationUs, 300u);  // up to the status stage
  EXPECT_EQ(transfer.status, 0);
  EXPECT_EQ(s.rows[1].summary, "URB_FUNCTION_ABORT_PIPE (0x0002)");
}

}  // namespace
}  // namespace quillon
