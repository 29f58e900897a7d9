#include "backend/export/pcapng_export.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "backend/export/output_buffer.h"
#include "domain/payload_lookups.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {
namespace {

constexpr std::uint32_t kSectionHeaderType = 0x0A0D0D0A;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint32_t kInterfaceDescriptionType = 1;
constexpr std::uint32_t kEnhancedPacketType = 6;
constexpr std::uint32_t kSectionHeaderLength = 28;
constexpr std::uint32_t kInterfaceDescriptionLength = 20;
constexpr std::uint32_t kPacketFraming = 32;  // EPB fields around the captured data
constexpr std::size_t kUsbmonHeaderLength = 64;
constexpr std::size_t kUsbmonIsoFieldsOffset = 40;
constexpr std::size_t kUsbmonIsoFieldsLength = kUsbmonHeaderLength - kUsbmonIsoFieldsOffset;
constexpr std::size_t kIsoDescriptorLength = 16;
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

// What follows the 64-byte header: the packet descriptors, if any, then the payload.
std::size_t captured_length(std::span<const std::uint8_t> iso, std::span<const std::uint8_t> payload) {
  const std::size_t descriptors = iso.empty() ? 0 : iso.size() - kUsbmonIsoFieldsLength;
  return kUsbmonHeaderLength + descriptors + payload.size();
}

void append_header_blocks(std::string& out, std::uint32_t snap_length) {
  char* shb = grow(out, kSectionHeaderLength);
  put_u32(shb, kSectionHeaderType);
  put_u32(shb + 4, kSectionHeaderLength);
  put_u32(shb + 8, kByteOrderMagic);
  put_u16(shb + 12, 1);
  put_u16(shb + 14, 0);
  put_u64(shb + 16, ~std::uint64_t{0});  // section length unknown
  put_u32(shb + 24, kSectionHeaderLength);

  char* idb = grow(out, kInterfaceDescriptionLength);
  put_u32(idb, kInterfaceDescriptionType);
  put_u32(idb + 4, kInterfaceDescriptionLength);
  put_u16(idb + 8, kPcapngUsbmonLinkType);
  put_u16(idb + 10, 0);
  put_u32(idb + 12, snap_length);
  put_u32(idb + 16, kInterfaceDescriptionLength);
}

void append_packet_block(std::string& out, const UsbTransfer& t, std::size_t position,
                         std::span<const std::uint8_t> payload, std::span<const std::uint8_t> iso) {
  const std::size_t n = payload.size();
  const std::size_t captured = captured_length(iso, payload);
  const std::size_t padded = (captured + 3) & ~std::size_t{3};
  const auto block_length = static_cast<std::uint32_t>(padded + kPacketFraming);

  const std::optional<std::int64_t> stamped = t.timestamp.number();
  const std::int64_t time = stamped ? *stamped : pcapng_event_time(TextOf(t.timestamp), position);
  const auto block_time = static_cast<std::uint64_t>(std::max<std::int64_t>(time, 0));

  char* b = grow(out, block_length);
  put_u32(b, kEnhancedPacketType);
  put_u32(b + 4, block_length);
  put_u32(b + 8, 0);  // interface 0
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
  h[15] = n == 0 ? '<' : 0;
  put_u64(h + 16, static_cast<std::uint64_t>(time / 1'000'000));
  put_u32(h + 24, static_cast<std::uint32_t>(static_cast<std::int32_t>(time % 1'000'000)));
  // usbmon stamps every submission -EINPROGRESS; the converters keep the
  // status of completions only, so a submission gets it back here.
  const std::int32_t status = t.status ? *t.status : (event == 'S' ? kInProgressStatus : 0);
  put_u32(h + 28, static_cast<std::uint32_t>(status));
  put_u32(h + 32, static_cast<std::uint32_t>(t.actualLength));
  // The captured length counts the packet descriptors as usbmon does.
  put_u32(h + 36, static_cast<std::uint32_t>(captured - kUsbmonHeaderLength));
  if (t.setup) {
    h[40] = static_cast<char>(t.setup->bmRequestType);
    h[41] = static_cast<char>(t.setup->bRequest);
    put_u16(h + 42, t.setup->wValue);
    put_u16(h + 44, t.setup->wIndex);
    put_u16(h + 46, t.setup->wLength);
  }
  char* data = h + kUsbmonHeaderLength;
  if (!iso.empty()) {
    std::memcpy(h + kUsbmonIsoFieldsOffset, iso.data(), kUsbmonIsoFieldsLength);
    const std::size_t descriptors = iso.size() - kUsbmonIsoFieldsLength;
    std::memcpy(data, iso.data() + kUsbmonIsoFieldsLength, descriptors);
    data += descriptors;
  }
  if (n > 0) std::memcpy(data, payload.data(), n);
  put_u32(b + block_length - 4, block_length);
}

}  // namespace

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
  std::size_t total = kSectionHeaderLength + kInterfaceDescriptionLength;
  for (std::size_t i = 0; i < count; ++i) {
    if (!isos.empty()) isos[i] = usbmon_iso_of(session, session.records[i].transfer);
    const std::size_t captured = captured_length(isos.empty() ? std::span<const std::uint8_t>() : isos[i], payloads[i]);
    largest = std::max(largest, captured);
    total += ((captured + 3) & ~std::size_t{3}) + kPacketFraming;
  }
  // Readers refuse packets longer than the interface's snapshot length, so a
  // session holding a record above 64 KiB gets a snapshot length that covers it.
  const auto snap_length = static_cast<std::uint32_t>(std::max<std::size_t>(largest, kPcapngDefaultSnapLength));

  output.reserve(total);
  std::string& out = output.text();
  append_header_blocks(out, snap_length);
  for (std::size_t i = 0; i < count; ++i) {
    append_packet_block(out, session.records[i].transfer, i, payloads[i],
                        isos.empty() ? std::span<const std::uint8_t>() : isos[i]);
    if (!output.drain()) return;
  }
}

std::string render_pcapng_export(const CaptureSession& session) {
  ExportOutput out;
  write_pcapng_export(session, out);
  return out.take();
}

}  // namespace quillon
