/*
 * Turns a session's descriptor tree and its transaction rows into findings: those of the
 * descriptors first, then at most one for each transaction rule. row_facts reduces a row to a few
 * facts, and two routes collect them. lint_transactions scans the rows once and keeps nothing,
 * while TransactionLint holds the positions of rows with facts, kept up to date by note_row and
 * forget, and builds its tally on demand in findings. Both routes fill a RuleTally and pass it to
 * append_transaction_findings, so wording and order agree between them. note_descriptors has to
 * run before findings for an allowed STALL to be explained from the current descriptors.
 */
#include "domain/linter/protocol_linter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "domain/descriptor_walk.h"
#include "domain/devices/configuration_power.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/status_explanation.h"
#include "usb-core/control/control_request.h"
#include "usb-core/convert/usbpcap_record.h"
#include "usb-core/records/device_address.h"
#include "usb-core/stats/completion_verdict.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

// Statuses are compared as signed 32-bit numbers. Linux ones are negative errno values; the
// Windows and macOS codes have their top bit set, so the cast makes them negative too: 0xC0000004
// becomes -1073741820.
constexpr std::int32_t kStatusEpipe = -32;
constexpr std::int32_t kStatusWindowsStall = static_cast<std::int32_t>(0xC0000004u);
constexpr std::int32_t kStatusMacStall = static_cast<std::int32_t>(0xE000404Fu);
constexpr std::int32_t kStatusMacHostStall = static_cast<std::int32_t>(0xE0005000u);
constexpr std::int32_t kStatusEoverflow = -75;
// In microseconds. The interrupt finding's text speaks of 15 ms in words of its own, so the two
// have to change together.
constexpr std::uint64_t kInterruptJitterUs = 15000;
constexpr std::uint8_t kRequestClearFeature = 1;
constexpr std::uint16_t kFeatureEndpointHalt = 0;

// The text up to the first white space, leading white space skipped.
std::string_view first_token(std::string_view text) {
  std::size_t pos = 0;
  // The text's size stands for "no token begun yet". It cannot be mistaken for a real start,
  // because the loop runs only while pos is below it.
  std::size_t start = text.size();
  while (pos < text.size()) {
    char32_t c = 0;
    // Steps by whole characters rather than bytes, so that white space encoded in several bytes is
    // recognised and a token is never cut inside a character.
    const std::size_t len = utf8_next(text, pos, c);
    if (is_unicode_whitespace(c)) {
      if (start != text.size()) return text.substr(start, pos - start);
    } else if (start == text.size()) {
      start = pos;
    }
    pos += len;
  }
  // Reached when no white space follows the token, which then runs to the end of the text. Empty
  // text, or text of white space alone, gives an empty view, and the number parsers turn that into
  // nothing.
  return start == text.size() ? std::string_view{} : text.substr(start);
}

// Digits only, with an optional leading "+"; anything else or an overflow gives nothing.
template <typename T>
std::optional<T> parse_unsigned(std::string_view token) {
  // std::from_chars takes no plus sign, so one is dropped here. A second one fails the digit check
  // below: "+64" gives 64, "++64" gives nothing.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value = 0;
  // Only digits are left by now, so the one failure that remains is a number too large for T:
  // "70000" read as a 16-bit value gives nothing instead of a wrapped 4464.
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// The value under `key`, or under `fallback` only when `key` is absent.
const std::string* field_value(const TextMap& fields, const std::string& key, const std::string& fallback) {
  // The pointer returned leads into the map, so it holds only as long as the node's fields are
  // left unchanged.
  if (auto it = fields.find(key); it != fields.end()) return &it->second;
  if (auto it = fields.find(fallback); it != fields.end()) return &it->second;
  return nullptr;
}

// Reports only a size that could be read and is not among the accepted ones. A missing or
// unreadable field gives no finding: "64 bytes" reads as 64 and passes, "10" is reported, and
// "unknown" is passed over.
void lint_device_descriptor(const UsbDescriptorNode& node, std::vector<LintFinding>& findings) {
  static const std::string kKey = "Max Packet Size";
  static const std::string kFallback = "bMaxPacketSize0";
  const std::string* text = field_value(node.fields, kKey, kFallback);
  if (!text) return;
  const auto size = parse_unsigned<std::uint16_t>(first_token(*text));
  if (!size) return;
  switch (*size) {
    case 8: case 9: case 16: case 32: case 64: return;
    case 512: return;  // USB 3.x's exponent 9, shown as the size
    default: break;
  }
  findings.push_back(LintFinding{
      std::nullopt, fmt::format("Invalid EP0 bMaxPacketSize0 ({})", *size),
      "USB 2.0 requires bMaxPacketSize0 to be 8, 16, 32, or 64 bytes (9 for USB 3.x).",
      "Set bMaxPacketSize0 = 64 for Full/High-Speed devices in your device descriptor table.", kLintInvalidEp0Mps,
      DiagnosticSeverity::Error});
}

// Endpoint companions appear only in a configuration a device sends at SuperSpeed.
bool has_endpoint_companion(const UsbDescriptorNode& node) {
  // Searches depth first and stops at the first match. The node itself is not tested, only what
  // lies below it, since companions hang under a configuration and not in its place.
  for (const UsbDescriptorNode& child : node.children) {
    if (child.kind == "ss-endpoint-companion" || has_endpoint_companion(child)) return true;
  }
  return false;
}

// `superspeed`: what the device's own device descriptor says of its speed.
void lint_configuration_descriptor(const UsbDescriptorNode& node, std::optional<bool> superspeed,
                                   std::vector<LintFinding>& findings) {
  static const std::string kKey = "Max Power";
  static const std::string kFallback = "bMaxPower";
  const std::string* text = field_value(node.fields, kKey, kFallback);
  if (!text) return;
  const auto power = parse_unsigned<std::uint32_t>(first_token(*text));
  // The number is taken as milliamperes, and 500 itself still passes. Above that the speed
  // decides: 800 passes when `superspeed` is true, or when it is unknown and a companion
  // descriptor lies below the node. A known false outweighs the companions, and anything above 900
  // is reported at either speed.
  if (!power || *power <= 500) return;
  // A SuperSpeed port supplies 900 mA.
  if (*power <= 900 && superspeed.value_or(has_endpoint_companion(node))) return;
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

// The mask keeps the direction and type bits of bmRequestType and drops the recipient. So 0x80
// (from the device) and 0x81 (from an interface, as for a HID report descriptor) both match, while
// the class request 0xA1 leaves 0xA0 and does not.
bool is_get_descriptor(const UsbSetupPacket& setup) {
  return setup.bRequest == kRequestGetDescriptor && (setup.bmRequestType & 0xE0) == 0x80;
}

// The whole request type must be zero: host to device, standard, addressed to the device. A class
// or vendor request that happens to use number 5 as well is therefore not taken for an address
// assignment.
bool is_set_address(const UsbSetupPacket& setup) {
  return setup.bRequest == kRequestSetAddress && setup.bmRequestType == 0x00;
}

// The requests with which a device's enumeration begins: its device
// descriptor and its address.
bool begins_enumeration(const UsbSetupPacket& setup) {
  // The high byte of wValue is the descriptor type and the low byte its index: 0x0100 asks for the
  // device descriptor and begins an enumeration, 0x0200 asks for a configuration and does not.
  return is_set_address(setup) || (is_get_descriptor(setup) && (setup.wValue >> 8) == 1);
}

// Statuses with which a device that does not answer at all fails a request:
// no handshake within the turn-around time, or a garbled one.
bool is_no_answer(std::int32_t status) {
  // The switch runs on the unsigned form because codes such as 0xC0000005 do not fit a signed
  // 32-bit label. The cast keeps the bits of a negative errno, so -71 meets its label as
  // 0xFFFFFFB9. STALL codes are left out on purpose of the rule: a device that stalls has
  // answered.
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

using DeviceVersions = std::vector<UsbDeviceSummary>;

// A "0x03" or "3" field as a byte.
std::optional<std::uint8_t> byte_field(const TextMap& fields, const std::string& key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  std::string_view text = first_token(it->second);
  // std::from_chars reads no "0x" prefix, not even in base 16, so the prefix is used to choose the
  // base and then cut off.
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole token has to be a number that fits a byte: "0x03" gives 3 and "3 (HID)" gives 3,
  // because only the first token is read, while "256", "0x1FF", "3h" and a bare "0x" give nothing.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// What each device's descriptors declare that decides whether it may stall a
// request: its interfaces (and its USB version).
DeviceVersions device_versions(std::span<const UsbDescriptorNode> nodes) {
  DeviceVersions versions;
  // Finds the device's entry or adds one, so entries stand in the order their devices are first
  // met. The reference holds only until the next entry is added, as the vector may then move; both
  // uses below are done with it before that can happen.
  const auto device_of = [&versions](std::string_view key) -> UsbDeviceSummary& {
    for (UsbDeviceSummary& d : versions) {
      if (d.key == key) return d;
    }
    versions.emplace_back().key = std::string(key);
    return versions.back();
  };
  for_each_descriptor_preorder(nodes, [&](const UsbDescriptorNode& node) {
    if (node.kind == "device-descriptor") {
      // A later device descriptor with the same key overwrites the version, whereas for interfaces
      // the first one of a number stays. A device descriptor without a version adds no entry.
      const auto it = node.fields.find("USB Version");
      if (it != node.fields.end()) device_of(node.deviceKey).usbVersion = std::string(first_token(it->second));
    } else if (node.kind == "interface-descriptor") {
      UsbInterfaceSummary interface;
      interface.number = byte_field(node.fields, "Interface");
      interface.classCode = byte_field(node.fields, "Class Code");
      interface.subclassCode = byte_field(node.fields, "Subclass");
      interface.protocolCode = byte_field(node.fields, "Protocol");
      // Without a number the interface could not be told from the others, so it is dropped before
      // device_of can add an entry for its device.
      if (!interface.number) return;
      std::vector<UsbInterfaceSummary>& interfaces = device_of(node.deviceKey).interfaces;
      // Alternate settings of an interface repeat its number. Only the first one met is kept, so
      // the class codes are those of that setting.
      if (std::none_of(interfaces.begin(), interfaces.end(),
                       [&](const UsbInterfaceSummary& i) { return i.number == interface.number; })) {
        interfaces.push_back(std::move(interface));
      }
    }
  });
  return versions;
}

// Why the USB or a class specification allows the device to stall this
// request, or nothing when a stall of it is a fault: the verdict every error
// count uses.
std::optional<std::string_view> required_stall(const TransactionRow& row, const DeviceVersions& versions) {
  // Without a setup packet there is no request to judge. The device is looked up by the row's key,
  // and one that no descriptor describes is passed on as null.
  if (!row.setup) return std::nullopt;
  const auto device = std::find_if(versions.begin(), versions.end(),
                                   [&](const UsbDeviceSummary& d) { return d.key == row.deviceKey.view(); });
  return allowed_stall_reason(*row.setup, device == versions.end() ? nullptr : &*device);
}

// Why the verdict excused a control STALL. The session knows more of a
// device (its speed) than its descriptors tell, so the request may be
// allowed only for what the descriptors leave open.
std::string_view excused_stall_reason(const TransactionRow& row, const DeviceVersions& versions) {
  // Goes from the specific to the general: the reason that holds for this device as described,
  // then one for the request with no device given, and at last a fixed phrase. The finding thus
  // has a reason to show even for a row without a setup packet.
  if (const auto reason = required_stall(row, versions)) return *reason;
  if (row.setup) {
    if (const auto reason = allowed_stall_reason(*row.setup, nullptr)) return *reason;
  }
  return "a request the USB specification lets a device refuse";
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

// A device as one capture interface recorded it: a file recording one bus
// on two interfaces holds each request twice, and a copy answered on one
// interface tells nothing of the order of the other's.
bool same_recorded_device(const TransactionRow& a, const TransactionRow& b) {
  return a.deviceKey == b.deviceKey && a.captureInterface == b.captureInterface;
}

// The key of such a device among the answers noted.
std::string answer_key(std::string_view device, std::uint8_t interface) {
  // The result is a lookup key and not text to print: "linux:8:17" on interface 1 becomes those
  // ten characters, a NUL and the byte 1. note_row, forget and findings have to build their keys
  // here, or they would not find one another's entries.
  std::string key(device);
  key += '\0';
  key += static_cast<char>(interface);
  return key;
}

// A device key without its address ("linux:8:17" gives "linux:8"): where a
// device that left comes back, at whatever address the host gives it.
std::string_view bus_of(std::string_view device) {
  // Cuts at the last colon, so everything before the address stays part of the bus. A key without
  // a colon is returned whole and then stands for a bus of its own.
  const std::size_t colon = device.rfind(':');
  return colon == std::string_view::npos ? device : device.substr(0, colon);
}

// Has to agree with bus_answer_key: lint_transactions compares rows through this function,
// TransactionLint through the key, and both must find the same device coming back.
bool same_recorded_bus(const TransactionRow& a, const TransactionRow& b) {
  return bus_of(a.deviceKey.view()) == bus_of(b.deviceKey.view()) && a.captureInterface == b.captureInterface;
}

// The key of a bus, as one capture interface recorded it, among the
// enumerations begun.
std::string bus_answer_key(std::string_view device, std::uint8_t interface) {
  return answer_key(bus_of(device), interface);
}

// Meant for the requests that row_facts takes as enumeration. Anything that is not SET_ADDRESS is
// worded as GET_DESCRIPTOR: for SET_ADDRESS wValue is the new address itself, for the other 0x0100
// gives "GET_DESCRIPTOR(Device)".
std::string request_name(const UsbSetupPacket& setup) {
  if (is_set_address(setup)) return fmt::format("SET_ADDRESS({})", setup.wValue);
  return fmt::format("GET_DESCRIPTOR({})", descriptor_name(static_cast<std::uint8_t>(setup.wValue >> 8)));
}

}  // namespace

void lint_descriptor_tree(std::span<const UsbDescriptorNode> nodes, std::vector<LintFinding>& findings) {
  // Holds one entry for each top-level node, in the order of `nodes`, and is indexed that way
  // below.
  const std::vector<std::optional<bool>> speeds = configuration_speeds(nodes);
  for_each_descriptor_preorder(nodes, [&](const UsbDescriptorNode& node) {
    if (node.kind == "device-descriptor") {
      lint_device_descriptor(node, findings);
    } else if (node.kind == "configuration-descriptor") {
      // The walk reaches nodes at any depth, but only top-level ones have a speed entry. A node
      // whose address lies within the span is top level, and its distance from the start is its
      // index. This relies on the walk handing out the nodes themselves and not copies. A nested
      // configuration gets no speed and is judged by its companion descriptors.
      const bool top_level = &node >= nodes.data() && &node < nodes.data() + nodes.size();
      lint_configuration_descriptor(node, top_level ? speeds[&node - nodes.data()] : std::nullopt, findings);
    }
  });
}

namespace {

// Depends on the row alone and keeps no state, which lets a row be judged in a full scan or again
// each time it changes, with the same result. The enumeration facts are set only for a row that
// has both a setup packet and a status; append_transaction_findings reads both without testing
// them.
[[gnu::always_inline]] inline LintRowFacts row_facts(const TransactionRow& row) {
  LintRowFacts facts;
  // A pair across a kernel drop has only its submission's facts: how its
  // completion went may be a later transfer's.
  const bool completed = row.status && !row.spansKernelDrop;
  if (row.transferType == UsbTransferType::Control && row.setup && completed &&
      (is_get_descriptor(*row.setup) || is_set_address(*row.setup))) {
    // The row's error verdict splits the unanswered requests: an error is a failed enumeration,
    // and one that is no error counts as a device that left. A status that is neither zero nor in
    // this group, such as a STALL, sets no enumeration fact.
    if (is_no_answer(*row.status)) {
      facts.enumeration = row.isError ? LintRowFacts::Enumeration::NoAnswer : LintRowFacts::Enumeration::Gone;
    } else if (*row.status == 0) {
      // Begun says more than Answered and includes it, so the code that uses these facts treats a
      // Begun row as an answer too.
      facts.enumeration = begins_enumeration(*row.setup) ? LintRowFacts::Enumeration::Begun
                                                         : LintRowFacts::Enumeration::Answered;
    }
  }
  // A row counts as one kind of recovery at most. CLEAR_FEATURE is recognised by the setup packet,
  // a pipe reset by the row's summary text, and the latter only where the transfer type is
  // unknown.
  if (row.setup && row.setup->bRequest == kRequestClearFeature && row.setup->wValue == kFeatureEndpointHalt) {
    facts.recovery = LintRowFacts::Recovery::ClearFeature;
  } else if (row.transferType == UsbTransferType::Unknown && usbpcap_text_clears_stall(row.summary.view())) {
    facts.recovery = LintRowFacts::Recovery::PipeReset;
  }
  // Most rows succeeded: their status adds nothing.
  if (completed && *row.status != 0) [[unlikely]] {
    // The branches below exclude one another, so a row carries at most one of a stall, a babble
    // and a timeout. A STALL on an interrupt or isochronous transfer sets none of them.
    const std::int32_t status = *row.status;
    // The verdict has the context (the device, the command a bulk STALL
    // belongs to, the wait): a STALL the specification allows, or one that
    // ended the short data phase of a mass-storage command that passed, is
    // no error.
    if (is_stall(status)) {
      if (row.transferType == UsbTransferType::Control) {
        facts.stall = row.isError ? LintRowFacts::Stall::Control : LintRowFacts::Stall::Expected;
      } else if (row.transferType == UsbTransferType::Bulk) {
        facts.stall = row.isError ? LintRowFacts::Stall::Bulk : LintRowFacts::Stall::ExpectedBulk;
      }
    } else if (status == kStatusEoverflow) {
      facts.babble = row.isError;
    } else if (status < 0 && row.transferType == UsbTransferType::Control) [[unlikely]] {
      facts.timed_out = row.isError && row_timed_out(row);
    }
  }
  // An interrupt IN waits until the device has data: its time is polling,
  // not turnaround. A cancelled or unlinked URB waited until it was taken back.
  if (row.transferType == UsbTransferType::Interrupt && row.direction != UsbDirection::In) [[unlikely]] {
    // The limit itself counts: 15000 microseconds is slow, 14999 is not. A row whose latency could
    // not be measured is never slow, and one without a status is judged by its latency alone.
    const std::optional<std::uint64_t> latency = measured_latency(row);
    facts.slow_interrupt = latency && *latency >= kInterruptJitterUs &&
                           !(row.status && is_cancellation_status(*row.status));
  }
  return facts;
}

// What the transaction rules found over a set of rows: counts, and the
// first (or slowest) row of each rule.
struct RuleTally {
  std::uint64_t recoveries = 0;
  std::uint64_t pipe_resets = 0;
  std::uint64_t control_stalls = 0;
  // This and the other row pointers lead into the caller's rows and stay null until their rule has
  // a hit. A tally is used within one call, so the rows outlive it.
  const TransactionRow* first_control_stall = nullptr;
  std::uint64_t bulk_stalls = 0;
  const TransactionRow* first_bulk_stall = nullptr;
  // Views, not copies: they lead into the rows' labels in a full scan, and into the keys of
  // bulk_stall_endpoints_ when TransactionLint fills the tally.
  std::vector<std::string_view> bulk_stall_endpoints;  // each once, in order of first STALL
  std::uint64_t expected_bulk_stalls = 0;
  const TransactionRow* first_expected_bulk_stall = nullptr;
  std::uint64_t timeouts = 0;
  const TransactionRow* first_timeout = nullptr;
  const TransactionRow* first_babble = nullptr;
  const TransactionRow* slowest_interrupt = nullptr;
  std::uint64_t expected_stalls = 0;
  const TransactionRow* first_expected_stall = nullptr;
  std::uint64_t enumeration_failures = 0;
  const TransactionRow* first_enumeration_failure = nullptr;
  // Has a meaning only beside first_enumeration_failure: the same device, on the same capture
  // interface, answered an enumeration request after that row.
  bool enumeration_recovered = false;
  // Unanswered because the device left, and the enumeration its bus began
  // after the first of them, when it came back.
  std::uint64_t enumerations_gone = 0;
  const TransactionRow* first_enumeration_gone = nullptr;
  const TransactionRow* enumeration_begun_again = nullptr;
};

// Appends in a fixed order, with the informational findings last. The row pointer, and not the
// count, decides whether a rule speaks, because TransactionLint can hold a count whose first
// position lies past the rows it is given.
void append_transaction_findings(const RuleTally& t, const DeviceVersions& versions,
                                 std::vector<LintFinding>& findings) {
  // At most one enumeration finding is written. A real failure takes precedence over requests lost
  // as a device left, and those are reported only when the bus began an enumeration again; a
  // device that left and stayed away gives none. An answered retry lowers the failure from an
  // error to a warning.
  if (t.first_enumeration_failure) {
    const TransactionRow& r = *t.first_enumeration_failure;
    const StatusExplanation explained = explain_status(*r.status);
    const bool recovered = t.enumeration_recovered;
    findings.push_back(LintFinding{
        r.seq,
        fmt::format("{} on {}: {} {}", recovered ? "Enumeration retried" : "Enumeration failed",
                    device_location_text(r.deviceKey.view()), request_name(*r.setup), describe_status(*r.status)),
        fmt::format("Tx #{}: {} got no valid answer ({}: {}); {} enumeration request{} failed{}.", r.seq,
                    request_name(*r.setup), explained.title, explained.meaning, t.enumeration_failures,
                    t.enumeration_failures == 1 ? "" : "s",
                    recovered ? ", then the device answered a retry" : " and none was answered later"),
        "Check that the device answers on EP0 right after the bus reset: USB clock and PLL started, D+/D- pull-up "
        "enabled only once the stack is ready, and the control endpoint armed before the first SETUP.",
        kLintEnumerationFailed, recovered ? DiagnosticSeverity::Warning : DiagnosticSeverity::Error});
  } else if (t.first_enumeration_gone && t.enumeration_begun_again) {
    // The device left and enumerated again: its request was answered later,
    // as the device it came back as.
    const TransactionRow& r = *t.first_enumeration_gone;
    const StatusExplanation explained = explain_status(*r.status);
    findings.push_back(LintFinding{
        r.seq,
        fmt::format("Enumeration retried on {}: {} {}", device_location_text(r.deviceKey.view()),
                    request_name(*r.setup), describe_status(*r.status)),
        fmt::format("Tx #{}: {} got no valid answer ({}: {}); {} enumeration request{} failed as the device left the "
                    "bus, then it enumerated again and was answered later (Tx #{}).",
                    r.seq, request_name(*r.setup), explained.title, explained.meaning, t.enumerations_gone,
                    t.enumerations_gone == 1 ? "" : "s", t.enumeration_begun_again->seq),
        "Check that the device answers on EP0 right after the bus reset: USB clock and PLL started, D+/D- pull-up "
        "enabled only once the stack is ready, and the control endpoint armed before the first SETUP.",
        kLintEnumerationFailed, DiagnosticSeverity::Warning});
  }
  // The title gives the wait of the first request that timed out beside the number of all of them,
  // so the wait is neither a total nor an average.
  if (t.first_timeout) {
    const TransactionRow& r = *t.first_timeout;
    findings.push_back(LintFinding{
        r.seq,
        fmt::format("{} ({} occurrence{})", describe_control_timeout(*r.durationUs), t.timeouts,
                    t.timeouts == 1 ? "" : "s"),
        fmt::format("Tx #{}: {} got no answer, and the host cancelled it after {} ({}).", r.seq,
                    r.setup ? describe_control_request_headline(*r.setup).summary : std::string("the request"),
                    format_wait_seconds(*r.durationUs), describe_status(*r.status)),
        "Check that the firmware answers or stalls the request (its data and status stages) instead of NAKing it "
        "until the host gives up: a request that times out holds its driver for the whole timeout.",
        kLintControlTimeout, DiagnosticSeverity::Error});
  }
  if (t.first_control_stall) {
    findings.push_back(LintFinding{
        t.first_control_stall->seq,
        fmt::format("Control pipe EP0 STALL ({} occurrence{})", t.control_stalls, t.control_stalls == 1 ? "" : "s"),
        fmt::format("Device stalled control request at Tx #{}. Enumeration or class control queries can fail.",
                    t.first_control_stall->seq),
        "Check your EP0 setup handler switch for missing descriptor indices (BOS/String/HID Report) or wrong "
        "wLength clamping.",
        kLintEp0Stall, DiagnosticSeverity::Error});
  }
  if (t.first_bulk_stall) {
    // Either kind of recovery, counted over all the rows, lowers the finding to a warning, and the
    // title names CLEAR_FEATURE when both occurred. Three STALLs on endpoints A and B with one
    // CLEAR_FEATURE read "Bulk endpoints A, B STALL (3 hits, recovered via CLEAR_FEATURE)".
    const bool recovered = t.recoveries != 0 || t.pipe_resets != 0;
    // Every endpoint that stalled, in the order they first did.
    std::string endpoints;
    for (const std::string_view label : t.bulk_stall_endpoints) {
      if (!endpoints.empty()) endpoints += ", ";
      endpoints += label;
    }
    if (endpoints.empty()) endpoints = t.first_bulk_stall->endpointLabel.view();
    findings.push_back(LintFinding{
        t.first_bulk_stall->seq,
        fmt::format("Bulk endpoint{} {} STALL ({} hit{}{})", t.bulk_stall_endpoints.size() > 1 ? "s" : "", endpoints,
                    t.bulk_stalls, t.bulk_stalls == 1 ? "" : "s",
                    t.recoveries != 0  ? ", recovered via CLEAR_FEATURE"
                    : t.pipe_resets != 0 ? ", recovered via pipe reset"
                                         : ", unrecovered"),
        fmt::format("Bulk transfer failed with -EPIPE at Tx #{} on {}.", t.first_bulk_stall->seq,
                    t.first_bulk_stall->endpointLabel),
        "Inspect firmware Bulk RX/TX ring buffer, invalid CBW/command payload length, and ensure DATA0/DATA1 toggle "
        "resets cleanly on CLEAR_FEATURE(ENDPOINT_HALT).",
        kLintBulkStall, recovered ? DiagnosticSeverity::Warning : DiagnosticSeverity::Error});
  }
  if (t.first_babble) {
    findings.push_back(LintFinding{
        t.first_babble->seq, "Packet babble / overflow (-EOVERFLOW)",
        fmt::format("Tx #{} returned more bytes than the declared endpoint wMaxPacketSize.", t.first_babble->seq),
        "Chunk device TX writes to <= wMaxPacketSize and send a zero-length packet (ZLP) only when transfer size is "
        "an exact multiple.",
        kLintBabbleOverflow, DiagnosticSeverity::Error});
  }
  // The slowest row stands for the whole rule, without a count. Durations are in microseconds and
  // shown in milliseconds with one decimal: 18400 reads "18.4 ms".
  if (t.slowest_interrupt) {
    findings.push_back(LintFinding{
        t.slowest_interrupt->seq,
        fmt::format("High Interrupt turnaround latency on {} ({:.1f} ms)", t.slowest_interrupt->endpointLabel,
                    static_cast<double>(*t.slowest_interrupt->durationUs) / 1000.0),
        fmt::format("Tx #{} exceeded 15 ms turnaround, indicating polling jitter or missed HID frames.",
                    t.slowest_interrupt->seq),
        "Check Endpoint Descriptor bInterval and verify the firmware USB interrupt handler is not starved by "
        "flash/SPI/logging locks.",
        kLintInterruptJitter, DiagnosticSeverity::Warning});
  }
  if (t.first_expected_stall) {
    // The reason is looked up here, for the one row the finding names, so the scan need not work
    // it out for each allowed STALL.
    const std::string_view reason = excused_stall_reason(*t.first_expected_stall, versions);
    findings.push_back(LintFinding{
        t.first_expected_stall->seq,
        fmt::format("Expected EP0 STALL ({} occurrence{})", t.expected_stalls, t.expected_stalls == 1 ? "" : "s"),
        fmt::format("Tx #{} stalled {}.", t.first_expected_stall->seq, reason),
        "No firmware change needed: the USB specification asks for this STALL.", kLintExpectedStall,
        DiagnosticSeverity::Info});
  }
  if (t.first_expected_bulk_stall) {
    const TransactionRow& r = *t.first_expected_bulk_stall;
    findings.push_back(LintFinding{
        r.seq,
        fmt::format("Expected bulk STALL ({} occurrence{})", t.expected_bulk_stalls,
                    t.expected_bulk_stalls == 1 ? "" : "s"),
        fmt::format("Tx #{} stalled {} to end a data phase shorter than the host asked for; the command's status "
                    "(CSW) passed.",
                    r.seq, r.endpointLabel),
        "No firmware change needed: the mass-storage bulk-only transport lets a device end a short data phase "
        "with a STALL.",
        kLintExpectedBulkStall, DiagnosticSeverity::Info});
  }
}

}  // namespace

// The run that needs no earlier state: everything is worked out from the arguments. A rule changed
// here needs the same change in TransactionLint, which reaches the same tally from stored
// positions.
std::vector<LintFinding> lint_transactions(std::span<const UsbDescriptorNode> descriptors,
                                           ChunkedSpan<TransactionRow> rows) {
  std::vector<LintFinding> findings;
  lint_descriptor_tree(descriptors, findings);
  const DeviceVersions versions = device_versions(descriptors);

  // One pass keeps only counts and the first (or slowest) row of each rule, so
  // the scan allocates nothing whatever the size of the session.
  RuleTally t;
  // The order of the rows matters: "first" and "later" in the rules below mean the order in which
  // this loop meets them.
  for (const TransactionRow& row : rows) {
    const LintRowFacts facts = row_facts(row);
    switch (facts.enumeration) {
      case LintRowFacts::Enumeration::NoAnswer:
        // The count is tested before it is raised, so every hit is counted but only the first sets
        // the row. The other counted rules below work the same way.
        if (t.enumeration_failures++ == 0) t.first_enumeration_failure = &row;
        break;
      case LintRowFacts::Enumeration::Gone:
        if (t.enumerations_gone++ == 0) t.first_enumeration_gone = &row;
        break;
      case LintRowFacts::Enumeration::Begun:
        // Only the earliest enumeration after the first lost request is kept. The bus is compared
        // and not the device, because a device that comes back may get another address: lost as
        // "linux:8:17", it may begin again as "linux:8:18".
        if (t.first_enumeration_gone && !t.enumeration_begun_again &&
            same_recorded_bus(row, *t.first_enumeration_gone)) {
          t.enumeration_begun_again = &row;
        }
        // Beginning an enumeration is itself an answer, so it can also settle an earlier failure
        // of the same device.
        [[fallthrough]];
      case LintRowFacts::Enumeration::Answered:
        // An answer counts only once a failure has been seen. With a failure at row 4, an answer
        // at row 2 changes nothing, while one at row 9 from the same device marks the enumeration
        // as recovered.
        if (t.first_enumeration_failure && same_recorded_device(row, *t.first_enumeration_failure)) {
          t.enumeration_recovered = true;
        }
        break;
      case LintRowFacts::Enumeration::None:
        break;
    }
    if (facts.recovery != LintRowFacts::Recovery::None) [[unlikely]] {
      // Each comparison adds 1 or 0, and a row has one kind of recovery, so only one of the two
      // counts rises.
      t.recoveries += facts.recovery == LintRowFacts::Recovery::ClearFeature;
      t.pipe_resets += facts.recovery == LintRowFacts::Recovery::PipeReset;
    }
    if (facts.timed_out && t.timeouts++ == 0) [[unlikely]] t.first_timeout = &row;
    switch (facts.stall) {
      case LintRowFacts::Stall::Expected:
        if (t.expected_stalls++ == 0) t.first_expected_stall = &row;
        break;
      case LintRowFacts::Stall::Control:
        if (t.control_stalls++ == 0) t.first_control_stall = &row;
        break;
      case LintRowFacts::Stall::Bulk:
        if (t.bulk_stalls++ == 0) t.first_bulk_stall = &row;
        // Searched for each bulk STALL that is an error, but the list holds an endpoint once, so
        // it grows with the number of endpoints and not with that of STALLs.
        if (std::find(t.bulk_stall_endpoints.begin(), t.bulk_stall_endpoints.end(), row.endpointLabel.view()) ==
            t.bulk_stall_endpoints.end()) {
          t.bulk_stall_endpoints.push_back(row.endpointLabel.view());
        }
        break;
      case LintRowFacts::Stall::ExpectedBulk:
        if (t.expected_bulk_stalls++ == 0) t.first_expected_bulk_stall = &row;
        break;
      case LintRowFacts::Stall::None:
        break;
    }
    if (facts.babble && !t.first_babble) t.first_babble = &row;
    // The strict comparison keeps the earliest of several equally slow rows. The order of
    // slow_interrupts_ has to settle ties the same way for TransactionLint to name the same row.
    if (facts.slow_interrupt && (!t.slowest_interrupt || *row.durationUs > *t.slowest_interrupt->durationUs)) {
      t.slowest_interrupt = &row;
    }
  }
  append_transaction_findings(t, versions, findings);
  return findings;
}

// Takes back exactly what note_row added for this position, working from the facts saved in noted_
// because the row itself may have changed since. A position that was never noted, or had no facts,
// is left alone. Whatever index note_row comes to fill needs its counterpart here, or stale
// positions would stay in the findings.
void TransactionLint::forget(std::size_t position) {
  const auto it = noted_.find(position);
  if (it == noted_.end()) return;
  const Noted& noted = it->second;
  switch (noted.facts.enumeration) {
    case LintRowFacts::Enumeration::NoAnswer:
      enumeration_failures_.erase(position);
      break;
    case LintRowFacts::Enumeration::Gone:
      enumerations_gone_.erase(position);
      break;
    case LintRowFacts::Enumeration::Begun:
      if (const auto begun = enumerations_begun_.find(bus_answer_key(noted.device.view(), noted.interface));
          begun != enumerations_begun_.end()) {
        begun->second.erase(position);
        // A set that has become empty goes together with its key, so the map does not keep devices
        // that no noted row refers to any more.
        if (begun->second.empty()) enumerations_begun_.erase(begun);
      }
      // note_row entered a Begun row both under its bus and under its device, so the entry under
      // the device has to go as well.
      [[fallthrough]];
    case LintRowFacts::Enumeration::Answered:
      if (const auto answered = enumeration_answers_.find(answer_key(noted.device.view(), noted.interface));
          answered != enumeration_answers_.end()) {
        answered->second.erase(position);
        if (answered->second.empty()) enumeration_answers_.erase(answered);
      }
      break;
    case LintRowFacts::Enumeration::None:
      break;
  }
  // Takes off 1 only where note_row added 1 for the same saved fact, so these counts cannot fall
  // below zero.
  recoveries_ -= noted.facts.recovery == LintRowFacts::Recovery::ClearFeature;
  pipe_resets_ -= noted.facts.recovery == LintRowFacts::Recovery::PipeReset;
  if (noted.facts.timed_out) timeouts_.erase(position);
  if (auto* stalls = stall_list(noted.facts.stall)) stalls->erase(position);
  if (noted.facts.stall == LintRowFacts::Stall::Bulk) {
    if (const auto at = bulk_stall_endpoints_.find(noted.endpoint.view()); at != bulk_stall_endpoints_.end()) {
      at->second.erase(position);
      // More than tidiness: findings reads the first position of each endpoint's set without a
      // test, so an empty set must not stay in the map.
      if (at->second.empty()) bulk_stall_endpoints_.erase(at);
    }
  }
  if (noted.facts.babble) babbles_.erase(position);
  // The set is keyed by duration and position together, so the duration saved when the row was
  // noted is needed to find the entry again.
  if (noted.facts.slow_interrupt) slow_interrupts_.erase({noted.duration, position});
  // Comes last because `noted` refers into this entry and is read up to here.
  noted_.erase(it);
}

// The one place that ties a kind of STALL to its set, so that note_row and forget cannot choose
// different ones. A row without a STALL gives null, which both callers test for.
std::set<std::size_t>* TransactionLint::stall_list(LintRowFacts::Stall stall) {
  switch (stall) {
    case LintRowFacts::Stall::Control: return &control_stalls_;
    case LintRowFacts::Stall::Expected: return &expected_stalls_;
    case LintRowFacts::Stall::Bulk: return &bulk_stalls_;
    case LintRowFacts::Stall::ExpectedBulk: return &expected_bulk_stalls_;
    case LintRowFacts::Stall::None: break;
  }
  return nullptr;
}

// Serves for a new row and for one that changed, for instance when its completion arrived. The old
// facts are dropped first, so noting the same row twice does not count it twice: a control request
// noted without a status and then again with an erroneous STALL stands in control_stalls_ once.
void TransactionLint::note_row(std::size_t position, const TransactionRow& row) {
  forget(position);
  // Raised before the early return, so that rows without facts count as seen too. Noting an
  // earlier row again does not lower it: after position 4 it stays at 5 or more.
  rows_seen_ = std::max(rows_seen_, position + 1);
  const LintRowFacts facts = row_facts(row);
  // A row without facts leaves no entry behind, so noted_ grows with the rows that matter to a
  // rule and not with the session.
  if (!facts.any()) return;
  Noted noted{facts, {}, 0, {}, 0};
  if (facts.enumeration == LintRowFacts::Enumeration::NoAnswer) enumeration_failures_.insert(position);
  if (facts.enumeration == LintRowFacts::Enumeration::Gone) enumerations_gone_.insert(position);
  const auto note_in = [position](std::map<std::string, std::set<std::size_t>, std::less<>>& by_key, std::string key) {
    auto at = by_key.find(key);
    if (at == by_key.end()) at = by_key.emplace(std::move(key), std::set<std::size_t>{}).first;
    at->second.insert(position);
  };
  if (facts.enumeration == LintRowFacts::Enumeration::Answered ||
      facts.enumeration == LintRowFacts::Enumeration::Begun) {
    // Saved for forget, which needs them to build the same keys again. The unanswered requests are
    // kept by position alone and need neither.
    noted.device = row.deviceKey;
    noted.interface = row.captureInterface;
    note_in(enumeration_answers_, answer_key(row.deviceKey.view(), row.captureInterface));
    if (facts.enumeration == LintRowFacts::Enumeration::Begun) {
      // A Begun row stands in both maps: under its device to settle a failure, and under its bus
      // to show that a device which left came back.
      note_in(enumerations_begun_, bus_answer_key(row.deviceKey.view(), row.captureInterface));
    }
  }
  recoveries_ += facts.recovery == LintRowFacts::Recovery::ClearFeature;
  pipe_resets_ += facts.recovery == LintRowFacts::Recovery::PipeReset;
  if (facts.timed_out) timeouts_.insert(position);
  if (auto* stalls = stall_list(facts.stall)) stalls->insert(position);
  if (facts.stall == LintRowFacts::Stall::Bulk) {
    // Saved so that forget finds the endpoint's set even if the row's label has changed by then.
    noted.endpoint = row.endpointLabel;
    // Looked up by view first, so that a string is built only for an endpoint not yet in the map.
    auto at = bulk_stall_endpoints_.find(row.endpointLabel.view());
    if (at == bulk_stall_endpoints_.end()) {
      at = bulk_stall_endpoints_.emplace(std::string(row.endpointLabel.view()), std::set<std::size_t>{}).first;
    }
    at->second.insert(position);
  }
  if (facts.babble) babbles_.insert(position);
  if (facts.slow_interrupt) {
    noted.duration = *row.durationUs;
    slow_interrupts_.insert({noted.duration, position});
  }
  // emplace would leave an existing entry as it is; the call to forget at the top makes sure that
  // there is none.
  noted_.emplace(position, std::move(noted));
}

void TransactionLint::note_descriptors(std::span<const UsbDescriptorNode> descriptors,
                                       ChunkedSpan<TransactionRow> /*rows*/) {
  // Whether a STALL is an error is the rows' verdict; the descriptors only
  // word why an allowed one was allowed, when the findings are written.
  versions_ = device_versions(descriptors);
}

// Rebuilds the tally that a full scan would reach, but reads only the few rows the findings name.
// `rows` has to be the list whose positions were given to note_row, in the same order. Nothing is
// changed, so it can be called between any two notes.
std::vector<LintFinding> TransactionLint::findings(std::span<const UsbDescriptorNode> descriptors,
                                                   ChunkedSpan<TransactionRow> rows) const {
  std::vector<LintFinding> findings;
  lint_descriptor_tree(descriptors, findings);
  // A std::set is ordered, so its first position is the earliest row of the rule. A position past
  // the end of `rows` gives null, and the rule then stays silent instead of reading beyond the
  // list.
  const auto row_at = [&](const std::set<std::size_t>& positions) -> const TransactionRow* {
    return positions.empty() || *positions.begin() >= rows.size() ? nullptr : &rows[*positions.begin()];
  };
  RuleTally t;
  t.recoveries = recoveries_;
  t.pipe_resets = pipe_resets_;
  t.control_stalls = control_stalls_.size();
  t.first_control_stall = row_at(control_stalls_);
  t.bulk_stalls = bulk_stalls_.size();
  t.first_bulk_stall = row_at(bulk_stalls_);
  // The map is ordered by label, but the finding lists endpoints by their first STALL, so they are
  // sorted by first position: "B" first at 3 and "A" first at 7 give "B, A". Two labels cannot
  // tie, as a position is noted under one label only.
  std::vector<std::pair<std::size_t, std::string_view>> endpoints;
  for (const auto& [label, positions] : bulk_stall_endpoints_) endpoints.emplace_back(*positions.begin(), label);
  std::sort(endpoints.begin(), endpoints.end());
  for (const auto& [position, label] : endpoints) t.bulk_stall_endpoints.push_back(label);
  t.expected_bulk_stalls = expected_bulk_stalls_.size();
  t.first_expected_bulk_stall = row_at(expected_bulk_stalls_);
  t.timeouts = timeouts_.size();
  t.first_timeout = row_at(timeouts_);
  t.expected_stalls = expected_stalls_.size();
  t.first_expected_stall = row_at(expected_stalls_);
  t.first_babble = row_at(babbles_);
  // The first entry is taken as the slowest row, so the set's ordering has to put the longest
  // duration first and, among equal ones, the lowest position.
  if (!slow_interrupts_.empty() && slow_interrupts_.begin()->second < rows.size()) {
    t.slowest_interrupt = &rows[slow_interrupts_.begin()->second];
  }
  t.enumeration_failures = enumeration_failures_.size();
  t.first_enumeration_failure = row_at(enumeration_failures_);
  if (t.first_enumeration_failure) {
    // Answered by the same device after the first request that went unanswered.
    const TransactionRow& failed = *t.first_enumeration_failure;
    const auto answered = enumeration_answers_.find(answer_key(failed.deviceKey.view(), failed.captureInterface));
    // upper_bound finds the first answer strictly after the first failure. With a failure at 4 and
    // answers at 2 and 9 it finds 9, so the enumeration recovered; with an answer at 2 alone it
    // finds none.
    t.enumeration_recovered = answered != enumeration_answers_.end() &&
                              answered->second.upper_bound(*enumeration_failures_.begin()) != answered->second.end();
  }
  t.enumerations_gone = enumerations_gone_.size();
  t.first_enumeration_gone = row_at(enumerations_gone_);
  if (t.first_enumeration_gone) {
    // The first enumeration its bus began after the first request the device left unanswered.
    const TransactionRow& gone = *t.first_enumeration_gone;
    if (const auto begun = enumerations_begun_.find(bus_answer_key(gone.deviceKey.view(), gone.captureInterface));
        begun != enumerations_begun_.end()) {
      // Enumerations begun before the device left do not count: with the first lost request at 6
      // and enumerations begun at 1, 8 and 12, the row at 8 is named.
      const auto after = begun->second.upper_bound(*enumerations_gone_.begin());
      if (after != begun->second.end() && *after < rows.size()) t.enumeration_begun_again = &rows[*after];
    }
  }
  // The reasons for allowed STALLs come from versions_, as note_descriptors last set it, while the
  // descriptor findings above come from the `descriptors` passed in. Callers have to keep the two
  // in step.
  append_transaction_findings(t, versions_, findings);
  return findings;
}

}  // namespace quillon
