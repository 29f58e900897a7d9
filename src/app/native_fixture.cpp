/*
 * Builds one finished capture session entirely from constants, saves it through the storage layer
 * and describes it in a short summary. The device, its single transfer and the payload come from
 * small helpers and are joined in the session, whose transaction rows and statistics are derived
 * from the records instead of being written by hand. The writer returns a summary only after the
 * save has succeeded, and that summary can then be turned into JSON.
 */
#include "app/native_fixture.h"

#include <array>
#include <span>
#include <string_view>

#include "backend/storage/session_writer.h"
#include "domain/session/session_statistics.h"
#include "domain/transaction/pairing.h"
#include "usb-core/json/binding.h"
#include "usb-core/json/utf8.h"
#include "usb-core/text/payload_text.h"

namespace quillon {

namespace {

constexpr const char* kStartedAt = "2026-01-01T00:00:00.000Z";
constexpr const char* kEndedAt = "2026-01-01T00:00:00.001Z";
// The key repeats the bus and address, 1 and 7, that the device and the transfer each set as
// numbers. All these places must change together, or the record no longer matches its device.
constexpr const char* kDeviceKey = "acceptance:1:7";
constexpr const char* kPacketId = "packet-0";
constexpr const char* kDataRef = "payload-0";

PayloadBytes fixture_payload() {
  // The text's bytes only: no terminating NUL.
  const std::string_view text = kNativeFixturePayload;
  return PayloadBytes(text.begin(), text.end());
}

UsbDeviceSummary fixture_device() {
  UsbInterfaceSummary interface;
  interface.number = 0;
  interface.className = "Vendor Specific";
  interface.classCode = 255;
  interface.subclassCode = 0;
  interface.protocolCode = 0;
  interface.driver = "acceptance-fixture";

  UsbDeviceSummary device;
  device.key = kDeviceKey;
  device.platform = HostPlatform::Windows;
  device.bus = 1;
  device.address = 7;
  device.vid = "1209";
  device.pid = "B501";
  device.manufacturer = "Morvane Works";
  device.product = "Deterministic USB Probe";
  device.serial = "NATIVE-QA";
  device.usbVersion = "2.00";
  device.deviceClass = "Vendor Specific";
  device.speed = "480";
  device.interfaces.push_back(std::move(interface));
  return device;
}

PreviewedTransfer fixture_record(std::span<const std::uint8_t> payload) {
  UsbTransfer t;
  t.id = kPacketId;
  t.timestamp = kStartedAt;
  t.urbId = "acceptance-urb-0001";
  t.eventType = std::string(kEventCallback);
  t.deviceKey = kDeviceKey;
  t.bus = 1;
  t.address = 7;
  t.direction = UsbDirection::In;
  // Bit 7 of a USB endpoint address marks IN, so 0x81 is endpoint 1 towards the host and has to
  // agree with the direction and label set beside it.
  t.endpoint = 0x81;
  t.endpointLabel = "0x81 IN";
  t.transferType = UsbTransferType::Bulk;
  t.status = 0;
  t.requestedLength = payload.size();
  t.actualLength = payload.size();
  t.capturedLength = payload.size();
  t.dataRef = kDataRef;

  PreviewedTransfer record;
  record.transfer = std::move(t);
  // The preview is given the whole payload, so its length equals the captured 25 bytes and the
  // truncated flag stays false.
  record.payloadPreview = PayloadPreview(payload);
  record.payloadPreviewLength = payload.size();
  record.payloadTruncated = false;
  return record;
}

// Array order is the key order of the JSON output, which the tests compare as exact text.
constexpr std::array<FieldBinding<NativeFixtureSummary>, 4> kSummaryFields{{
    field<&NativeFixtureSummary::schema>("schema"),
    field<&NativeFixtureSummary::sessionId>("sessionId"),
    field<&NativeFixtureSummary::packetCount>("packetCount"),
    field<&NativeFixtureSummary::payloadAscii>("payloadAscii"),
}};

}  // namespace

CaptureSession build_native_acceptance_session() {
  PayloadBytes payload = fixture_payload();

  CaptureSession session;
  session.title = kNativeFixtureTitle;
  session.records.push_back(fixture_record(payload));

  SessionView& view = session.snapshot;
  view.sessionId = kNativeFixtureSessionId;
  view.state.status = CaptureStatus::Finished;
  view.state.startedAt = kStartedAt;
  view.state.endedAt = kEndedAt;
  view.devices.push_back(fixture_device());
  view.metadata.emplace("title", kNativeFixtureTitle);

  session.rows = build_transaction_index(session.records, view.decodedEvents);
  // Needs the rows built just above, so the two calls cannot be swapped.
  view.statistics = session_statistics(session.records, session.rows);
  // The payload table of a session is keyed by packet id; the file stores
  // the bytes under the record's data reference.
  session.payloads.emplace(kPacketId, std::move(payload));
  return session;
}

Result<NativeFixtureSummary> write_native_acceptance_fixture(const std::string& path) {
  const CaptureSession session = build_native_acceptance_session();
  if (Status st = save_session_file_atomically(path, session); !st) return make_error(st.error());

  const PayloadBytes& payload = session.payloads.at(kPacketId);
  NativeFixtureSummary summary;
  summary.schema = kNativeFixtureSchema;
  summary.sessionId = session.snapshot.sessionId;
  summary.packetCount = session.records.size();
  // JSON text must be valid UTF-8. The bytes are viewed with their explicit length because they
  // carry no terminator.
  summary.payloadAscii =
      to_valid_utf8(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  return summary;
}

std::string write_fixture_summary_json(const NativeFixtureSummary& summary) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Compact);
  write_record(w, kSummaryFields, summary);
  return out;
}

}  // namespace quillon
