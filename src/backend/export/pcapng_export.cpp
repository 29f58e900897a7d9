#include "backend/export/pcapng_export.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/export/output_buffer.h"
#include "domain/filter/quick_filter.h"
#include "domain/payload_lookups.h"
#include "domain/transaction/kernel_drop_points.h"
#include "domain/transaction/pairing.h"
#include "domain/verdict/session_verdicts.h"
#include "usb-core/stats/completion_verdict.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {
namespace {

constexpr std::uint32_t kSectionHeaderType = 0x0A0D0D0A;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint32_t kInterfaceDescriptionType = 1;
constexpr std::uint32_t kEnhancedPacketType = 6;
constexpr std::uint32_t kInterfaceStatisticsType = 5;
constexpr std::uint16_t kIsbIfDrop = 5;  // packets the interface dropped, a 64-bit count
constexpr std::uint32_t kInterfaceStatisticsLength = 40;  // with isb_ifdrop and the end of options
constexpr std::uint32_t kSectionHeaderLength = 28;
constexpr std::uint32_t kInterfaceDescriptionLength = 20;
constexpr std::uint32_t kPacketFraming = 32;  // EPB fields around the captured data
constexpr std::uint16_t kOptionComment = 1;    // opt_comment, UTF-8 text
constexpr std::size_t kOptionHeader = 4;       // an option's code and length
constexpr std::size_t kEndOfOptions = 4;       // opt_endofopt
constexpr std::size_t kUsbmonHeaderLength = 64;
constexpr std::size_t kUsbmonIsoFieldsOffset = 40;
constexpr std::size_t kUsbmonIsoFieldsLength = kUsbmonHeaderLength - kUsbmonIsoFieldsOffset;
constexpr std::size_t kIsoDescriptorLength = 16;
constexpr std::size_t kUsbmonTailOffset = 48;  // interval, start frame, transfer flags, descriptor count
constexpr std::size_t kUsbmonTailLength = kUsbmonHeaderLength - kUsbmonTailOffset;
constexpr std::int32_t kInProgressStatus = -115;  // -EINPROGRESS
constexpr std::int64_t kFallbackEpochMicros = 1'730'000'000'000'000;
constexpr std::int64_t kFallbackStepMicros = 500;

// Little-endian stores into a buffer already sized for them.
void put_u16(char* at, std::uint16_t v) {
  at[0] = static_cast<char>(v);
  at[1] = static_cast<char>(v >> 8);
}
void put_u32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(v >> (8 * i));
}
void put_u64(char* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<char>(v >> (8 * i));
}

// Appends n zero bytes and returns where they start.
char* grow(std::string& out, std::size_t n) {
  const std::size_t at = out.size();
  out.resize(at + n);
  return out.data() + at;
}

std::uint8_t event_type_code(std::string_view event_type) {
  if (event_type == kEventSubmission) return 'S';
  if (event_type == kEventSubmitError) return 'E';
  return 'C';  // callbacks and any other event
}

std::uint8_t transfer_type_code(UsbTransferType type) {
  switch (type) {
    case UsbTransferType::Isochronous: return 0;
    case UsbTransferType::Interrupt: return 1;
    case UsbTransferType::Control: return 2;
    case UsbTransferType::Bulk:
    case UsbTransferType::Unknown: break;
  }
  return 3;
}

// The header fields and packet descriptors an isochronous record was
// captured with, when the session kept them whole; nothing otherwise.
std::span<const std::uint8_t> usbmon_iso_of(const CaptureSession& session, const UsbTransfer& t) {
  if (t.transferType != UsbTransferType::Isochronous || t.setup) return {};
  const std::vector<std::uint8_t>* found = session.usbmonIso.get(t.id);
  if (found == nullptr) return {};
  const std::vector<std::uint8_t>& iso = *found;
  if (iso.size() < kUsbmonIsoFieldsLength || (iso.size() - kUsbmonIsoFieldsLength) % kIsoDescriptorLength != 0) {
    return {};
  }
  return iso;
}

// Interval, start frame, transfer flags and descriptor count of another
// usbmon record whose values were too wide for its record and were kept
// whole; nothing otherwise.
std::span<const std::uint8_t> usbmon_tail_of(const CaptureSession& session, const UsbTransfer& t) {
  if (t.transferType == UsbTransferType::Isochronous) return {};
  const std::vector<std::uint8_t>* found = session.usbmonIso.get(t.id);
  if (found == nullptr || found->size() != kUsbmonIsoFieldsLength) return {};
  return std::span<const std::uint8_t>(*found).subspan(kUsbmonTailOffset - kUsbmonIsoFieldsOffset);
}

// What follows the 64-byte header: the packet descriptors, if any, then the payload.
std::size_t captured_length(std::span<const std::uint8_t> iso, std::span<const std::uint8_t> payload) {
  const std::size_t descriptors = iso.empty() ? 0 : iso.size() - kUsbmonIsoFieldsLength;
  return kUsbmonHeaderLength + descriptors + payload.size();
}

// Linux errno values for the completion statuses of the Windows and macOS
// USB stacks, so that a reader of the usbmon export sees what they mean.
struct StatusErrno {
  std::uint32_t code;
  std::int32_t errno_value;
};

constexpr StatusErrno kWindowsStatuses[] = {
    {0xC0000001, -84},   // USBD_STATUS_CRC
    {0xC0000002, -71},   // USBD_STATUS_BTSTUFF
    {0xC0000003, -71},   // USBD_STATUS_DATA_TOGGLE_MISMATCH
    {0xC0000004, -32},   // USBD_STATUS_STALL_PID
    {0xC0000005, -71},   // USBD_STATUS_DEV_NOT_RESPONDING
    {0xC0000006, -71},   // USBD_STATUS_PID_CHECK_FAILURE
    {0xC0000007, -71},   // USBD_STATUS_UNEXPECTED_PID
    {0xC0000008, -75},   // USBD_STATUS_DATA_OVERRUN
    {0xC0000009, -121},  // USBD_STATUS_DATA_UNDERRUN
    {0xC000000C, -70},   // USBD_STATUS_BUFFER_OVERRUN
    {0xC000000D, -63},   // USBD_STATUS_BUFFER_UNDERRUN
    {0xC000000F, -18},   // USBD_STATUS_NOT_ACCESSED
    {0xC0000010, -71},   // USBD_STATUS_FIFO
    {0xC0000011, -71},   // USBD_STATUS_XACT_ERROR
    {0xC0000012, -75},   // USBD_STATUS_BABBLE_DETECTED
    {0xC0000013, -70},   // USBD_STATUS_DATA_BUFFER_ERROR
    {0xC0000030, -32},   // USBD_STATUS_ENDPOINT_HALTED
    {0xC0000120, -2},    // STATUS_CANCELLED
    {0xC0000A00, -18},   // USBD_STATUS_BAD_START_FRAME
    {0xC0000B00, -18},   // USBD_STATUS_ISOCH_REQUEST_FAILED
    {0xC0006000, -110},  // USBD_STATUS_TIMEOUT
    {0xC0007000, -19},   // USBD_STATUS_DEVICE_GONE
    {0xC0010000, -2},    // USBD_STATUS_CANCELED
    {0x40000000, -115},  // USBD_STATUS_PENDING
    {0x80000200, -22},   // USBD_STATUS_INVALID_URB_FUNCTION
    {0x80000300, -22},   // USBD_STATUS_INVALID_PARAMETER
    {0x80000400, -16},   // USBD_STATUS_ERROR_BUSY
    {0x80000600, -22},   // USBD_STATUS_INVALID_PIPE_HANDLE
    {0x80000700, -28},   // USBD_STATUS_NO_BANDWIDTH
    {0x80000900, -121},  // USBD_STATUS_ERROR_SHORT_TRANSFER
};

constexpr StatusErrno kMacosStatuses[] = {
    {0xE00002C0, -19},   // kIOReturnNoDevice
    {0xE00002C2, -22},   // kIOReturnBadArgument
    {0xE00002C5, -16},   // kIOReturnExclusiveAccess
    {0xE00002D6, -110},  // kIOReturnTimeout
    {0xE00002E7, -121},  // kIOReturnUnderrun
    {0xE00002E8, -75},   // kIOReturnOverrun
    {0xE00002EB, -2},    // kIOReturnAborted
    {0xE00002ED, -71},   // kIOReturnNotResponding
    {0xE0004001, -84},   // kIOUSBCRCErr
    {0xE0004002, -71},   // kIOUSBBitstufErr
    {0xE0004003, -71},   // kIOUSBDataToggleErr
    {0xE0004006, -71},   // kIOUSBPIDCheckErr
    {0xE0004007, -71},   // kIOUSBWrongPIDErr
    {0xE000400C, -70},   // kIOUSBBufferOverrunErr
    {0xE000400D, -63},   // kIOUSBBufferUnderrunErr
    {0xE0004010, -71},   // kIOUSBLinkErr
    {0xE000404F, -32},   // kIOUSBPipeStalled
    {0xE0004050, -2},    // kIOUSBTransactionReturned
    {0xE0004051, -110},  // kIOUSBTransactionTimeout
    {0xE0005000, -32},   // the host controller's pipe stall
};

// The table of a device key's platform; empty for a usbmon capture's.
std::span<const StatusErrno> status_table(std::string_view key) {
  if (key.starts_with("windows:")) return kWindowsStatuses;
  if (key.starts_with("macos:")) return kMacosStatuses;
  return {};
}

// The Linux errno of the same meaning as a Windows or macOS code, or the
// code itself when it has none.
std::int32_t errno_of(std::span<const StatusErrno> table, std::int32_t status) {
  const auto code = static_cast<std::uint32_t>(status);
  for (const StatusErrno& entry : table) {
    if (entry.code == code) return entry.errno_value;
  }
  return status;
}

// Whether two failure statuses are judged alike whatever the context: the
// verdict reads the same classes of them (completion_verdict), and the
// unplug rule takes the same ones for an answer of the device.
bool judged_alike(std::int32_t a, std::int32_t b) {
  return is_no_answer_status(a) == is_no_answer_status(b) && is_stall_status(a) == is_stall_status(b) &&
         is_routine_failure_status(a) == is_routine_failure_status(b) &&
         is_shutdown_status(a) == is_shutdown_status(b) &&
         status_shows_device_present(a) == status_shows_device_present(b);
}

// The status as a usbmon header holds it: a Windows or macOS code it knows
// becomes the Linux errno of the same meaning; any other value is written as
// it was captured. A completion's is one the import reads with the verdict
// the session gave it (pcapng_completion_status).
std::int32_t usbmon_status(const UsbTransfer& t, std::int32_t status, bool error) {
  if (!is_completion_record(t)) return errno_of(status_table(t.deviceKey.view()), status);
  return pcapng_completion_status(t.deviceKey.view(), status, error);
}

// A USBPcap control transfer recorded in three stages completes twice: once
// with its data stage and once with its status stage. usbmon completes a URB
// once, so the status stage is left out after a data stage of the same URB,
// and a failure it reports moves onto that completion.
struct StageMerge {
  std::vector<bool> skip;                                  // by record position; empty when nothing is left out
  std::unordered_map<std::size_t, std::int32_t> status;    // completion position -> the status it takes
};

// The session's verdict on a completion it writes, its own or, for a data
// stage that takes its status stage's failure, that of the transfer's row.
class CompletionErrors {
 public:
  CompletionErrors(const CaptureSession& session, const StageMerge& stages) {
    if (stages.status.empty()) return;
    std::unordered_map<CompactId, std::size_t> positions;
    for (const auto& [position, status] : stages.status) positions.emplace(session.records[position].transfer.id, position);
    for (const TransactionRow& row : session.rows) {
      if (!row.completePacketId) continue;
      const auto it = positions.find(*row.completePacketId);
      if (it != positions.end()) merged_.emplace(it->second, completion_is_error(row));
    }
  }

  bool error(const CaptureSession& session, std::size_t position) const {
    if (const auto it = merged_.find(position); it != merged_.end()) return it->second;
    return is_error_completion(session.records[position]);
  }

 private:
  std::unordered_map<std::size_t, bool> merged_;  // by data stage position
};

StageMerge merge_status_stages(const ChunkedList<PreviewedTransfer>& records) {
  StageMerge out;
  const bool any = std::any_of(records.begin(), records.end(),
                               [](const PreviewedTransfer& r) { return r.usbmonHeader.status_stage(); });
  if (!any) return out;
  out.skip.assign(records.size(), false);
  constexpr std::size_t kNone = ~std::size_t{0};
  std::unordered_map<std::string, std::size_t> completed;  // URB -> its data stage's completion
  std::string key;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const UsbTransfer& t = records[i].transfer;
    if (t.transferType != UsbTransferType::Control) continue;
    key.assign(TextOf(t.urbId));
    key += '/';
    key += t.deviceKey.view();
    key += '/';
    key += static_cast<char>('0' + (t.endpoint & 0x0F));
    if (t.eventType == kEventSubmission) {
      completed[key] = kNone;
      continue;
    }
    const auto found = completed.find(key);
    if (!records[i].usbmonHeader.status_stage()) {
      if (found != completed.end()) {
        found->second = i;
      } else if (t.capturedLength != 0) {
        // A data stage whose submission the capture lacks: its row takes
        // its status stage all the same.
        completed.emplace(key, i);
      }
      continue;
    }
    if (found == completed.end() || found->second == kNone) continue;  // no data stage: this is the completion
    out.skip[i] = true;
    const std::size_t data_stage = found->second;
    const std::int32_t stage_status = t.status.value_or(0);
    if (stage_status != 0 && records[data_stage].transfer.status.value_or(0) == 0) {
      out.status[data_stage] = stage_status;
    }
  }
  return out;
}

// The counts sent that the completions of Windows OUT transfers are written
// with, by completion packet id. Windows records an OUT transfer's bytes with
// its submission and no count with its completion; a usbmon completion holds
// the count sent, which the transfer's row knows: all its submission sent,
// once the transfer succeeded. A failure, or a completion without its
// submission, has no count to give and keeps what it was read with.
std::unordered_map<CompactId, std::uint64_t> windows_out_counts(const CaptureSession& session) {
  std::unordered_map<CompactId, std::uint64_t> counts;
  const bool windows = std::any_of(session.records.begin(), session.records.end(),
                                   [](const PreviewedTransfer& r) { return windows_record(r.transfer); });
  if (!windows) return counts;
  for (const TransactionRow& row : session.rows) {
    if (row.direction == UsbDirection::Out && row.submitPacketId && row.completePacketId &&
        shows_actual_length(row)) {
      counts.emplace(*row.completePacketId, row.actualLength);
    }
  }
  return counts;
}

// The length field of a record's usbmon header.
std::uint64_t usbmon_length(const UsbTransfer& t, const std::unordered_map<CompactId, std::uint64_t>& counts) {
  if (counts.empty() || !is_completion_record(t) ||
      completion_bytes(t, UsbDirection::Out) != CompletionBytes::Submission) {
    return t.actualLength;
  }
  const auto it = counts.find(t.id);
  return it == counts.end() ? t.actualLength : it->second;
}

// The capture interfaces the records came from, in ascending order, each
// written as an interface of its own; a session without any gets one.
struct ExportInterfaces {
  std::array<std::uint32_t, UsbmonHeaderFields::kLastInterface + 1> index{};  // block number per interface id
  std::uint32_t count = 0;
};

ExportInterfaces export_interfaces(const ChunkedList<PreviewedTransfer>& records) {
  std::array<bool, UsbmonHeaderFields::kLastInterface + 1> used{};
  for (const PreviewedTransfer& record : records) used[record.usbmonHeader.interface_id()] = true;
  ExportInterfaces out;
  for (std::size_t id = 0; id < used.size(); ++id) {
    if (used[id]) out.index[id] = out.count++;
  }
  if (out.count == 0) out.count = 1;
  return out;
}

// The bytes a block's options take for one comment: the option padded to
// 4 bytes and the end of options; none without a comment.
std::size_t comment_option_length(std::string_view comment) {
  if (comment.empty()) return 0;
  return kOptionHeader + ((comment.size() + 3) & ~std::size_t{3}) + kEndOfOptions;
}

// Writes the comment's option and the end of options at `at`, which has
// comment_option_length(comment) zero bytes.
void put_comment_option(char* at, std::string_view comment) {
  if (comment.empty()) return;
  put_u16(at, kOptionComment);
  put_u16(at + 2, static_cast<std::uint16_t>(comment.size()));
  std::memcpy(at + kOptionHeader, comment.data(), comment.size());
}

// The section header's comment: a live session's says that the file's
// verdicts are its capture's; no other session's file has one.
std::string_view section_comment(const CaptureSession& session) {
  return reads_live_verdicts(session.snapshot) ? kLiveVerdictsSectionComment : std::string_view();
}

void append_header_blocks(std::string& out, std::uint32_t snap_length, std::uint32_t interfaces,
                          std::string_view comment) {
  const auto section_length = static_cast<std::uint32_t>(kSectionHeaderLength + comment_option_length(comment));
  char* shb = grow(out, section_length);
  put_u32(shb, kSectionHeaderType);
  put_u32(shb + 4, section_length);
  put_u32(shb + 8, kByteOrderMagic);
  put_u16(shb + 12, 1);
  put_u16(shb + 14, 0);
  put_u64(shb + 16, ~std::uint64_t{0});  // section length unknown
  put_comment_option(shb + 24, comment);
  put_u32(shb + section_length - 4, section_length);

  for (std::uint32_t i = 0; i < interfaces; ++i) {
    char* idb = grow(out, kInterfaceDescriptionLength);
    put_u32(idb, kInterfaceDescriptionType);
    put_u32(idb + 4, kInterfaceDescriptionLength);
    put_u16(idb + 8, kPcapngUsbmonLinkType);
    put_u16(idb + 10, 0);
    put_u32(idb + 12, snap_length);
    put_u32(idb + 16, kInterfaceDescriptionLength);
  }
}

void append_packet_block(std::string& out, const PreviewedTransfer& record, std::uint32_t interface,
                         std::size_t position, std::span<const std::uint8_t> payload,
                         std::span<const std::uint8_t> iso, std::span<const std::uint8_t> tail,
                         std::optional<std::int32_t> merged_status, bool error, std::uint64_t length,
                         std::string_view comment) {
  const UsbTransfer& t = record.transfer;
  const UsbmonHeaderFields& read = record.usbmonHeader;
  const std::size_t n = payload.size();
  const std::size_t captured = captured_length(iso, payload);
  const std::size_t padded = (captured + 3) & ~std::size_t{3};
  const auto block_length = static_cast<std::uint32_t>(padded + kPacketFraming + comment_option_length(comment));

  const std::optional<std::int64_t> stamped = t.timestamp.number();
  const std::int64_t time = stamped ? *stamped : pcapng_event_time(TextOf(t.timestamp), position);
  const auto block_time = static_cast<std::uint64_t>(std::max<std::int64_t>(time, 0));

  char* b = grow(out, block_length);
  put_u32(b, kEnhancedPacketType);
  put_u32(b + 4, block_length);
  put_u32(b + 8, interface);
  put_u32(b + 12, static_cast<std::uint32_t>(block_time >> 32));
  put_u32(b + 16, static_cast<std::uint32_t>(block_time));
  put_u32(b + 20, static_cast<std::uint32_t>(captured));
  put_u32(b + 24, static_cast<std::uint32_t>(captured));

  // The usbmon header keeps the unclamped time, split toward zero.
  char* h = b + 28;
  const std::optional<std::int64_t> urb = t.urbId.number();
  put_u64(h, urb ? static_cast<std::uint64_t>(*urb) : pcapng_urb_id(TextOf(t.urbId), position));
  const std::uint8_t event = event_type_code(t.eventType);
  h[8] = static_cast<char>(event);
  h[9] = static_cast<char>(transfer_type_code(t.transferType));
  h[10] = static_cast<char>((t.endpoint & 0x0F) | (t.direction == UsbDirection::In ? 0x80 : 0x00));
  h[11] = static_cast<char>(t.address.value_or(0) & 0xFF);
  put_u16(h + 12, t.bus.value_or(0));
  h[14] = t.setup ? 0 : '-';
  // A usbmon record keeps the data flag it was read with; for any other the
  // flag says whether data follows.
  h[15] = static_cast<char>(read.from_usbmon() ? read.dataFlag : (n == 0 ? '<' : 0));
  put_u64(h + 16, static_cast<std::uint64_t>(time / 1'000'000));
  put_u32(h + 24, static_cast<std::uint32_t>(static_cast<std::int32_t>(time % 1'000'000)));
  // usbmon stamps every submission -EINPROGRESS; the converters keep the
  // status of completions only, so a submission gets it back here.
  const std::optional<std::int32_t> captured_status = merged_status ? merged_status : t.status;
  const std::int32_t status =
      captured_status ? usbmon_status(t, *captured_status, error) : (event == 'S' ? kInProgressStatus : 0);
  put_u32(h + 28, static_cast<std::uint32_t>(status));
  put_u32(h + 32, static_cast<std::uint32_t>(length));
  // The captured length counts the packet descriptors as usbmon does.
  put_u32(h + 36, static_cast<std::uint32_t>(captured - kUsbmonHeaderLength));
  if (t.setup) {
    h[40] = static_cast<char>(t.setup->bmRequestType);
    h[41] = static_cast<char>(t.setup->bRequest);
    put_u16(h + 42, t.setup->wValue);
    put_u16(h + 44, t.setup->wIndex);
    put_u16(h + 46, t.setup->wLength);
  }
  if (read.from_usbmon()) {
    put_u32(h + 48, read.interval);
    put_u32(h + 56, read.transferFlags);
  }
  if (!tail.empty()) std::memcpy(h + kUsbmonTailOffset, tail.data(), kUsbmonTailLength);
  char* data = h + kUsbmonHeaderLength;
  if (!iso.empty()) {
    std::memcpy(h + kUsbmonIsoFieldsOffset, iso.data(), kUsbmonIsoFieldsLength);
    const std::size_t descriptors = iso.size() - kUsbmonIsoFieldsLength;
    std::memcpy(data, iso.data() + kUsbmonIsoFieldsLength, descriptors);
    data += descriptors;
  }
  if (n > 0) std::memcpy(data, payload.data(), n);
  // The options follow the captured data, padded to 4 bytes.
  put_comment_option(b + 28 + padded, comment);
  put_u32(b + block_length - 4, block_length);
}

// The time a record's packet block is stamped with.
std::int64_t record_time(const CaptureSession& session, std::size_t position) {
  const UsbTransfer& t = session.records[position].transfer;
  const std::optional<std::int64_t> stamped = t.timestamp.number();
  return stamped ? *stamped : pcapng_event_time(TextOf(t.timestamp), position);
}

// An Interface Statistics Block of the first interface (the only one of a
// live capture) saying that `dropped` events were dropped so far.
void append_statistics_block(std::string& out, std::int64_t time, std::uint64_t dropped) {
  const auto stamp = static_cast<std::uint64_t>(std::max<std::int64_t>(time, 0));
  char* b = grow(out, kInterfaceStatisticsLength);
  put_u32(b, kInterfaceStatisticsType);
  put_u32(b + 4, kInterfaceStatisticsLength);
  put_u32(b + 8, 0);  // interface id
  put_u32(b + 12, static_cast<std::uint32_t>(stamp >> 32));
  put_u32(b + 16, static_cast<std::uint32_t>(stamp));
  put_u16(b + 20, kIsbIfDrop);
  put_u16(b + 22, 8);
  put_u64(b + 24, dropped);
  put_u32(b + 32, 0);  // opt_endofopt
  put_u32(b + 36, kInterfaceStatisticsLength);
}

// The events the kernel dropped during a live capture, where a pcapng reader
// looks for them: a statistics block at each gap the session knows, with
// the running count, between the packets on either side of it; and, when
// the session knows of more drops than its gaps hold, one stamped with the
// capture's end after the last packet.
class DropBlocks {
 public:
  explicit DropBlocks(const CaptureSession& session)
      : session_(session),
        points_(session_kernel_drop_points(session.snapshot)),
        dropped_(session.snapshot.statistics.droppedEvents) {}

  std::size_t count() const { return dropped_ == 0 ? 0 : points_.size() + 1; }

  // Before the record at `position`: the gaps that lie before it.
  void before(std::string& out, std::size_t position) {
    while (next_ < points_.size() && (!points_[next_].after || *points_[next_].after < position)) {
      tell(out, position == 0 ? record_time(session_, 0) : record_time(session_, position - 1), points_[next_++]);
    }
  }

  // After the last record.
  void finish(std::string& out) {
    const std::size_t count = session_.records.size();
    while (next_ < points_.size()) {
      tell(out, count == 0 ? 0 : record_time(session_, count - 1), points_[next_++]);
    }
    if (dropped_ <= told_) return;
    std::int64_t time = 0;
    if (const std::optional<std::string>& ended = session_.snapshot.state.endedAt) {
      time = parse_rfc3339_micros(*ended).value_or(0);
    }
    if (time == 0 && count != 0) time = record_time(session_, count - 1);
    append_statistics_block(out, time, dropped_);
    told_ = dropped_;
  }

 private:
  void tell(std::string& out, std::int64_t time, const KernelDropPoint& point) {
    const std::uint64_t through = std::min(point.droppedThrough, dropped_);
    if (through <= told_) return;  // a reader sees a gap only where the count goes up
    append_statistics_block(out, time, through);
    told_ = through;
  }

  const CaptureSession& session_;
  std::vector<KernelDropPoint> points_;
  std::uint64_t dropped_ = 0;
  std::size_t next_ = 0;
  std::uint64_t told_ = 0;
};

// What a live session's verdicts need in the file: a comment on each
// completion the capture excused or accused, by record position. Nothing for
// any other session: its file is judged as it was.
struct VerdictComments {
  std::unordered_map<std::size_t, std::string> packets;

  explicit VerdictComments(const CaptureSession& session) {
    if (!reads_live_verdicts(session.snapshot)) return;
    const std::vector<std::string> gone = kept_disconnected_devices(session.snapshot.metadata);
    for (std::size_t i = 0; i < session.records.size(); ++i) {
      const PreviewedTransfer& record = session.records[i];
      if (!record.failureExcused && !record.failureAccused) continue;
      const bool reported_gone = std::binary_search(gone.begin(), gone.end(), record.transfer.deviceKey.view());
      packets.emplace(i, live_verdict_comment(record, reported_gone));
    }
  }

  std::string_view of(std::size_t position) const {
    if (packets.empty()) return {};
    const auto found = packets.find(position);
    return found == packets.end() ? std::string_view() : std::string_view(found->second);
  }
};

}  // namespace

bool pcapng_export_leaves_out(const PreviewedTransfer& record) {
  // USBPcap's own transfer types for such records read as unknown.
  const UsbTransfer& t = record.transfer;
  return t.transferType == UsbTransferType::Unknown && t.deviceKey.view().starts_with("windows:");
}

std::string pcapng_export_warning(const CaptureSession& session) {
  const auto left_out = static_cast<std::size_t>(
      std::count_if(session.records.begin(), session.records.end(), pcapng_export_leaves_out));
  // Rows whose completion recorded no count of what was sent: usbmon has no
  // unknown count, so their completions are written as sending nothing.
  const auto uncounted = static_cast<std::size_t>(std::count_if(
      session.rows.begin(), session.rows.end(),
      [](const TransactionRow& row) { return row.actualLengthUnknown && row.completePacketId; }));
  std::string warning;
  if (left_out != 0) {
    warning = std::to_string(left_out) + (left_out == 1 ? " USBPcap record carries" : " USBPcap records carry") +
              " no transfer (a URB function such as ABORT_PIPE) and " + (left_out == 1 ? "was" : "were") +
              " left out: a usbmon capture has no event for " + (left_out == 1 ? "it." : "them.");
    const auto failed = static_cast<std::size_t>(
        std::count_if(session.records.begin(), session.records.end(), [](const PreviewedTransfer& r) {
          return pcapng_export_leaves_out(r) && is_error_completion(r);
        }));
    if (failed != 0) {
      warning += " " + std::to_string(failed) + " of them failed: the export counts " +
                 (failed == 1 ? "that error" : "those errors") + " no more.";
    }
  }
  if (uncounted != 0) {
    if (!warning.empty()) warning += ' ';
    warning += std::to_string(uncounted) + (uncounted == 1 ? " Windows write does" : " Windows writes do") +
               " not record how many bytes went (a write that failed, or one whose submission the capture lacks)" +
               " and " + (uncounted == 1 ? "is" : "are") +
               " written as sending 0 bytes: a usbmon completion cannot say its count is unknown.";
  }
  return warning;
}

std::int32_t pcapng_completion_status(std::string_view device_key, std::int32_t status, bool error) {
  const std::span<const StatusErrno> table = status_table(device_key);
  if (table.empty()) return status;  // usbmon's own, as captured
  // What Windows and macOS read as no error, PENDING among them.
  if (status >= 0) return 0;
  const std::int32_t mapped = errno_of(table, status);
  if (!error) {
    // The session excused it: a cancel, a STALL the request allows (the
    // import allows it again by the same request), or else a device leaving,
    // which ESHUTDOWN always reads as.
    if (is_routine_failure_status(status) || is_stall_status(status)) return mapped;
    return -108;
  }
  if (judged_alike(status, mapped)) return mapped;
  // An errno of that meaning would be judged otherwise (DATA_UNDERRUN's
  // short read is routine on Linux, a timeout is no answer): the nearest one
  // judged alike.
  if (is_no_answer_status(status)) return -71;  // EPROTO
  if (judged_alike(status, -5)) return -5;      // EIO
  return status;
}

std::uint64_t pcapng_urb_id(std::string_view urb_id, std::size_t position) {
  const std::uint64_t fallback = static_cast<std::uint64_t>(position) + 1;
  std::string_view digits = urb_id;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  std::uint64_t value = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return fallback;
    }
    if (value > (~std::uint64_t{0} >> 4)) return fallback;  // a 65th bit
    value = (value << 4) | d;
  }
  return value;
}

std::int64_t pcapng_event_time(std::string_view timestamp, std::size_t position) {
  if (auto micros = parse_rfc3339_micros(timestamp)) return *micros;
  return kFallbackEpochMicros + kFallbackStepMicros * static_cast<std::int64_t>(position);
}

void write_pcapng_export(const CaptureSession& session, ExportOutput& output) {
  const std::size_t count = session.records.size();
  std::vector<std::span<const std::uint8_t>> payloads(count);
  // Looked up once, like the payloads; only usbmon captures with
  // isochronous traffic have any.
  std::vector<std::span<const std::uint8_t>> isos(session.usbmonIso.empty() ? 0 : count);
  PayloadLookups lookups(session.payloads);
  for (std::size_t i = 0; i < count; ++i) {
    lookups.add(i, session.records[i].transfer.id);
    if (lookups.full() || i + 1 == count) {
      lookups.run([&](std::size_t at, const PayloadBytes& bytes) { payloads[at] = bytes; });
    }
  }
  std::size_t largest = 0;
  const ExportInterfaces interfaces = export_interfaces(session.records);
  const StageMerge stages = merge_status_stages(session.records);
  const std::unordered_map<CompactId, std::uint64_t> counts = windows_out_counts(session);
  const CompletionErrors errors(session, stages);
  // The status stages merged into their data stages are left out, as are
  // records with no usbmon event to stand for them.
  const auto written = [&](std::size_t i) {
    return (stages.skip.empty() || !stages.skip[i]) && !pcapng_export_leaves_out(session.records[i]);
  };
  DropBlocks drops(session);
  const VerdictComments comments(session);
  const std::string_view section = section_comment(session);
  std::size_t total = kSectionHeaderLength + comment_option_length(section) +
                      kInterfaceDescriptionLength * interfaces.count +
                      kInterfaceStatisticsLength * drops.count();
  for (std::size_t i = 0; i < count; ++i) {
    if (!written(i)) continue;
    if (!isos.empty()) isos[i] = usbmon_iso_of(session, session.records[i].transfer);
    const std::size_t captured = captured_length(isos.empty() ? std::span<const std::uint8_t>() : isos[i], payloads[i]);
    largest = std::max(largest, captured);
    total += ((captured + 3) & ~std::size_t{3}) + kPacketFraming + comment_option_length(comments.of(i));
  }
  // Readers refuse packets longer than the interface's snapshot length, so a
  // session holding a record above 64 KiB gets a snapshot length that covers it.
  const auto snap_length = static_cast<std::uint32_t>(std::max<std::size_t>(largest, kPcapngDefaultSnapLength));

  output.reserve(total);
  std::string& out = output.text();
  append_header_blocks(out, snap_length, interfaces.count, section);
  for (std::size_t i = 0; i < count; ++i) {
    drops.before(out, i);
    if (!written(i)) continue;
    const PreviewedTransfer& record = session.records[i];
    const bool kept = !isos.empty();
    std::optional<std::int32_t> merged;
    if (auto it = stages.status.find(i); it != stages.status.end()) merged = it->second;
    append_packet_block(out, record, interfaces.index[record.usbmonHeader.interface_id()], i, payloads[i],
                        kept ? isos[i] : std::span<const std::uint8_t>(),
                        kept ? usbmon_tail_of(session, record.transfer) : std::span<const std::uint8_t>(), merged,
                        is_completion_record(record.transfer) && errors.error(session, i),
                        usbmon_length(record.transfer, counts), comments.of(i));
    if (!output.drain()) return;
  }
  drops.finish(out);
}

std::string render_pcapng_export(const CaptureSession& session) {
  ExportOutput out;
  write_pcapng_export(session, out);
  return out.take();
}

}  // namespace quillon
