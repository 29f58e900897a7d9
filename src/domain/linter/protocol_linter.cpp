#include "domain/linter/protocol_linter.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "domain/descriptor_walk.h"
#include "domain/transaction/status_explanation.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

constexpr std::int32_t kStatusEpipe = -32;
constexpr std::int32_t kStatusWindowsStall = static_cast<std::int32_t>(0xC0000004u);
constexpr std::int32_t kStatusMacStall = static_cast<std::int32_t>(0xE000404Fu);
constexpr std::int32_t kStatusMacHostStall = static_cast<std::int32_t>(0xE0005000u);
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

// -EPIPE, USBD_STATUS_STALL_PID, and macOS's kIOUSBPipeStalled and kUSBHostReturnPipeStalled.
bool is_stall(std::int32_t status) {
  return status == kStatusEpipe || status == kStatusWindowsStall || status == kStatusMacStall ||
         status == kStatusMacHostStall;
}

constexpr std::uint8_t kRequestGetDescriptor = 6;
constexpr std::uint8_t kRequestSetAddress = 5;
constexpr std::uint8_t kDescriptorDeviceQualifier = 6;
constexpr std::uint8_t kDescriptorOtherSpeed = 7;
constexpr std::uint8_t kDescriptorBos = 15;
constexpr unsigned kFirstBosVersion = 201;  // bcdUSB 2.01

bool is_get_descriptor(const UsbSetupPacket& setup) {
  return setup.bRequest == kRequestGetDescriptor && (setup.bmRequestType & 0xE0) == 0x80;
}

bool is_set_address(const UsbSetupPacket& setup) {
  return setup.bRequest == kRequestSetAddress && setup.bmRequestType == 0x00;
}

// Statuses with which a device that does not answer at all fails a request:
// no handshake within the turn-around time, or a garbled one.
bool is_no_answer(std::int32_t status) {
  switch (static_cast<std::uint32_t>(status)) {
    case static_cast<std::uint32_t>(-62):   // ETIME
    case static_cast<std::uint32_t>(-71):   // EPROTO
    case static_cast<std::uint32_t>(-84):   // EILSEQ
    case static_cast<std::uint32_t>(-110):  // ETIMEDOUT
    case 0xC0000005u:                       // USBD_STATUS_DEV_NOT_RESPONDING
    case 0xC0000011u:                       // USBD_STATUS_XACT_ERROR
    case 0xE00002EDu:                       // kIOReturnNotResponding
    case 0xE0004051u:                       // kIOUSBTransactionTimeout
      return true;
    default:
      return false;
  }
}

// "2.00" as 200; nothing for a text that is not such a version.
std::optional<unsigned> bcd_version(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || text.size() - dot != 3) return std::nullopt;
  const auto major = parse_unsigned<unsigned>(text.substr(0, dot));
  const auto minor = parse_unsigned<unsigned>(text.substr(dot + 1));
  if (!major || !minor || *major > 99) return std::nullopt;
  return *major * 100 + *minor;
}

using DeviceVersions = std::vector<std::pair<std::string_view, unsigned>>;

// The USB version each device's descriptor declares.
DeviceVersions device_versions(std::span<const UsbDescriptorNode> nodes) {
  DeviceVersions versions;
  for_each_descriptor_preorder(nodes, [&](const UsbDescriptorNode& node) {
    if (node.kind != "device-descriptor") return;
    const auto it = node.fields.find("USB Version");
    if (it == node.fields.end()) return;
    if (const auto version = bcd_version(first_token(it->second))) versions.emplace_back(node.deviceKey, *version);
  });
  return versions;
}

// Why the USB specification requires a device to stall this request, or
// nothing when a stall of it is a fault.
std::optional<std::string_view> required_stall(const TransactionRow& row, const DeviceVersions& versions) {
  if (!row.setup) return std::nullopt;
  const UsbSetupPacket& setup = *row.setup;
  if (is_get_descriptor(setup)) {
    const auto type = static_cast<std::uint8_t>(setup.wValue >> 8);
    if (type == kDescriptorDeviceQualifier) {
      return "GET_DESCRIPTOR(Device Qualifier), which a full-speed device must stall (a high-speed device answers "
             "it)";
    }
    if (type == kDescriptorOtherSpeed) {
      return "GET_DESCRIPTOR(Other Speed Configuration), which a full-speed device must stall (a high-speed device "
             "answers it)";
    }
    if (type == kDescriptorBos) {
      for (const auto& [key, version] : versions) {
        if (key == row.deviceKey.view() && version < kFirstBosVersion) {
          return "GET_DESCRIPTOR(BOS) of a device whose bcdUSB is below 2.01, which has no BOS descriptor to give";
        }
      }
    }
    return std::nullopt;
  }
  // Hub class requests to a port (GET_STATUS, CLEAR_FEATURE, SET_FEATURE):
  // a hub stalls them for a port it does not have.
  if ((setup.bmRequestType & 0x7F) == 0x23 && (setup.bRequest == 0 || setup.bRequest == 1 || setup.bRequest == 3)) {
    return "a hub port request (GET_STATUS/SET_FEATURE/CLEAR_FEATURE), which a hub stalls for a port it does not "
           "have";
  }
  return std::nullopt;
}

std::string_view descriptor_name(std::uint8_t type) {
  switch (type) {
    case 1: return "Device";
    case 2: return "Configuration";
    case 3: return "String";
    case 6: return "Device Qualifier";
    case 7: return "Other Speed Configuration";
    case 15: return "BOS";
    case 0x21: return "HID";
    case 0x22: return "HID Report";
    default: return "descriptor";
  }
}

std::string request_name(const UsbSetupPacket& setup) {
  if (is_set_address(setup)) return fmt::format("SET_ADDRESS({})", setup.wValue);
  return fmt::format("GET_DESCRIPTOR({})", descriptor_name(static_cast<std::uint8_t>(setup.wValue >> 8)));
}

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
                                           ChunkedSpan<TransactionRow> rows) {
  std::vector<LintFinding> findings;
  lint_descriptor_tree(descriptors, findings);
  const DeviceVersions versions = device_versions(descriptors);

  // One pass keeps only counts and the first (or slowest) row of each rule, so
  // the scan allocates nothing whatever the size of the session.
  std::uint64_t recoveries = 0;
  std::uint64_t control_stalls = 0;
  const TransactionRow* first_control_stall = nullptr;
  std::uint64_t bulk_stalls = 0;
  const TransactionRow* first_bulk_stall = nullptr;
  const TransactionRow* first_babble = nullptr;
  const TransactionRow* slowest_interrupt = nullptr;
  std::uint64_t expected_stalls = 0;
  const TransactionRow* first_expected_stall = nullptr;
  std::string_view first_expected_reason;
  std::uint64_t enumeration_failures = 0;
  const TransactionRow* first_enumeration_failure = nullptr;
  bool enumeration_recovered = false;
  for (const TransactionRow& row : rows) {
    if (row.transferType == UsbTransferType::Control && row.setup && row.status &&
        (is_get_descriptor(*row.setup) || is_set_address(*row.setup))) {
      if (is_no_answer(*row.status)) {
        if (enumeration_failures++ == 0) first_enumeration_failure = &row;
      } else if (*row.status == 0 && first_enumeration_failure &&
                 row.deviceKey == first_enumeration_failure->deviceKey) {
        enumeration_recovered = true;
      }
    }
    if (row.setup && row.setup->bRequest == kRequestClearFeature && row.setup->wValue == kFeatureEndpointHalt) {
      ++recoveries;
    }
    if (row.status) {
      const std::int32_t status = *row.status;
      if (is_stall(status)) {
        if (row.transferType == UsbTransferType::Control) {
          if (const auto reason = required_stall(row, versions)) {
            if (expected_stalls++ == 0) {
              first_expected_stall = &row;
              first_expected_reason = *reason;
            }
          } else if (control_stalls++ == 0) {
            first_control_stall = &row;
          }
        } else if (row.transferType == UsbTransferType::Bulk) {
          if (bulk_stalls++ == 0) first_bulk_stall = &row;
        }
      } else if (status == kStatusEoverflow && !first_babble) {
        first_babble = &row;
      }
    }
    // An interrupt IN waits until the device has data: its time is polling,
    // not turnaround. A cancelled or unlinked URB waited until it was taken back.
    if (row.transferType == UsbTransferType::Interrupt && row.direction != UsbDirection::In && row.durationUs &&
        *row.durationUs >= kInterruptJitterUs && !(row.status && is_cancellation_status(*row.status)) &&
        (!slowest_interrupt || *row.durationUs > *slowest_interrupt->durationUs)) {
      slowest_interrupt = &row;
    }
  }

  if (first_enumeration_failure) {
    const TransactionRow& r = *first_enumeration_failure;
    const StatusExplanation explained = explain_status(*r.status);
    findings.push_back(LintFinding{
        r.seq,
        fmt::format("{} on {}: {} {}", enumeration_recovered ? "Enumeration retried" : "Enumeration failed",
                    r.deviceKey.view(), request_name(*r.setup), describe_status(*r.status)),
        fmt::format("Tx #{}: {} got no valid answer ({}: {}); {} enumeration request{} failed{}.", r.seq,
                    request_name(*r.setup), explained.title, explained.meaning, enumeration_failures,
                    enumeration_failures == 1 ? "" : "s",
                    enumeration_recovered ? ", then the device answered a retry" : " and none was answered later"),
        "Check that the device answers on EP0 right after the bus reset: USB clock and PLL started, D+/D- pull-up "
        "enabled only once the stack is ready, and the control endpoint armed before the first SETUP.",
        kLintEnumerationFailed, enumeration_recovered ? DiagnosticSeverity::Warning : DiagnosticSeverity::Error});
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
  if (first_expected_stall) {
    findings.push_back(LintFinding{
        first_expected_stall->seq,
        fmt::format("Expected EP0 STALL ({} occurrence{})", expected_stalls, expected_stalls == 1 ? "" : "s"),
        fmt::format("Tx #{} stalled {}.", first_expected_stall->seq, first_expected_reason),
        "No firmware change needed: the USB specification asks for this STALL.", kLintExpectedStall,
        DiagnosticSeverity::Info});
  }
  return findings;
}

}  // namespace quillon
