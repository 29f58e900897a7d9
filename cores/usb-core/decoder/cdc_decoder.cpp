#include <fmt/format.h>

#include <string>
#include <string_view>

#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/field_text.h"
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

void append_class_request(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out) {
  const UsbSetupPacket& setup = *transfer.setup;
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
}

// Printable ASCII and TAB, LF, CR, space. Written without short-circuits so
// the counting loop below runs branch-free over random data.
inline unsigned is_text_like(std::uint8_t b) {
  return static_cast<unsigned>(static_cast<std::uint8_t>(b - 0x21) <= 0x7E - 0x21) | (b == 0x09) | (b == 0x0A) |
         (b == 0x0D) | (b == 0x20);
}

// Whether at least 85 % of the payload is text-like, the percentage taken with
// the remainder dropped: count * 100 / size >= 85, which for integers is
// count * 100 >= size * 85, i.e. non-text * 100 <= size * 15. The non-text
// count only grows, so the scan stops at the first block after which it is
// over that bound: binary data is rejected after a fraction of its bytes.
// `ascii` tells, when the answer is yes, whether every byte is below 0x80.
bool is_mostly_text(ByteView payload, bool& ascii) {
  constexpr std::size_t kBlock = 32;
  const std::size_t size = payload.size();
  const std::uint8_t* p = payload.data();
  const std::size_t allowed_times_100 = size * 15;  // bound on non-text * 100
  std::size_t non_text = 0;
  unsigned all_bits = 0;
  std::size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    unsigned block_non_text = 0;
    unsigned block_bits = 0;
    for (std::size_t j = 0; j < kBlock; ++j) {
      block_non_text += is_text_like(p[i + j]) ^ 1u;
      block_bits |= p[i + j];
    }
    non_text += block_non_text;
    all_bits |= block_bits;
    if (non_text * 100 > allowed_times_100) return false;
  }
  for (; i < size; ++i) {
    non_text += is_text_like(p[i]) ^ 1u;
    all_bits |= p[i];
  }
  ascii = all_bits < 0x80;
  return non_text * 100 <= allowed_times_100;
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

void append_serial_text(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out) {
  bool ascii = false;
  if (!is_mostly_text(payload, ascii)) return;

  // ASCII bytes are their own UTF-8 text; anything else goes through the
  // lossy decoder so invalid sequences become U+FFFD.
  std::string decoded;
  std::string_view text;
  if (ascii) {
    text = std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size());
  } else {
    decoded = decode_utf8_lossy(payload);
    text = decoded;
  }
  while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  text = trim_unicode_whitespace(text);
  if (text.empty()) return;

  const char* event = "Serial Text";
  if (ascii_starts_with_upper(text, "AT")) {
    event = "AT Command";
  } else if (ascii_contains_upper(text, "OK") || ascii_contains_upper(text, "ERROR")) {
    event = "AT Response";
  }
  ShortText detail;
  detail.decimal(payload.size()).add(" text bytes");
  out.push_back(new_decoded_event(transfer, "cdc", event, std::string(utf8_prefix(text, kSummaryChars)),
                                  detail.str(), DiagnosticSeverity::Info));
}

}  // namespace

void append_cdc_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out) {
  if (transfer.transferType == UsbTransferType::Control) {
    // Class requests only; direction and recipient are not checked.
    if (transfer.setup && ((transfer.setup->bmRequestType >> 5) & 0x3) == 1) {
      append_class_request(transfer, payload, out);
    }
    return;
  }
  if (transfer.transferType == UsbTransferType::Bulk && !payload.empty()) {
    // Mass-storage wrappers belong to the mass-storage decoder.
    if (starts_with_bytes(payload, "USBC", 4) || starts_with_bytes(payload, "USBS", 4)) return;
    append_serial_text(transfer, payload, out);
  }
}

std::vector<DecodedEvent> decode_cdc_payload(const UsbTransfer& transfer, ByteView payload) {
  std::vector<DecodedEvent> out;
  append_cdc_events(transfer, payload, out);
  return out;
}

}  // namespace quillon
