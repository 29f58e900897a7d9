/*
 * Gathers what belongs to one packet out of the session's lists. build_packet_detail() finds the
 * packet's raw record, turns its row into a PacketFocus of up to three ids, picks the payload to
 * show, and copies the decoded events, descriptors and diagnostics that match the focus. Two
 * passes then remove decoded events that would list one transfer twice or credit it with a
 * completion that carried none of its bytes. With candidates the same tests run on the positions
 * they name; without them the lists are scanned in order.
 */
#include "domain/detail/packet_detail.h"

#include <algorithm>

#include "domain/transaction/pairing.h"
#include "usb-core/text/payload_text.h"

namespace quillon {

// The primary id may repeat the submit or complete id; contains() only asks for membership, so the
// repeat changes nothing.
PacketFocus PacketFocus::of_row(const TransactionRow& row) {
  PacketFocus focus;
  focus.primary = row.primaryPacketId;
  if (row.submitPacketId) focus.submit = *row.submitPacketId;
  if (row.completePacketId) focus.complete = *row.completePacketId;
  return focus;
}

PacketFocus PacketFocus::of_packet(std::string_view packet_id) {
  PacketFocus focus;
  focus.primary = packet_id;
  return focus;
}

bool PacketFocus::contains(std::string_view packet_id) const {
  return packet_id == primary || (submit && packet_id == *submit) || (complete && packet_id == *complete);
}

// With "windows:1:3" a bulk IN of 512 gives nothing, while a control IN or a bulk OUT there, and
// any transfer under another key prefix, gives 512 back.
std::optional<std::uint64_t> recorded_requested_length(std::string_view device_key, UsbTransferType type,
                                                       UsbDirection direction, std::uint64_t requested) {
  if (device_key.starts_with("windows:") && type != UsbTransferType::Control && direction == UsbDirection::In) {
    return std::nullopt;
  }
  return requested;
}

// Returns a pointer into the storage behind `rows`, so it is good only as long as those rows stay
// in place.
const TransactionRow* find_row_of_packet(ChunkedSpan<TransactionRow> rows, std::string_view packet_id) {
  for (const TransactionRow& row : rows) {
    if (row.primaryPacketId == packet_id || (row.submitPacketId && *row.submitPacketId == packet_id) ||
        (row.completePacketId && *row.completePacketId == packet_id)) {
      return &row;
    }
  }
  return nullptr;
}

bool decoded_event_matches_focus(const PacketFocus& focus, const DecodedEvent& event) {
  return focus.contains(event.packetId);
}

bool descriptor_matches_focus(const PacketFocus& focus, const UsbDescriptorNode& node) {
  return node.packetId && focus.contains(*node.packetId);
}

bool diagnostic_matches_focus(const PacketFocus& focus, const Diagnostic& diagnostic) {
  return std::any_of(diagnostic.related.begin(), diagnostic.related.end(),
                     [&](const EvidenceRef& ref) { return focus.contains(ref.id); });
}

namespace {

// Calls `each` with every position of `list` in order, or with the candidates only.
template <typename T, typename Each>
void for_positions(const T& list, const std::vector<std::size_t>* candidates, Each&& each) {
  // Null and empty differ: null means there is no index and the whole list is walked, an empty
  // vector means nothing is worth testing.
  if (candidates == nullptr) {
    for (const auto& item : list) each(item);
    return;
  }
  for (const std::size_t position : *candidates) {
    if (position < list.size()) each(list[position]);
  }
}

// A transfer whose submission and completion are decoded alike (both
// events of a mass-storage data phase) is one piece of evidence: the
// completion's, which says what was moved.
void drop_events_the_completion_repeats(const PacketFocus& focus, std::vector<DecodedEvent>& events) {
  // With equal ids each named event would find itself as its own repeat and be erased.
  if (!focus.submit || !focus.complete || *focus.submit == *focus.complete) return;
  // Only the submission's events can go, and one without an event name stays, even when the
  // completion has a nameless one too.
  const auto repeated = [&](const DecodedEvent& e) {
    return e.packetId == *focus.submit && !e.event.empty() &&
           std::any_of(events.begin(), events.end(), [&](const DecodedEvent& c) {
             return c.packetId == *focus.complete && c.decoder == e.decoder && c.event == e.event;
           });
  };
  std::erase_if(events, repeated);
}

// A completion that recorded nothing of what its transfer sent (a Windows
// write's, see completion_bytes): what its decoder read of it is no part of
// the transfer's data, so, as on the row, the evidence is its submission's.
void drop_events_of_an_empty_completion(const PacketFocus& focus, const TransactionRow& row,
                                        const PreviewedTransfer* completion, std::vector<DecodedEvent>& events) {
  // When both ids are the same packet, erasing the completion's events would take the submission's
  // too.
  if (completion == nullptr || !focus.complete || (focus.submit && *focus.submit == *focus.complete)) return;
  if (completion_bytes(completion->transfer, row.direction) == CompletionBytes::Own) return;
  std::erase_if(events, [&](const DecodedEvent& e) { return e.packetId == *focus.complete; });
}

}  // namespace

std::optional<PacketDetail> build_packet_detail(const PacketDetailSource& source, std::string_view packet_id,
                                                const TransactionRow* row, const PacketDetailCandidates* candidates) {
  const PreviewedTransfer* record = nullptr;
  if (candidates != nullptr) {
    // The position is checked against the id, so one that names another record ends in nullopt and
    // not in the wrong packet's detail.
    if (candidates->record < source.records.size() && source.records[candidates->record].transfer.id == packet_id) {
      record = &source.records[candidates->record];
    }
  } else {
    const auto found = std::find_if(source.records.begin(), source.records.end(),
                                    [&](const PreviewedTransfer& r) { return r.transfer.id == packet_id; });
    if (found != source.records.end()) record = &*found;
  }
  if (record == nullptr) return std::nullopt;

  // With candidates a null row is already an answer, that no row holds the packet, so no search
  // follows.
  if (row == nullptr && candidates == nullptr) row = find_row_of_packet(source.rows, packet_id);
  const PacketFocus focus = row != nullptr ? PacketFocus::of_row(*row) : PacketFocus::of_packet(packet_id);

  std::span<const std::uint8_t> payload;
  if (row != nullptr) payload = find_transaction_payload(*row, source.payloads);
  if (payload.empty()) {
    if (const PayloadBytes* bytes = source.payloads.get(packet_id)) payload = *bytes;
  }

  PacketDetail detail;
  detail.transfer = record->transfer;
  // first() must not be asked for more than the span holds: 200 bytes stay 200, 4 MiB becomes
  // 65536.
  const std::span<const std::uint8_t> shown = payload.first(std::min(payload.size(), kPacketDetailTextBytes));
  detail.hexDump = format_hex_dump_lines(shown);
  detail.text = format_payload_ascii_preview(shown);
  for_positions(source.decodedEvents, candidates ? &candidates->decodedEvents : nullptr, [&](const DecodedEvent& event) {
    if (decoded_event_matches_focus(focus, event)) detail.decodedEvents.push_back(event);
  });
  if (row != nullptr && row->completePacketId && row->submitPacketId) {
    const PreviewedTransfer* completion = nullptr;
    if (candidates != nullptr) {
      if (candidates->completion && *candidates->completion < source.records.size()) {
        completion = &source.records[*candidates->completion];
      }
    } else {
      const auto found = std::find_if(source.records.begin(), source.records.end(), [&](const PreviewedTransfer& r) {
        return r.transfer.id == *row->completePacketId;
      });
      if (found != source.records.end()) completion = &*found;
    }
    // Must run before the repeat check. For a Windows write whose halves share decoder and event
    // name, this leaves the submission's event; in the other order the submission's would go as a
    // repeat and then the completion's as empty, leaving none.
    drop_events_of_an_empty_completion(focus, *row, completion, detail.decodedEvents);
  }
  drop_events_the_completion_repeats(focus, detail.decodedEvents);
  for_positions(source.descriptors, candidates ? &candidates->descriptors : nullptr,
                [&](const UsbDescriptorNode& node) {
                  if (descriptor_matches_focus(focus, node)) detail.descriptors.push_back(node);
                });
  for_positions(source.diagnostics, candidates ? &candidates->diagnostics : nullptr, [&](const Diagnostic& diagnostic) {
    if (diagnostic_matches_focus(focus, diagnostic)) detail.diagnostics.push_back(diagnostic);
  });
  return detail;
}

}  // namespace quillon
