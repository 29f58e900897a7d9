#pragma once
// What the packet inspector shows for one focused packet: the URB event, its
// payload as a hex dump and as text, and the decoded events, descriptors and
// findings that belong to it or to the other half of its transaction.
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/diagnostic.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

// The most payload bytes the detail renders as text: a payload of hundreds
// of megabytes would otherwise be held several times over as its dump.
inline constexpr std::size_t kPacketDetailTextBytes = 64 * 1024;

struct PacketDetail {
  UsbTransfer transfer;                          // the raw record's event, without its previews
  std::string hexDump;                           // 16 bytes a line; empty for no payload
  std::string text;                              // ASCII rendering of the payload
  // Both texts cover the payload's first kPacketDetailTextBytes bytes.
  std::vector<DecodedEvent> decodedEvents;       // in the session's order
  std::vector<UsbDescriptorNode> descriptors;    // top-level nodes with their subtrees
  std::vector<Diagnostic> diagnostics;

  bool operator==(const PacketDetail&) const = default;
};

// The packet ids that count as the focus: a transaction row's primary, submit
// and complete ids, or a lone packet id when no row holds the packet.
struct PacketFocus {
  CompactId primary;
  std::optional<CompactId> submit;
  std::optional<CompactId> complete;

  static PacketFocus of_row(const TransactionRow& row);
  static PacketFocus of_packet(std::string_view packet_id);

  bool contains(std::string_view packet_id) const;
  // An id held as a CompactId: compared without writing out its text.
  template <std::same_as<CompactId> Id>
  bool contains(const Id& packet_id) const {
    return packet_id == primary || (submit && packet_id == *submit) || (complete && packet_id == *complete);
  }
};

// How much the host asked for, where the capture records it. USBPcap records
// the bytes an IN transfer brought back, never the size of the buffer it was
// given: a bulk, interrupt or isochronous IN there has no requested length.
std::optional<std::uint64_t> recorded_requested_length(std::string_view device_key, UsbTransferType type,
                                                       UsbDirection direction, std::uint64_t requested);

// The session content a detail is gathered from.
struct PacketDetailSource {
  ChunkedSpan<PreviewedTransfer> records;
  ChunkedSpan<TransactionRow> rows;
  const PayloadMap& payloads;
  ChunkedSpan<DecodedEvent> decodedEvents;
  std::span<const UsbDescriptorNode> descriptors;  // top-level nodes
  std::span<const Diagnostic> diagnostics;
};

// The first row whose primary, submit or complete packet id is `packet_id`, or null.
const TransactionRow* find_row_of_packet(ChunkedSpan<TransactionRow> rows, std::string_view packet_id);

bool decoded_event_matches_focus(const PacketFocus& focus, const DecodedEvent& event);
// Only the node's own packet id counts; children come along inside their parent.
bool descriptor_matches_focus(const PacketFocus& focus, const UsbDescriptorNode& node);
// Any related reference naming a focus packet, whatever its kind.
bool diagnostic_matches_focus(const PacketFocus& focus, const Diagnostic& diagnostic);

// Where an index of the session says the packet and its focus may appear:
// the first record with the packet id, and for each list the positions worth
// testing, ascending, among them every one that matches.
struct PacketDetailCandidates {
  std::size_t record = 0;
  std::optional<std::size_t> completion;  // the record of the row's completion, when the row has one
  std::vector<std::size_t> decodedEvents;
  std::vector<std::size_t> descriptors;
  std::vector<std::size_t> diagnostics;
};

// Nothing when no raw record has the packet id. The payload is the row's
// (so a completion without data shows its submission's), else the packet's own.
// `row`, when given, is the row that holds `packet_id`: the caller already has
// it, and the rows are then not searched for it. With `candidates`, only the
// record and positions they name are looked at, and `row` is taken as it is
// (null: no row holds the packet); the detail is the same.
std::optional<PacketDetail> build_packet_detail(const PacketDetailSource& source, std::string_view packet_id,
                                                const TransactionRow* row = nullptr,
                                                const PacketDetailCandidates* candidates = nullptr);

}  // namespace quillon
