#pragma once
// The loader's readers: each turns the rows of one table of an open session
// file back into records, in the order they were written.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/storage/store.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/records/session_view.h"
#include "usb-core/result.h"

namespace quillon {

// The snapshot from the manifest, devices, diagnostics, annotations, filter
// and statistics; descriptors, decoded events and timeline stay empty.
Result<SessionView> load_session_manifest(SessionStore& store);
// The statistics row's JSON text, or nothing when the table has no row.
Result<std::optional<std::string>> load_statistics(SessionStore& store);
// The URB records in seq order, with their stored previews.
Result<std::vector<PreviewedTransfer>> load_transfers(SessionStore& store);
// One row of load_transfers' statement.
Result<PreviewedTransfer> read_transfer_row(const Statement& row);
// Packet id to payload bytes, through each transfer's data_ref; transfers
// that name the same payload row share one copy of its bytes.
Result<PayloadMap> load_payloads(SessionStore& store);

// load_transfers and load_payloads in one pass over the transfers, as a
// whole load reads them. A large file is read by several read-only
// connections at once (each opened and checked as the store's own), with the
// same result. Once the records are read and the store is free again,
// `alongside` (when given) runs on another thread with them while the
// payloads are paired; it has ended when this returns. It may change any
// field of the records but their ids and data references, which the pairing
// of the payloads reads.
struct TransfersAndPayloads {
  std::vector<PreviewedTransfer> records;
  PayloadMap payloads;
};
Result<TransfersAndPayloads> load_transfers_and_payloads(
    SessionStore& store, const std::function<void(std::vector<PreviewedTransfer>&)>& alongside = {});
Result<std::vector<UsbDescriptorNode>> load_descriptors(SessionStore& store);
// The rows write_usbmon_iso_row wrote, by packet id; none in older files.
Result<UsbmonIsoMap> load_usbmon_iso(SessionStore& store);
// The row write_usbmon_header_row wrote; empty when there is none.
Result<std::vector<std::uint8_t>> load_usbmon_header_row(SessionStore& store);
Result<std::vector<DecodedEvent>> load_decoded_events(SessionStore& store);
Result<std::vector<TimelineEvent>> load_timeline(SessionStore& store);

}  // namespace quillon
