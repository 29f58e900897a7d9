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
// The same with `metadata` in place of the snapshot's.
Status write_manifest_row(SessionStore& store, const SessionView& snapshot, const TextMap& metadata);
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
// An isochronous usbmon record's header fields and packet descriptors
// (UsbmonIsoMap) are kept as a payload row of their own, under the record's
// id after this prefix. No transfer's data_ref names such a row, so a reader
// that knows nothing of them passes them by; a row already written under
// that id is left as it is.
inline constexpr std::string_view kUsbmonIsoRowPrefix = "usbmon-iso:";
Status write_usbmon_iso_row(SessionStore& store, std::string_view packet_id, std::span<const std::uint8_t> bytes);
// The records' capture interfaces and usbmon header fields
// (PreviewedTransfer::usbmonHeader), eight bytes per record in session
// order, are kept as one payload row under this id, written only when some
// record has any.
inline constexpr std::string_view kUsbmonHeaderRowId = "usbmon-header:";
inline constexpr std::size_t kUsbmonHeaderRowStride = 8;
Status write_usbmon_header_row(SessionStore& store, std::span<const std::uint8_t> bytes);
// The transfer row; its previews are copied from the payload row its
// dataRef names, never from the in-memory record.
Status write_transfer_row(SessionStore& store, const PreviewedTransfer& record);

// The texts of a URB record's rows in a bulk build, made before the rows
// are written and on any thread: the transfer's compact JSON and, when a
// payload row goes with it, that row's previews. Reused from record to
// record, so that their buffers are allocated once.
struct TransferRowTexts {
  std::string json;
  std::string hex;
  std::string ascii;
};

// Fills the previews of `out` (hex and ASCII) for `payload`.
void make_payload_preview_texts(std::span<const std::uint8_t> payload, TransferRowTexts& out);
// Fills `out` for `transfer`, with the previews of `payload` when given.
void make_transfer_row_texts(const UsbTransfer& transfer, const std::span<const std::uint8_t>* payload,
                             TransferRowTexts& out);

// The previews a transfer row carries: those of the payload row its dataRef
// names, or '' and 0 when there is none.
struct RowPreviews {
  std::string_view hex = "";
  std::string_view ascii = "";
  std::int64_t length = 0;
  std::int64_t truncated = 0;
};

// The previews of a payload row whose texts make_transfer_row_texts made.
RowPreviews payload_row_previews(std::span<const std::uint8_t> payload, const TransferRowTexts& texts);

// Writes the URB records of a bulk build that started from empty tables, in
// session order: for each, its payload row (when `payload_id` is given) and
// then its transfer row, with the same values as write_payload_row and
// write_transfer_row write them. New rows go in by plain INSERTs, the seq
// counted here and the previews of a payload row written just before bound
// directly; an id written before falls back to INSERT OR REPLACE. Each
// statement is prepared once, when first needed.
class BulkTransferWriter {
 public:
  explicit BulkTransferWriter(SessionStore& store) : store_(store) {}

  // `texts` made by make_transfer_row_texts for this record and payload.
  Status write(const PreviewedTransfer& record, std::optional<std::string_view> payload_id,
               std::span<const std::uint8_t> payload, const TransferRowTexts& texts);

  // The two halves of write, for a build whose payload rows go to a file of
  // their own: the payload row alone, and the transfer row with its previews
  // given rather than read from the payloads table.
  Status write_payload(std::string_view id, std::span<const std::uint8_t> payload, const TransferRowTexts& texts);
  Status write_transfer(const PreviewedTransfer& record, std::string_view json, const RowPreviews& previews);

 private:
  // Prepares `sql` into `slot` (once: a cached statement of the store).
  Status prepare(Statement*& slot, std::string_view sql);

  SessionStore& store_;
  Statement* payload_ = nullptr;
  Statement* transfer_ = nullptr;
  Statement* lookup_ = nullptr;
  // The seq of the next new transfer row: one more than the largest so far.
  std::uint64_t next_seq_ = 1;
};

}  // namespace quillon
