/*
 * Recognises the command and status wrappers of USB mass storage's bulk-only transport and turns
 * each into one decoded event. read_bulk_only_wrapper checks signature and length, and
 * append_mass_storage_events relies on those checks when it reads further bytes by fixed offset.
 * Other payloads and transfers that are not bulk add no event. Commands and statuses are not
 * paired here; both events carry the tag so that they can be matched.
 */
#include <fmt/format.h>

#include "usb-core/decoder/class_decoders.h"

namespace quillon {
namespace {

constexpr std::size_t kCbwLength = 31;
constexpr std::size_t kCswLength = 13;

const char* csw_status_word(std::uint8_t status) {
  switch (status) {
    case 0: return "passed";
    case 1: return "failed";
    case 2: return "phase error";
    default: return "unknown";
  }
}

}  // namespace

// Returns null for an opcode without a name here, and callers must handle that; the event code
// falls back to the hex number.
const char* scsi_command_name(std::uint8_t opcode) {
  switch (opcode) {
    case 0x00: return "TEST UNIT READY";
    case 0x03: return "REQUEST SENSE";
    case 0x12: return "INQUIRY";
    case 0x1A: return "MODE SENSE(6)";
    case 0x25: return "READ CAPACITY(10)";
    case 0x28: return "READ(10)";
    case 0x2A: return "WRITE(10)";
    case 0x35: return "SYNCHRONIZE CACHE";
    case 0x5A: return "MODE SENSE(10)";
    default: return nullptr;
  }
}

std::optional<BulkOnlyWrapper> read_bulk_only_wrapper(ByteView payload) {
  // The length test matters as much as the signature: a true result promises 31 bytes for a
  // command and 13 for a status.
  if (starts_with_bytes(payload, "USBC", 4) && payload.size() >= kCbwLength) {
    return BulkOnlyWrapper{true, read_le32(payload, 4), 0};
  }
  if (starts_with_bytes(payload, "USBS", 4) && payload.size() >= kCswLength) {
    return BulkOnlyWrapper{false, read_le32(payload, 4), payload[12]};
  }
  return std::nullopt;
}

void append_mass_storage_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out) {
  if (transfer.transferType != UsbTransferType::Bulk) return;
  const std::optional<BulkOnlyWrapper> wrapper = read_bulk_only_wrapper(payload);
  if (!wrapper) return;
  const std::uint32_t tag = wrapper->tag;
  if (wrapper->command) {
    // Offset 15 is the first byte of the SCSI command block, which holds the opcode.
    const std::uint8_t opcode = payload[15];
    const std::uint32_t data_length = read_le32(payload, 8);
    const bool data_in = (payload[12] & 0x80) != 0;
    const unsigned lun = payload[13] & 0x0F;
    // Unnamed operation codes read by their number: "SCSI 0x1E".
    const char* known = scsi_command_name(opcode);
    const std::string name = known ? std::string(known) : fmt::format("0x{:02X}", opcode);
    // The direction bit says nothing when no data is to be moved, so it is left out then.
    const std::string phase =
        data_length == 0 ? std::string("no data") : fmt::format("{} {} B", data_in ? "IN" : "OUT", data_length);
    // Opcode 0x28 with 4096 bytes IN on LUN 0 reads "SCSI READ(10) (IN 4096 B, LUN 0)".
    out.push_back(new_decoded_event(transfer, "mass-storage", known ? name : "SCSI " + name,
                                    fmt::format("SCSI {} ({}, LUN {})", name, phase, lun),
                                    fmt::format("CBW tag=0x{:08x} opcode=0x{:02x}", tag, opcode),
                                    DiagnosticSeverity::Info));
  } else {
    const std::uint32_t residue = read_le32(payload, 8);
    const std::uint8_t status = wrapper->status;
    // Any status but 0 raises a warning, unknown values included; a residue alone is only
    // reported.
    out.push_back(new_decoded_event(
        transfer, "mass-storage", "Command Status",
        fmt::format("CSW status={}", csw_status_word(status)),
        fmt::format("residue={} tag=0x{:08x}", residue, tag),
        status != 0 ? DiagnosticSeverity::Warning : DiagnosticSeverity::Info));
  }
}

std::vector<DecodedEvent> decode_mass_storage_payload(const UsbTransfer& transfer, ByteView payload) {
  std::vector<DecodedEvent> out;
  append_mass_storage_events(transfer, payload, out);
  return out;
}

}  // namespace quillon
