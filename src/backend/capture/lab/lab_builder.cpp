/*
 * Turns scripted transfers into a finished CaptureSession. A script starts a builder, pushes its
 * transfers and hands the builder over to be built. Each push registers a submission and then its
 * callback; registering decodes the payload at once and appends the transfer and what was decoded
 * from it to the builder. The final build consumes the builder and derives rows, class badges,
 * statistics and verdicts from those lists. Counters and request state live in the builder, so
 * push order decides the ids and the context each event is decoded in.
 */
#include "backend/capture/lab/lab_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "backend/capture/previewed_transfer_rule.h"
#include "domain/devices/configuration_power.h"
#include "domain/devices/endpoint_classes.h"
#include "domain/session/session_statistics.h"
#include "domain/transaction/pairing.h"
#include "domain/verdict/session_verdicts.h"
#include "usb-core/convert/transfer_fields.h"
#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/transfer_payload.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/text/endpoint_label.h"

namespace quillon {
namespace {

// A successful completion that carries no data reports this many bytes done
// at most.
constexpr std::uint64_t kLabCompletionCap = 64;

// A descriptor whose length byte is zero describes nothing; the labs leave it out.
bool is_empty_descriptor(const UsbDescriptorNode& node) {
  // Field values are text, so zero is compared as "0"; a node with no Length field is kept.
  const auto it = node.fields.find("Length");
  return it != node.fields.end() && it->second == "0";
}

}  // namespace

LabCaptureBuilder new_lab_builder(std::string_view lab_id, UsbDeviceSummary device) {
  LabCaptureBuilder builder;
  builder.id = std::string(lab_id);
  builder.device = std::move(device);
  return builder;
}

// Seconds take two digits and microseconds six, so 37200 gives 00.037200 after the prefix. Nothing
// carries into minutes: script times need to stay below 60 seconds.
std::string lab_timestamp(std::uint64_t time_us) {
  return fmt::format("{}{:02}.{:06}Z", kLabTimestampPrefix, time_us / 1'000'000, time_us % 1'000'000);
}

// Both events are appended together, so a slow transfer's callback sits ahead of later
// submissions: one started at 65000 and lasting 24400 completes at 89400, yet precedes a
// submission at 77000. The id returned is the callback's.
std::string push_lab_transfer(LabCaptureBuilder& builder, std::uint64_t start_us, std::uint64_t duration_us,
                              std::uint8_t endpoint, UsbDirection direction, UsbTransferType transfer_type,
                              std::optional<UsbSetupPacket> setup, std::uint64_t requested_length,
                              std::int32_t status, std::span<const std::uint8_t> payload) {
  builder.urbCounter += 1;
  const CompactUrbId urb_id = format_urb_id(builder.urbCounter);
  // The address carries its direction, as on the bus and in a capture: the
  // scripts name the control endpoint 0x00 both ways, and its IN half is 0x80.
  if (direction == UsbDirection::In) endpoint |= 0x80;
  if (direction == UsbDirection::Out) endpoint &= 0x7F;
  const std::string label = format_endpoint_label(endpoint, direction);

  std::span<const std::uint8_t> submit_payload;
  std::span<const std::uint8_t> callback_payload;
  // OUT bytes go with the submission, IN bytes with the callback. The other event gets an empty
  // span and so no payload reference.
  if (direction == UsbDirection::Out) submit_payload = payload;
  if (direction == UsbDirection::In) callback_payload = payload;

  register_lab_transfer(builder, start_us, urb_id, kEventSubmission, endpoint, label, direction, transfer_type,
                        setup, requested_length, 0, std::nullopt, submit_payload);
  // Counts only when the callback carries no payload, as for OUT: 8 bytes requested report 8 done,
  // 512 report 64, and a failed transfer reports 0.
  const std::uint64_t callback_actual = status != 0 ? 0 : std::min(requested_length, kLabCompletionCap);
  return register_lab_transfer(builder, start_us + duration_us, urb_id, kEventCallback, endpoint, label, direction,
                               transfer_type, std::nullopt, requested_length, callback_actual, status,
                               callback_payload);
}

std::string register_lab_transfer(LabCaptureBuilder& builder, std::uint64_t time_us, CompactUrbId urb_id,
                                  std::string_view event_type, std::uint8_t endpoint, std::string endpoint_label,
                                  UsbDirection direction, UsbTransferType transfer_type,
                                  std::optional<UsbSetupPacket> setup, std::uint64_t requested_length,
                                  std::uint64_t actual_if_empty, std::optional<std::int32_t> status,
                                  std::span<const std::uint8_t> payload) {
  UsbTransfer transfer;
  transfer.id = CompactId::numbered(IdPrefix::Packet, builder.packetCounter);
  builder.packetCounter += 1;
  // A lab's payload reference is one above its event's number (packet-0 holds
  // payload-1); saved lab sessions carry these references, so keep them.
  if (!payload.empty()) {
    transfer.dataRef = CompactId::numbered(IdPrefix::Payload, builder.packetCounter);
    builder.payloads.insert_or_assign(*transfer.dataRef, PayloadBytes(payload.begin(), payload.end()));
  }
  transfer.timestamp = lab_timestamp(time_us);
  transfer.urbId = std::move(urb_id);
  transfer.eventType = std::string(event_type);
  transfer.deviceKey = builder.device.key;
  transfer.bus = builder.device.bus;
  transfer.address = builder.device.address;
  transfer.direction = direction;
  transfer.endpoint = endpoint;
  transfer.endpointLabel = std::move(endpoint_label);
  transfer.transferType = transfer_type;
  transfer.status = status;
  transfer.requestedLength = requested_length;
  // A payload's own size wins over the fallback, so IN data longer than kLabCompletionCap is
  // reported in full.
  transfer.actualLength = payload.empty() ? actual_if_empty : payload.size();
  transfer.capturedLength = payload.size();
  transfer.setup = setup;

  DecodedPayload decoded = decode_transfer_payload(transfer, payload);
  // A callback is registered without a setup packet, so the request it answers has to come from
  // builder.requests, which is shown every event in push order.
  settle_answered_descriptors(decoded.descriptors, transfer, builder.requests.follow(transfer, 0), payload);
  if (const auto boot = builder.hidBootEndpoints.find(endpoint);
      boot != builder.hidBootEndpoints.end() && transfer_type == UsbTransferType::Interrupt &&
      direction == UsbDirection::In && !payload.empty()) {
    // The script names the interface owning the endpoint: its reports read by it.
    std::erase_if(decoded.events, [](const DecodedEvent& e) { return e.decoder == kInterruptReportDecoder; });
    // These take the place of the interrupt report events erased above; keeping both would list
    // one report twice.
    append_hid_report_events(transfer, payload, HidInterfaceContext{boot->second, {}}, decoded.events);
  }
  for (UsbDescriptorNode& node : decoded.descriptors) {
    if (is_empty_descriptor(node)) continue;
    // An id is filled in only where decoding left none, from the node's position in the builder's
    // list. Descriptors skipped above use up no number.
    if (node.id.empty()) node.id = numbered_id("desc-", builder.descriptors.size());
    builder.descriptors.push_back(std::move(node));
  }
  for (DecodedEvent& event : decoded.events) {
    if (event.id.empty()) event.id = numbered_id("ev-", builder.decodedEvents.size());
    builder.decodedEvents.push_back(std::move(event));
  }
  for (Diagnostic& diagnostic : diagnose_failed_transfer(transfer)) {
    diagnostic.id = numbered_id("diag-", builder.diagnostics.size());
    builder.diagnostics.push_back(std::move(diagnostic));
  }

  // Copied out before the transfer is moved into the list.
  std::string id = transfer.id;
  builder.transfers.push_back(std::move(transfer));
  return id;
}

CaptureSession build_lab_session(LabCaptureBuilder builder, std::string_view title) {
  CaptureSession session;
  SessionView& view = session.snapshot;

  // List order is push order, so a late callback can end up first or last
  // without being the earliest or latest event.
  std::string started_at(kLabEmptyStartedAt);
  std::optional<std::string> ended_at;
  if (!builder.transfers.empty()) {
    started_at = builder.transfers.front().timestamp;
    ended_at = builder.transfers.back().timestamp;
  }

  session.records.reserve(builder.transfers.size());
  for (UsbTransfer& transfer : builder.transfers) {
    PayloadBytes payload;
    if (transfer.dataRef) {
      if (auto it = builder.payloads.find(*transfer.dataRef); it != builder.payloads.end()) payload = it->second;
    }
    // The session keys payloads by transfer id, the builder by payload reference. This has to come
    // before the next line, which moves the transfer and its id away.
    if (!payload.empty()) session.payloads.insert_or_assign(transfer.id, payload);
    session.records.push_back(make_previewed_transfer(std::move(transfer), payload));
  }
  std::vector<TransactionRow> rows = build_transaction_index(session.records, builder.decodedEvents);
  // As in an import of the same traffic (and in the lab saved and opened
  // again), rows on an endpoint of a class carry its badge.
  EndpointClassHints hints;
  for (std::size_t i = 0; i < session.records.size(); ++i) {
    // Only submissions can carry a setup packet here, so callbacks add no hints.
    if (session.records[i].transfer.setup) hints.note(session.records[i].transfer, 0, i);
  }
  // Reads the builder's descriptors, so it has to run before they are moved into the view below.
  badge_rows_by_endpoint_class(rows, endpoint_classes(builder.descriptors, hints));
  session.rows = std::move(rows);
  view.statistics = session_statistics(session.records, session.rows);

  view.sessionId = std::move(builder.id);
  view.state.status = CaptureStatus::Finished;
  view.state.startedAt = std::move(started_at);
  view.state.endedAt = std::move(ended_at);
  view.devices.push_back(std::move(builder.device));
  view.descriptors = std::move(builder.descriptors);
  // Works on the descriptors now in the view and needs the session's payloads, which the loop
  // above has filled.
  settle_configuration_power(view.descriptors, session.payloads);
  view.decodedEvents = std::move(builder.decodedEvents);
  view.diagnostics = std::move(builder.diagnostics);
  view.timeline = std::move(builder.timeline);
  view.annotations = std::move(builder.annotations);
  // Takes the whole session, so it follows the records, rows, descriptors and diagnostics being
  // put in place.
  settle_session_verdicts(session);
  view.metadata["origin"] = "built-in-lab";
  view.metadata["title"] = std::string(title);
  session.title = std::string(title);
  return session;
}

}  // namespace quillon
