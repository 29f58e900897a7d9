#include <fmt/format.h>

#include <string>
#include <string_view>

#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/lossy_text.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

constexpr std::uint8_t kSetLineCoding = 0x20;
constexpr std::uint8_t kSetControlLineState = 0x22;
constexpr std::size_t kSummaryChars = 96;

const char* stop_bits_text(std::uint8_t code) {
  switch (code) {
    case 0: return "1";
    case 1: return "1.5";
    case 2: return "2";
    default: return "?";
  }
}

const char* parity_text(std::uint8_t code) {
  switch (code) {
    case 0: return "N";
    case 1: return "O";
    case 2: return "E";
    case 3: return "M";
    case 4: return "S";
    default: return "?";
  }
}

std::vector<DecodedEvent> decode_class_request(const UsbTransfer& transfer, ByteView payload) {
  const UsbSetupPacket& setup = *transfer.setup;
  std::vector<DecodedEvent> out;
  if (setup.bRequest == kSetLineCoding && payload.size() >= 7) {
    const std::uint32_t rate = read_le32(payload, 0);
    const char* stop = stop_bits_text(payload[4]);
    const char* parity = parity_text(payload[5]);
    const unsigned data_bits = payload[6];
    out.push_back(new_decoded_event(
        transfer, "cdc", "SET_LINE_CODING",
        fmt::format("{} {}{}{} (if={})", rate, data_bits, parity, stop, setup.wIndex),
        fmt::format("CDC-ACM line coding: {} bps, {} data bits, parity {}, {} stop bits", rate,
                    data_bits, parity, stop),
        DiagnosticSeverity::Info));
  } else if (setup.bRequest == kSetControlLineState) {
    out.push_back(new_decoded_event(
        transfer, "cdc", "SET_CONTROL_LINE_STATE",
        fmt::format("DTR={} RTS={} (if={})", setup.wValue & 1, (setup.wValue >> 1) & 1,
                    setup.wIndex),
        "CDC-ACM control line state update", DiagnosticSeverity::Info));
  }
  return out;
}

bool is_text_like(std::uint8_t b) {
  return (b >= 0x21 && b <= 0x7E) || b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20;
}

bool ascii_starts_with_upper(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool ascii_contains_upper(std::string_view s, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= s.size(); ++i) {
    if (ascii_starts_with_upper(s.substr(i), needle)) return true;
  }
  return false;
}

std::vector<DecodedEvent> decode_serial_text(const UsbTransfer& transfer, ByteView payload) {
  std::size_t text_like = 0;
  for (std::uint8_t b : payload) text_like += is_text_like(b) ? 1 : 0;
  if (text_like * 100 / payload.size() < 85) return {};

  const std::string decoded = decode_utf8_lossy(payload);
  std::string_view text = decoded;
  while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  text = trim_unicode_whitespace(text);
  if (text.empty()) return {};

  const char* event = "Serial Text";
  if (ascii_starts_with_upper(text, "AT")) {
    event = "AT Command";
  } else if (ascii_contains_upper(text, "OK") || ascii_contains_upper(text, "ERROR")) {
    event = "AT Response";
  }
  std::vector<DecodedEvent> out;
  out.push_back(new_decoded_event(transfer, "cdc", event,
                                  std::string(utf8_prefix(text, kSummaryChars)),
                                  fmt::format("{} text bytes", payload.size()),
                                  DiagnosticSeverity::Info));
  return out;
}

}  // namespace

std::vector<DecodedEvent> decode_cdc_payload(const UsbTransfer& transfer, ByteView payload) {
  if (transfer.transferType == UsbTransferType::Control) {
    // Class requests only; direction and recipient are not checked.
    if (transfer.setup && ((transfer.setup->bmRequestType >> 5) & 0x3) == 1) {
      return decode_class_request(transfer, payload);
    }
    return {};
  }
  if (transfer.transferType == UsbTransferType::Bulk && !payload.empty()) {
    // Mass-storage wrappers belong to the mass-storage decoder.
    if (starts_with_bytes(payload, "USBC", 4) || starts_with_bytes(payload, "USBS", 4)) return {};
    return decode_serial_text(transfer, payload);
  }
  return {};
}

}  // namespace quillon
