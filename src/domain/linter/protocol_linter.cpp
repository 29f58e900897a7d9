#include "domain/linter/protocol_linter.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "domain/descriptor_walk.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

constexpr std::int32_t kStatusEpipe = -32;
constexpr std::int32_t kStatusWindowsStall = static_cast<std::int32_t>(0xC0000004u);
constexpr std::int32_t kStatusEoverflow = -75;
constexpr std::uint64_t kInterruptJitterUs = 15000;
constexpr std::uint8_t kRequestClearFeature = 1;
constexpr std::uint16_t kFeatureEndpointHalt = 0;

// The text up to the first white space, leading white space skipped.
std::string_view first_token(std::string_view text) {
  std::size_t pos = 0;
  std::size_t start = text.size();
  while (pos < text.size()) {
    char32_t c = 0;
    const std::size_t len = utf8_next(text, pos, c);
    if (is_unicode_whitespace(c)) {
      if (start != text.size()) return text.substr(start, pos - start);
    } else if (start == text.size()) {
      start = pos;
    }
    pos += len;
  }
  return start == text.size() ? std::string_view{} : text.substr(start);
}

// Digits only, with an optional leading "+"; anything else or an overflow gives nothing.
template <typename T>
std::optional<T> parse_unsigned(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// The value under `key`, or under `fallback` only when `key` is absent.
const std::string* field_value(const TextMap& fields, const std::string& key, const std::string& fallback) {
  if (auto it = fields.find(key); it != fields.end()) return &it->second;
  if (auto it = fields.find(fallback); it != fields.end()) return &it->second;
  return nullptr;
}

void lint_device_descriptor(const UsbDescriptorNode& node, std::vector<LintFinding>& findings) {
  static const std::string kKey = "Max Packet Size";
  static const std::string kFallback = "bMaxPacketSize0";
  const std::string* text = field_value(node.fields, kKey, kFallback);
  if (!text) return;
  const auto size = parse_unsigned<std::uint16_t>(first_token(*text));
  if (!size) return;
  switch (*size) {
    case 8: case 9: case 16: case 32: case 64: return;
    default: break;
  }
  findings.push_back(LintFinding{
      std::nullopt, fmt::format("Invalid EP0 bMaxPacketSize0 ({})", *size),
      "USB 2.0 requires bMaxPacketSize0 to be 8, 16, 32, or 64 bytes (9 for USB 3.x).",
      "Set bMaxPacketSize0 = 64 for Full/High-Speed devices in your device descriptor table.", kLintInvalidEp0Mps,
      DiagnosticSeverity::Error});
}

void lint_configuration_descriptor(const UsbDescriptorNode& node, std::vector<LintFinding>& findings) {
  static const std::string kKey = "Max Power";
  static const std::string kFallback = "bMaxPower";
  const std::string* text = field_value(node.fields, kKey, kFallback);
  if (!text) return;
  const auto power = parse_unsigned<std::uint32_t>(first_token(*text));
  if (!power || *power <= 500) return;
  findings.push_back(LintFinding{
      std::nullopt, fmt::format("USB 2.0 bus power exceeds 500 mA ({} mA)", *power),
      "Host hubs may reject SET_CONFIGURATION when bMaxPower exceeds 500 mA on USB 2.0 ports.",
      "Clamp bMaxPower <= 250 (500 mA) or declare Self-Powered in bmAttributes.", kLintHighBusPower,
      DiagnosticSeverity::Warning});
}

bool is_stall(std::int32_t status) { return status == kStatusEpipe || status == kStatusWindowsStall; }

}  // namespace

void lint_descriptor_tree(std::span<const UsbDescriptorNode> nodes, std::vector<LintFinding>& findings) {
  for_each_descriptor_preorder(nodes, [&](const UsbDescriptorNode& node) {
    if (node.kind == "device-descriptor") {
      lint_device_descriptor(node, findings);
    } else if (node.kind == "configuration-descriptor") {
      lint_configuration_descriptor(node, findings);
    }
  });
}

std::vector<LintFinding> lint_transactions(std::span<const UsbDescriptorNode> descriptors,
                                           std::span<const TransactionRow> rows) {
  std::vector<LintFinding> findings;
  lint_descriptor_tree(descriptors, findings);

  // One pass keeps only counts and the first (or slowest) row of each rule, so
  // the scan allocates nothing whatever the size of the session.
  std::uint64_t recoveries = 0;
  std::uint64_t control_stalls = 0;
  const TransactionRow* first_control_stall = nullptr;
  std::uint64_t bulk_stalls = 0;
  const TransactionRow* first_bulk_stall = nullptr;
  const TransactionRow* first_babble = nullptr;
  const TransactionRow* slowest_interrupt = nullptr;

  for (const TransactionRow& row : rows) {
    if (row.setup && row.setup->bRequest == kRequestClearFeature && row.setup->wValue == kFeatureEndpointHalt) {
      ++recoveries;
    }
    if (row.status) {
      const std::int32_t status = *row.status;
      if (is_stall(status)) {
        if (row.transferType == UsbTransferType::Control) {
          if (control_stalls++ == 0) first_control_stall = &row;
        } else if (row.transferType == UsbTransferType::Bulk) {
          if (bulk_stalls++ == 0) first_bulk_stall = &row;
        }
      } else if (status == kStatusEoverflow && !first_babble) {
        first_babble = &row;
      }
    }
    if (row.transferType == UsbTransferType::Interrupt && row.durationUs && *row.durationUs >= kInterruptJitterUs &&
        (!slowest_interrupt || *row.durationUs > *slowest_interrupt->durationUs)) {
      slowest_interrupt = &row;
    }
  }

  if (first_control_stall) {
    findings.push_back(LintFinding{
        first_control_stall->seq,
        fmt::format("Control pipe EP0 STALL ({} occurrence{})", control_stalls, control_stalls == 1 ? "" : "s"),
        fmt::format("Device stalled control request at Tx #{}. Enumeration or class control queries can fail.",
                    first_control_stall->seq),
        "Check your EP0 setup handler switch for missing descriptor indices (BOS/String/HID Report) or wrong "
        "wLength clamping.",
        kLintEp0Stall, DiagnosticSeverity::Error});
  }
  if (first_bulk_stall) {
    const bool recovered = recoveries != 0;
    findings.push_back(LintFinding{
        first_bulk_stall->seq,
        fmt::format("Bulk endpoint {} STALL ({} hit{}{})", first_bulk_stall->endpointLabel, bulk_stalls,
                    bulk_stalls == 1 ? "" : "s", recovered ? ", recovered via CLEAR_FEATURE" : ", unrecovered"),
        fmt::format("Bulk transfer failed with -EPIPE at Tx #{} on {}.", first_bulk_stall->seq,
                    first_bulk_stall->endpointLabel),
        "Inspect firmware Bulk RX/TX ring buffer, invalid CBW/command payload length, and ensure DATA0/DATA1 toggle "
        "resets cleanly on CLEAR_FEATURE(ENDPOINT_HALT).",
        kLintBulkStall, recovered ? DiagnosticSeverity::Warning : DiagnosticSeverity::Error});
  }
  if (first_babble) {
    findings.push_back(LintFinding{
        first_babble->seq, "Packet babble / overflow (-EOVERFLOW)",
        fmt::format("Tx #{} returned more bytes than the declared endpoint wMaxPacketSize.", first_babble->seq),
        "Chunk device TX writes to <= wMaxPacketSize and send a zero-length packet (ZLP) only when transfer size is "
        "an exact multiple.",
        kLintBabbleOverflow, DiagnosticSeverity::Error});
  }
  if (slowest_interrupt) {
    findings.push_back(LintFinding{
        slowest_interrupt->seq,
        fmt::format("High Interrupt turnaround latency on {} ({:.1f} ms)", slowest_interrupt->endpointLabel,
                    static_cast<double>(*slowest_interrupt->durationUs) / 1000.0),
        fmt::format("Tx #{} exceeded 15 ms turnaround, indicating polling jitter or missed HID frames.",
                    slowest_interrupt->seq),
        "Check Endpoint Descriptor bInterval and verify the firmware USB interrupt handler is not starved by "
        "flash/SPI/logging locks.",
        kLintInterruptJitter, DiagnosticSeverity::Warning});
  }
  return findings;
}

}  // namespace quillon
