/*
 * Compares the five finished labs with written-out expectations. A shared table, kLabs, holds the
 * identity, counts and times of each lab, and one test walks it to check numbering, pairing and
 * payload bookkeeping. Separate tests then look at the faults and bytes particular to each script.
 * They address events by position, which works because a submission at an even index is followed
 * directly by its callback; one transfer added to a script moves each index, URB id and payload
 * number after it.
 */
#include "backend/capture/lab/lab_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usb-core/convert/transfer_fields.h"
#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

// Uses at(), so a script that became too short ends the test with an exception instead of reading
// past the records.
const PreviewedTransfer& record(const CaptureSession& session, std::size_t index) {
  return session.records.at(index);
}

// The marker text can't be mistaken for hex bytes, so a missing payload shows up in the failed
// comparison instead of throwing.
std::string payload_hex(const CaptureSession& session, const std::string& packet_id) {
  const auto it = session.payloads.find(packet_id);
  return it == session.payloads.end() ? "<none>" : format_payload_hex_preview(it->second);
}

// "packet-N:len" for every event that carries bytes, in session order.
std::vector<std::string> payload_layout(const CaptureSession& session) {
  std::vector<std::string> out;
  for (const PreviewedTransfer& r : session.records) {
    if (r.transfer.capturedLength == 0) continue;
    out.push_back(r.transfer.id.str() + ":" + std::to_string(r.transfer.capturedLength));
  }
  return out;
}

// Joins each id with its first related packet, as in "diag-0@packet-5", so one comparison covers
// number, order and target. A diagnostic without related records ends in a bare "@".
std::vector<std::string> ids_of(const std::vector<Diagnostic>& list) {
  std::vector<std::string> out;
  for (const Diagnostic& d : list) out.push_back(d.id + "@" + (d.related.empty() ? "" : d.related[0].id));
  return out;
}

// The counts depend on each other: events is twice the number of rows, and diagnostics doubles as
// the expected errorCount, so a script change usually touches several fields at once.
struct LabExpectation {
  LabCapture lab;
  const char* id;
  const char* title;
  const char* device_key;
  std::size_t events;
  std::size_t payloads;
  std::size_t descriptors;
  std::size_t decoded;
  std::size_t diagnostics;
  const char* started_at;
  const char* ended_at;
};

// The dash in the titles is written as its three UTF-8 bytes. The space after \x94 must stay: a
// hex escape takes in as many hex digits as follow, and the B of "Bulk" is one.
const LabExpectation kLabs[] = {
    {LabCapture::Stm32EnumStall, "lab-stm32-enum-stall", "STM32H7 \xE2\x80\x94 Bulk STALL & BOS Failure",
     "linux:1:7", 32, 13, 2, 10, 2, "2026-11-28T10:15:00.001200Z", "2026-11-28T10:15:00.082935Z"},
    {LabCapture::Stm32EnumGolden, "lab-stm32-enum-golden", "STM32H7 \xE2\x80\x94 Reference Capture", "linux:1:7",
     30, 14, 3, 10, 0, "2026-11-28T10:15:00.001200Z", "2026-11-28T10:15:00.082935Z"},
    {LabCapture::HidKeyboardJitter, "lab-hid-keyboard-jitter", "HID Keyboard & Mouse \xE2\x80\x94 Jitter",
     "linux:2:4", 22, 10, 0, 10, 0, "2026-11-28T10:15:00.001000Z", "2026-11-28T10:15:00.114050Z"},
    {LabCapture::CdcAtModem, "lab-cdc-at-modem", "CDC-ACM Modem \xE2\x80\x94 AT Handshake", "linux:1:9", 18, 8, 0,
     9, 0, "2026-11-28T10:15:00.001000Z", "2026-11-28T10:15:00.052540Z"},
    {LabCapture::MscScsiSense, "lab-msc-scsi-sense", "Mass Storage BOT \xE2\x80\x94 SCSI Error", "linux:3:2", 12, 5,
     0, 4, 1, "2026-11-28T10:15:00.002000Z", "2026-11-28T10:15:00.013290Z"},
};

// Also proves that a lab's value equals its index in the catalogue, which lab_catalogue_entry
// relies on when it indexes with the value. 5 is the first byte outside, 255 the last.
TEST(LabCatalogue, ValuesMapToLabsAndNothingElse) {
  for (std::uint8_t v = 0; v < 5; ++v) {
    ASSERT_TRUE(lab_capture_from_value(v).has_value());
    EXPECT_EQ(static_cast<std::uint8_t>(*lab_capture_from_value(v)), v);
    EXPECT_EQ(static_cast<std::uint8_t>(kLabCatalogue[v].value), v);
  }
  EXPECT_EQ(lab_capture_from_value(5), std::nullopt);
  EXPECT_EQ(lab_capture_from_value(255), std::nullopt);
}

TEST(LabCatalogue, EveryLabHasItsIdentityShapeAndTimes) {
  for (const LabExpectation& want : kLabs) {
    SCOPED_TRACE(want.id);
    const CaptureSession session = load_lab_capture(want.lab);
    const SessionView& view = session.snapshot;
    EXPECT_EQ(lab_catalogue_entry(want.lab).id, want.id);
    EXPECT_EQ(lab_catalogue_entry(want.lab).title, want.title);

    EXPECT_EQ(view.sessionId, want.id);
    EXPECT_EQ(session.title, want.title);
    EXPECT_EQ(view.metadata, (TextMap{{"origin", "built-in-lab"}, {"title", want.title}}));
    EXPECT_EQ(view.state.status, CaptureStatus::Finished);
    EXPECT_EQ(view.state.startedAt, want.started_at);
    EXPECT_EQ(view.state.endedAt, want.ended_at);
    EXPECT_EQ(view.state.error, std::nullopt);
    EXPECT_EQ(view.request, std::nullopt);
    EXPECT_EQ(view.adapter, std::nullopt);
    EXPECT_EQ(view.filters, PacketFilter{});
    ASSERT_EQ(view.devices.size(), 1u);
    EXPECT_EQ(view.devices[0].key, want.device_key);
    EXPECT_EQ(view.devices[0].platform, HostPlatform::Linux);

    // Events alternate submission/callback from packet-0, one URB per pair.
    ASSERT_EQ(session.records.size(), want.events);
    for (std::size_t i = 0; i < session.records.size(); ++i) {
      const UsbTransfer& t = record(session, i).transfer;
      EXPECT_EQ(t.id, numbered_id("packet-", i));
      // Integer division gives both events of a pair the same id: indexes 0 and 1 give 88001001, 2
      // and 3 give 88001002.
      EXPECT_EQ(t.urbId, format_urb_id(0x88001001 + i / 2));
      EXPECT_EQ(t.eventType, i % 2 == 0 ? "submission" : "callback");
      EXPECT_EQ(t.deviceKey, want.device_key);
      EXPECT_EQ(t.bus, view.devices[0].bus);
      EXPECT_EQ(t.address, view.devices[0].address);
      if (t.dataRef) {
        // The payload number is one above the event's index and follows the event, not the payload
        // count, so numbers are skipped wherever an event has no bytes.
        EXPECT_EQ(*t.dataRef, numbered_id("payload-", i + 1));
        EXPECT_EQ(session.payloads.at(t.id).size(), t.capturedLength);
      } else {
        // Closes the other direction: an event without a reference must neither claim captured
        // bytes nor own an entry in the session's map.
        EXPECT_EQ(t.capturedLength, 0u);
        EXPECT_EQ(session.payloads.count(t.id), 0u);
      }
    }
    EXPECT_EQ(session.payloads.size(), want.payloads);
    EXPECT_EQ(session.rows.size(), want.events / 2);
    EXPECT_EQ(view.descriptors.size(), want.descriptors);
    EXPECT_EQ(view.decodedEvents.size(), want.decoded);
    EXPECT_EQ(view.diagnostics.size(), want.diagnostics);
    EXPECT_EQ(view.statistics.totalPackets, want.events);
    // Holds because a failing callback is counted once as an error and yields one diagnostic.
    EXPECT_EQ(view.statistics.errorCount, want.diagnostics);
    for (std::size_t i = 0; i < view.descriptors.size(); ++i) EXPECT_EQ(view.descriptors[i].id, numbered_id("desc-", i));
    for (std::size_t i = 0; i < view.decodedEvents.size(); ++i) {
      EXPECT_EQ(view.decodedEvents[i].id, numbered_id("ev-", i));
    }
  }
}

// Equality covers the whole session, so a clock reading or a random value slipping into a script
// would show here. The last check ties the golden entry to its script with the flag set.
TEST(LabCatalogue, BuildingTwiceGivesEqualSessions) {
  for (const LabExpectation& want : kLabs) {
    SCOPED_TRACE(want.id);
    EXPECT_EQ(load_lab_capture(want.lab), load_lab_capture(want.lab));
  }
  EXPECT_EQ(load_lab_capture(LabCapture::Stm32EnumGolden),
            build_stm32_lab_capture("lab-stm32-enum-golden", "STM32H7 \xE2\x80\x94 Reference Capture", true));
}

TEST(Stm32StallLab, EnumerationStallsAndTheirDiagnostics) {
  const CaptureSession s = load_lab_capture(LabCapture::Stm32EnumStall);
  const UsbDeviceSummary& device = s.snapshot.devices.at(0);
  EXPECT_EQ(device.bus, 1);
  EXPECT_EQ(device.address, 7);
  EXPECT_EQ(device.vid, "0483");
  EXPECT_EQ(device.pid, "5740");
  EXPECT_EQ(device.product, "STM32H7 Sensor Hub (HID+CDC)");
  EXPECT_EQ(device.serial, "396A34593132");
  EXPECT_EQ(device.deviceClass, "Miscellaneous");
  ASSERT_EQ(device.interfaces.size(), 3u);
  EXPECT_EQ(device.interfaces[1],
            (UsbInterfaceSummary{1, "CDC Data", 0x0A, 0x00, 0x00, std::optional<std::string>("cdc_acm")}));
  EXPECT_EQ(device.interfaces[2].driver, "usbhid");
  // Index 31 is in the sixteenth pair, and the ids count in hex: 88001001 plus 15 is 88001010.
  EXPECT_EQ(record(s, 31).transfer.urbId, "88001010");

  // Even packets are OUT submissions and odd ones IN callbacks, as bytes ride on the event that
  // carries them on the bus. Packets 5 and 17 are absent because both callbacks failed.
  EXPECT_EQ(payload_layout(s),
            (std::vector<std::string>{"packet-1:18", "packet-3:100", "packet-8:7", "packet-10:9", "packet-13:22",
                                      "packet-15:8", "packet-16:16", "packet-21:17", "packet-23:17", "packet-25:17",
                                      "packet-27:17", "packet-29:17", "packet-31:17"}));

  // The BOS request stalls and returns nothing.
  const UsbTransfer& bos = record(s, 5).transfer;
  EXPECT_EQ(bos.status, -32);
  EXPECT_EQ(bos.actualLength, 0u);
  EXPECT_EQ(bos.dataRef, std::nullopt);
  // The high byte of 0x0F00 is the descriptor type, BOS, and the last field asks for 5 bytes, the
  // size of the BOS header alone.
  EXPECT_EQ(record(s, 4).transfer.setup, (UsbSetupPacket{0x80, 0x06, 0x0F00, 0x0000, 0x0005}));

  EXPECT_EQ(payload_hex(s, "packet-8"), "00 c2 01 00 00 00 08");
  // The fourth byte is ff and the last two are zero; the golden lab sends 0c and d4 1b in those
  // places, and the other bytes are the same.
  EXPECT_EQ(payload_hex(s, "packet-16"), "a5 5a 01 ff 10 00 01 02 03 04 05 06 07 08 00 00");
  EXPECT_EQ(record(s, 13).payloadPreview.ascii(), "FW=2.4.1-STM32H7..OK..");
  EXPECT_EQ(record(s, 31).payloadPreview.ascii(), "SENS:05,T=24.5C..");
  // A standard CLEAR_FEATURE to an endpoint: value 0 is the halt feature and index 0x0002 is the
  // OUT endpoint that stalled in packet-17. It comes right after the stall, before the sensor
  // lines are read.
  EXPECT_EQ(record(s, 18).transfer.setup, (UsbSetupPacket{0x02, 0x01, 0x0000, 0x0002, 0x0000}));

  // The stalled BOS request leaves no descriptor behind, so only the device and configuration
  // answers are listed.
  ASSERT_EQ(s.snapshot.descriptors.size(), 2u);
  EXPECT_EQ(s.snapshot.descriptors[0].kind, "device-descriptor");
  EXPECT_EQ(s.snapshot.descriptors[0].packetId, "packet-1");
  EXPECT_EQ(s.snapshot.descriptors[1].kind, "configuration-descriptor");
  EXPECT_EQ(s.snapshot.descriptors[1].packetId, "packet-3");

  EXPECT_EQ(ids_of(s.snapshot.diagnostics), (std::vector<std::string>{"diag-0@packet-5", "diag-1@packet-17"}));
  for (const Diagnostic& d : s.snapshot.diagnostics) {
    EXPECT_EQ(d.ruleId, "usb.transfer.failed-completion");
    EXPECT_EQ(d.severity, DiagnosticSeverity::Error);
  }
  EXPECT_EQ(s.snapshot.diagnostics[1].title, "USB transfer failed on 0x02 OUT");
  // Packet 17 is in the ninth pair, hence 88001009.
  EXPECT_EQ(s.snapshot.diagnostics[1].evidence, "URB 88001009 completed with status -32");
}

TEST(Stm32StallLab, SixteenTransactionsWithTheStalledFrameAtRowNine) {
  const CaptureSession s = load_lab_capture(LabCapture::Stm32EnumStall);
  ASSERT_EQ(s.rows.size(), 16u);
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    EXPECT_EQ(s.rows[i].seq, i + 1);
    EXPECT_EQ(s.rows[i].submitPacketId, numbered_id("packet-", 2 * i));
    EXPECT_EQ(s.rows[i].completePacketId, numbered_id("packet-", 2 * i + 1));
  }

  const UsbTransfer& stalled = record(s, 17).transfer;
  EXPECT_EQ(stalled.timestamp, "2026-11-28T10:15:00.036250Z");
  EXPECT_EQ(stalled.status, -32);
  EXPECT_EQ(stalled.endpointLabel, "0x02 OUT");

  const TransactionRow& row9 = s.rows[8];
  EXPECT_EQ(row9.primaryPacketId, "packet-17");
  // A row takes its time from the submission even though its primary packet is the callback, so
  // the duration is the gap between them: 36250 - 31400 = 4850.
  EXPECT_EQ(row9.timestamp, "2026-11-28T10:15:00.031400Z");
  EXPECT_EQ(row9.durationUs, 4850u);
  EXPECT_EQ(row9.status, -32);
  EXPECT_TRUE(row9.isError);
  EXPECT_EQ(row9.endpointLabel, "0x02 OUT");

  std::size_t errors = 0;
  for (const TransactionRow& row : s.rows) errors += row.isError ? 1 : 0;
  EXPECT_EQ(errors, 2u);
  // Row index 2 pairs packets 4 and 5, the BOS request; with row index 8 it makes up the two
  // errors counted above.
  EXPECT_TRUE(s.rows[2].isError);
}

// The script writes both entries by hand with a literal packet id and the callback's time. If an
// earlier transfer is added, they have to move along with packet-17.
TEST(Stm32StallLab, NoteAndTimelineEntryPointAtTheStalledCallback) {
  const CaptureSession s = load_lab_capture(LabCapture::Stm32EnumStall);
  EXPECT_EQ(s.snapshot.annotations,
            (std::vector<SessionAnnotation>{
                {"note-1", "packet", "packet-17",
                 "Length byte 0xFF + zero CRC triggered Bulk OUT STALL (-EPIPE) on EP 0x02.",
                 "2026-11-28T10:15:00.036250Z"}}));
  EXPECT_EQ(s.snapshot.timeline,
            (std::vector<TimelineEvent>{{"tl-1", "2026-11-28T10:15:00.036250Z", DiagnosticSeverity::Error,
                                         "Bulk EP 0x02 OUT stalled (-EPIPE)",
                                         "Firmware rejected malformed 0xA55A frame length field.",
                                         {EvidenceRef{"packet", "packet-17"}}}}));
}

TEST(Stm32GoldenLab, DiffersFromTheStallLabOnlyWhereScripted) {
  const CaptureSession stall = load_lab_capture(LabCapture::Stm32EnumStall);
  const CaptureSession golden = load_lab_capture(LabCapture::Stm32EnumGolden);
  EXPECT_EQ(golden.snapshot.devices, stall.snapshot.devices);
  EXPECT_TRUE(golden.snapshot.annotations.empty());
  EXPECT_TRUE(golden.snapshot.timeline.empty());
  EXPECT_TRUE(golden.snapshot.diagnostics.empty());
  EXPECT_EQ(record(golden, 29).transfer.id, "packet-29");
  EXPECT_EQ(golden.rows.size(), 15u);

  // BOS answered with a 12-byte BOS holding one capability.
  const UsbTransfer& bos = record(golden, 5).transfer;
  EXPECT_EQ(bos.status, 0);
  EXPECT_EQ(bos.timestamp, "2026-11-28T10:15:00.004310Z");
  // Only five bytes arrive because the request asked for five, although the header announces a
  // total of 0c 00, or 12. That header is enough for the decoder to list a BOS descriptor.
  EXPECT_EQ(payload_hex(golden, "packet-5"), "05 0f 0c 00 01");
  ASSERT_EQ(golden.snapshot.descriptors.size(), 3u);
  EXPECT_EQ(golden.snapshot.descriptors[2].kind, "bos-descriptor");
  EXPECT_EQ(golden.snapshot.descriptors[2].packetId, "packet-5");

  // The well-formed frame completes after 290 us.
  EXPECT_EQ(record(golden, 17).transfer.timestamp, "2026-11-28T10:15:00.031690Z");
  EXPECT_EQ(record(golden, 17).transfer.status, 0);
  EXPECT_EQ(payload_hex(golden, "packet-16"), "a5 5a 01 0c 10 00 01 02 03 04 05 06 07 08 d4 1b");

  // Rows 1-2 and 4-8 are the same events; the sensor lines keep their times
  // and bytes but sit two events earlier without the CLEAR_FEATURE.
  for (std::size_t i : {0u, 1u, 2u, 3u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
    EXPECT_EQ(record(golden, i), record(stall, i)) << i;
  }
  // The stall lab's events 18 and 19 are the CLEAR_FEATURE pair, so golden event i matches stall
  // event i + 2. Packet and URB numbers differ by that shift, which is why only time and bytes are
  // compared.
  for (std::size_t i = 18; i < 30; ++i) {
    const UsbTransfer& g = record(golden, i).transfer;
    const UsbTransfer& f = record(stall, i + 2).transfer;
    EXPECT_EQ(g.timestamp, f.timestamp) << i;
    EXPECT_EQ(record(golden, i).payloadPreview.hex(), record(stall, i + 2).payloadPreview.hex()) << i;
    EXPECT_EQ(g.urbId, format_urb_id(0x88001001 + i / 2));
  }
}

TEST(HidLab, LateReportCompletesBehindTheNextSubmissions) {
  const CaptureSession s = load_lab_capture(LabCapture::HidKeyboardJitter);
  EXPECT_EQ(record(s, 0).transfer.setup, (UsbSetupPacket{0x21, 0x0B, 0x0001, 0x0000, 0x0000}));
  EXPECT_EQ(record(s, 21).transfer.timestamp, "2026-11-28T10:15:00.114050Z");
  EXPECT_EQ(record(s, 13).transfer.timestamp, "2026-11-28T10:15:00.089400Z");
  // Text comparison is enough, since the timestamps have a fixed width. The callback at index 13
  // stands before the submission at index 16 in the list but happens later, so list order is not
  // time order in this lab.
  EXPECT_GT(record(s, 13).transfer.timestamp, record(s, 16).transfer.timestamp);
  // The late report was submitted at 89400 - 24400 = 65000 us; the next row, at 1050 us, is back
  // to a short wait.
  EXPECT_EQ(s.rows[6].durationUs, 24400u);
  EXPECT_EQ(s.rows[7].durationUs, 1050u);

  std::string usages;
  // Callbacks sit at odd indexes, and the one at index 1 ends the control request, so the ten
  // reports start at 3. Byte 2 of a boot keyboard report is its first key slot.
  for (std::size_t i = 3; i < 22; i += 2) {
    const auto& bytes = s.payloads.at(record(s, i).transfer.id);
    ASSERT_EQ(bytes.size(), 8u);
    usages += format_payload_hex_preview(std::span(bytes).subspan(2, 1)) + " ";
  }
  EXPECT_EQ(usages, "04 05 06 00 0b 08 0f 0f 12 00 ");
  // The lab's keyboard reports read as keys, as the script means them.
  std::string keys;
  for (const DecodedEvent& e : s.snapshot.decodedEvents) {
    EXPECT_EQ(e.decoder, "hid");
    keys += std::string(e.summary) + "|";
  }
  // Follows the usages above one by one: 04 reads as A, 0b as H, and 00 as no key. The two L
  // reports in a row stay two events and are not merged.
  EXPECT_EQ(keys, "A|B|C|No active keys|H|E|L|L|O|No active keys|");
}

TEST(CdcLab, AtHandshakeBytes) {
  const CaptureSession s = load_lab_capture(LabCapture::CdcAtModem);
  EXPECT_EQ(record(s, 0).transfer.setup, (UsbSetupPacket{0x21, 0x22, 0x0003, 0x0000, 0x0000}));
  // After the control request each command takes four events: the OUT submission with its bytes,
  // its callback, an IN submission and the callback with the answer. So packet-2 is answered by
  // packet-5, and packet-6 by packet-9.
  EXPECT_EQ(payload_layout(s), (std::vector<std::string>{"packet-2:4", "packet-5:4", "packet-6:5", "packet-9:39",
                                                         "packet-10:8", "packet-13:17", "packet-14:10",
                                                         "packet-17:16"}));
  EXPECT_EQ(record(s, 9).payloadPreview.ascii(), "Quectel EC25 Rev EC25EFAR06A08M4G..OK..");
  // The hex shows what the text preview hides behind dots: 0d 0a is the line end on both sides of
  // 4f 4b, "OK".
  EXPECT_EQ(payload_hex(s, "packet-17"), "2b 43 52 45 47 3a 20 30 2c 31 0d 0a 4f 4b 0d 0a");
  for (const DecodedEvent& e : s.snapshot.decodedEvents) EXPECT_EQ(e.decoder, "cdc");
}

TEST(MscLab, ReadDataStageStallsBetweenWrapperAndStatus) {
  const CaptureSession s = load_lab_capture(LabCapture::MscScsiSense);
  // The 31-byte entries are command wrappers and the 13-byte ones status wrappers. The first
  // command has 30 data bytes in between; the second has none, because its data stage is the
  // stalled packet-9.
  EXPECT_EQ(payload_layout(s), (std::vector<std::string>{"packet-0:31", "packet-3:30", "packet-5:13", "packet-6:31",
                                                         "packet-11:13"}));
  EXPECT_EQ(payload_hex(s, "packet-0"),
            "55 53 42 43 01 00 00 00 24 00 00 00 80 00 06 12 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // The second group of four bytes is the tag, 2, and the third the expected length,
  // little-endian: 00 02 00 00 is 512, the length requested by the stalled read below.
  EXPECT_EQ(payload_hex(s, "packet-6"),
            "55 53 42 43 02 00 00 00 00 02 00 00 80 00 0a 28 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // The leading dots are the first eight bytes of the answer, which have no printable form; 8 plus
  // 22 characters make the 30 bytes.
  EXPECT_EQ(record(s, 3).payloadPreview.ascii(), "........SanDisk Ultra Fit 1.00");
  // Tag 2 ties this status to the second command, and the closing 01 reports that the command
  // failed.
  EXPECT_EQ(payload_hex(s, "packet-11"), "55 53 42 53 02 00 00 00 00 00 00 00 01");

  const UsbTransfer& stalled = record(s, 9).transfer;
  EXPECT_EQ(stalled.requestedLength, 512u);
  EXPECT_EQ(stalled.actualLength, 0u);
  EXPECT_EQ(stalled.status, -32);
  // Only the stalled transfer is diagnosed. The failure reported inside packet-11 adds no second
  // entry.
  EXPECT_EQ(ids_of(s.snapshot.diagnostics), (std::vector<std::string>{"diag-0@packet-9"}));
}

}  // namespace
}  // namespace quillon
