// The pcapng export of every lab as other tools and our own importer read it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "backend/capture/import/capture_import.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/export/export_session.h"
#include "backend/export/export_test_support.h"
#include "domain/devices/endpoint_classes.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The endpoint byte a usbmon header carries: number plus the IN bit.
unsigned wire_endpoint(const UsbTransfer& t) {
  // Masking drops any direction bit already in the endpoint, so `direction` alone decides bit 7:
  // 0x81 going In gives 0x01 | 0x80 = 0x81, and 0x02 going Out stays 0x02.
  return (t.endpoint & 0x0Fu) | (t.direction == UsbDirection::In ? 0x80u : 0u);
}

// The transfer type numbers of a usbmon header. Whatever the switch does not name, an unknown type
// included, comes out as 3, the code for bulk.
unsigned usbmon_type_code(UsbTransferType type) {
  switch (type) {
    case UsbTransferType::Isochronous: return 0;
    case UsbTransferType::Interrupt: return 1;
    case UsbTransferType::Control: return 2;
    default: return 3;
  }
}

// A transfer with no entry in the payload map counts as 0 bytes, the same as one whose entry is
// empty.
std::size_t payload_size(const CaptureSession& s, const std::string& id) {
  auto it = s.payloads.find(id);
  return it == s.payloads.end() ? 0 : it->second.size();
}

bool have_tshark() { return std::system("tshark --version >/dev/null 2>&1") == 0; }

// Runs `command` and returns its standard output; fails the test on a non-zero exit.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[4096];
  // Reads to the end of the output before closing: a pipe closed early could stop the command
  // mid-write and turn its exit into a failure.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // pclose gives a wait status, not an exit code (an exit of 1 reads as 256), so it has to be
  // taken apart. A command killed by a signal fails here too, and the caller still gets the output
  // read so far.
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

class PcapngLabs : public export_test::ScratchDir {
 protected:
  // A failed export is recorded with EXPECT because ASSERT needs a void function. The path is
  // returned either way, so the caller's own reading of the file has to cope with a missing one.
  fs::path export_lab(const LabCatalogueEntry& entry, const CaptureSession& session) {
    const fs::path target = path(std::string(entry.id) + ".pcapng");
    const Status done = export_session(target.string(), ExportKind::Pcapng, session);
    EXPECT_TRUE(done.ok()) << done.error();
    return target;
  }
};

TEST_F(PcapngLabs, TsharkReadsEveryLabAsLinuxUsbmon) {
  if (!have_tshark()) GTEST_SKIP() << "tshark is not installed";
  for (const LabCatalogueEntry& entry : kLabCatalogue) {
    SCOPED_TRACE(entry.id);
    const CaptureSession session = load_lab_capture(entry.value);
    const fs::path file = export_lab(entry, session);
    // frame.encap_type 115 is the capture library's name for link type 220
    // (USB with the 64-byte Linux header).
    const std::string out =
        run("tshark -r '" + file.string() +
            "' -T fields -E separator=, -e frame.encap_type -e usb.urb_id -e usb.urb_type -e usb.endpoint_address"
            " -e usb.transfer_type -e usb.urb_status -e usb.data_len 2>/dev/null");
    const auto lines = export_test::lines_of(out);
    // One line per record, in record order. This must stop the test on a mismatch, since the loop
    // below uses the line number as an index into the records.
    ASSERT_EQ(lines.size(), session.records.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const UsbTransfer& t = session.records[i].transfer;
      const char event = t.eventType == "submission" ? 'S' : t.eventType == "submit-error" ? 'E' : 'C';
      char expected[160];
      // The id is parsed as hex and padded to 16 digits, so an id of 1f is expected as
      // 0x000000000000001f. A record without a status is expected to read -115 (EINPROGRESS) as a
      // submission and 0 otherwise; a status it does have is expected unchanged.
      std::snprintf(expected, sizeof expected, "115,0x%016llx,'%c',0x%02x,0x%02x,%d,%zu",
                    std::stoull(t.urbId.str(), nullptr, 16), event, wire_endpoint(t), usbmon_type_code(t.transferType),
                    t.status.value_or(event == 'S' ? -115 : 0), payload_size(session, t.id));
      EXPECT_EQ(lines[i], expected) << "packet " << i;
    }
  }
}

TEST_F(PcapngLabs, EveryLabSurvivesExportAndImport) {
  for (const LabCatalogueEntry& entry : kLabCatalogue) {
    SCOPED_TRACE(entry.id);
    const CaptureSession session = load_lab_capture(entry.value);
    auto imported = import_capture_file(export_lab(entry, session));
    ASSERT_TRUE(imported.ok()) << imported.error();
    ASSERT_EQ(imported->records.size(), session.records.size());
    for (std::size_t i = 0; i < session.records.size(); ++i) {
      const UsbTransfer& a = session.records[i].transfer;
      const UsbTransfer& b = imported->records[i].transfer;
      SCOPED_TRACE("event " + std::to_string(i));
      EXPECT_EQ(b.urbId, a.urbId);
      EXPECT_EQ(b.eventType, a.eventType);
      EXPECT_EQ(b.timestamp, a.timestamp);
      // Just the endpoint number is compared here; the direction has its own check on the next
      // line, so the IN bit may be stored differently on the two sides.
      EXPECT_EQ(b.endpoint & 0x0F, a.endpoint & 0x0F);
      EXPECT_EQ(b.direction, a.direction);
      EXPECT_EQ(b.transferType, a.transferType);
      EXPECT_EQ(b.status, a.status);
      EXPECT_EQ(b.bus, a.bus);
      EXPECT_EQ(b.address, a.address);
      EXPECT_EQ(b.setup, a.setup);
      // Each payload is looked up by its own session's transfer id, so the import is free to
      // number transfers differently. A missing payload equals an empty one.
      const auto pa = session.payloads.find(a.id);
      const auto pb = imported->payloads.find(b.id);
      EXPECT_EQ(pb == imported->payloads.end() ? PayloadBytes{} : pb->second,
                pa == session.payloads.end() ? PayloadBytes{} : pa->second);
    }
    EXPECT_EQ(imported->rows.size(), session.rows.size());
  }
}

// The HID+CDC example's configuration descriptor lists every interface its
// script talks to, so its keyboard report on 0x81 has the HID interface as
// its owner: it reads as HID in the example, once exported and imported again,
// and to tshark, which decodes the report from the same descriptor.
TEST_F(PcapngLabs, TheHidCdcExampleDescribesItsHidInterface) {
  for (const LabCapture lab : {LabCapture::Stm32EnumStall, LabCapture::Stm32EnumGolden}) {
    const LabCatalogueEntry& entry = lab_catalogue_entry(lab);
    SCOPED_TRACE(entry.id);
    const CaptureSession session = load_lab_capture(lab);
    const EndpointOwners owners = endpoint_owners(session.snapshot.descriptors);
    const std::string key = session.snapshot.devices.at(0).key;
    EXPECT_EQ(endpoint_class(owners, key, 0x81), 0x03);  // HID
    EXPECT_EQ(endpoint_class(owners, key, 0x83), 0x02);  // CDC control
    EXPECT_EQ(endpoint_class(owners, key, 0x82), 0x0A);  // CDC data
    // Endpoint number 2 is used both ways: 0x02 (OUT) and 0x82 (IN) are separate addresses, and
    // both must resolve to the CDC data class.
    EXPECT_EQ(endpoint_class(owners, key, 0x02), 0x0A);
    // Every endpoint the script uses besides the control pipe has its owner.
    for (const PreviewedTransfer& record : session.records) {
      // Endpoint 0 belongs to the device and no interface descriptor lists it. The mask skips it
      // in both directions, 0x00 and 0x80.
      if ((record.transfer.endpoint & 0x0F) == 0) continue;
      EXPECT_TRUE(endpoint_class(owners, key, record.transfer.endpoint)) << record.transfer.endpointLabel.view();
    }

    const fs::path file = export_lab(entry, session);
    auto imported = import_capture_file(file);
    ASSERT_TRUE(imported.ok()) << imported.error();
    // The cast gives both pointers one type, which the braced list needs. The original and the
    // reimported session then go through the same checks.
    for (const CaptureSession* s : {&session, static_cast<const CaptureSession*>(&*imported)}) {
      std::size_t reports = 0;
      for (const TransactionRow& row : s->rows) {
        if (row.endpoint != 0x81) continue;
        ++reports;
        EXPECT_EQ(row.badge, "HID");
        // Must hold before the lambda below dereferences it. An IN report's bytes arrive with the
        // completion, so the decoded event is looked for under that packet's id.
        ASSERT_TRUE(row.completePacketId);
        const bool decoded = std::any_of(
            s->snapshot.decodedEvents.begin(), s->snapshot.decodedEvents.end(),
            [&](const DecodedEvent& e) { return e.packetId == *row.completePacketId && e.decoder == "hid"; });
        EXPECT_TRUE(decoded) << "the report on 0x81 reads as HID";
      }
      // Without this count, a session that had lost its 0x81 row would pass, the checks in the
      // loop having never run.
      EXPECT_EQ(reports, 1u);
    }

    // A missing tshark leaves out this last check alone; the checks above have already run.
    if (have_tshark()) {
      // The length condition drops the submission on 0x81, which carries no data, and leaves the
      // completion holding the report. The single quotes keep the shell from acting on && and >.
      const std::string out = run("tshark -r '" + file.string() +
                                  "' -Y 'usb.endpoint_address == 0x81 && usb.data_len > 0' -T fields"
                                  " -e frame.protocols 2>/dev/null");
      EXPECT_NE(out.find("usbhid"), std::string::npos) << out;
    }
  }
}

TEST_F(PcapngLabs, EmptySessionFileIs48Bytes) {
  const fs::path file = path("empty.pcapng");
  ASSERT_TRUE(export_session(file.string(), ExportKind::Pcapng, CaptureSession{}).ok());
  // 48 is a pcapng section header block without options (28 bytes) plus an interface description
  // block without options (20 bytes), so an option added to either, or any packet block, changes
  // the size.
  EXPECT_EQ(fs::file_size(file), 48u);
  if (have_tshark()) {
    // No packets means no output, and `run` also requires tshark to exit with 0, so an unreadable
    // file does not pass as an empty one.
    EXPECT_EQ(run("tshark -r '" + file.string() + "' 2>/dev/null"), "");
  }
}

}  // namespace
}  // namespace quillon
