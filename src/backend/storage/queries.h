#pragma once
// The writer's row statements: one INSERT OR REPLACE per record, every value
// bound as a numbered parameter, each statement prepared once per store.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "backend/storage/store.h"
#include "domain/previewed_transfer.h"
#include "domain/records/session_view.h"
#include "usb-core/result.h"

namespace quillon {

Status write_manifest_row(SessionStore& store, const SessionView& snapshot);
Status write_device_row(SessionStore& store, const UsbDeviceSummary& device);
Status write_descriptor_row(SessionStore& store, const UsbDescriptorNode& node);
Status write_decoded_event_row(SessionStore& store, const DecodedEvent& event);
Status write_diagnostic_row(SessionStore& store, const Diagnostic& diagnostic);
Status write_timeline_row(SessionStore& store, const TimelineEvent& entry);
Status write_filters_row(SessionStore& store, const PacketFilter& filter);
Status write_annotation_row(SessionStore& store, const SessionAnnotation& annotation);
Status write_statistics_row(SessionStore& store, const TransferStatistics& statistics);

// The payload row: all bytes, plus the previews of the first 96.
Status write_payload_row(SessionStore& store, std::string_view id, std::span<const std::uint8_t> bytes);
// The transfer row; its previews are copied from the payload row its
// dataRef names, never from the in-memory record.
Status write_transfer_row(SessionStore& store, const PreviewedTransfer& record);

// Buffers a bulk build reuses from record to record.
struct RowScratch {
  std::string json;
  std::string hex;
  std::string ascii;
  // The seq of the next new transfer row: one more than the largest so far
  // (the bulk build starts from an empty table).
  std::uint64_t next_seq = 1;
};

// The payload row (when `payload_id` is given) and then the transfer row,
// with the same values as write_payload_row and write_transfer_row write
// them, for a bulk build that started from empty tables. New rows go in by
// plain INSERTs (the previews of a payload row written just before bound
// directly); an id written before falls back to INSERT OR REPLACE.
Status write_transfer_rows(SessionStore& store, const PreviewedTransfer& record,
                           std::optional<std::string_view> payload_id, std::span<const std::uint8_t> payload,
                           RowScratch& scratch);

}  // namespace quillon
