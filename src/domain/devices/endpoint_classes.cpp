#include "domain/devices/endpoint_classes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "domain/descriptor_walk.h"
#include "domain/devices/device_attribution.h"
#include "usb-core/convert/transfer_fields.h"
#include "usb-core/decoder/class_decoders.h"
#include "usb-core/stats/completion_verdict.h"

namespace quillon {
namespace {

constexpr std::uint8_t kClassCdcControl = 0x02;
constexpr std::uint8_t kClassHid = 0x03;
constexpr std::uint8_t kClassMassStorage = 0x08;
constexpr std::uint8_t kClassHub = 0x09;
constexpr std::uint8_t kClassCdcData = 0x0A;
constexpr std::uint8_t kClassVideo = 0x0E;

constexpr std::string_view kMassStorage = "mass-storage";
constexpr std::size_t kCbwLength = 31;

std::size_t slot_of(std::uint8_t endpoint) { return (endpoint & 0x0F) + ((endpoint & 0x80) ? 16 : 0); }

std::optional<unsigned> number_field(const UsbDescriptorNode& node, const char* key) {
  auto it = node.fields.find(key);
  if (it == node.fields.end()) return std::nullopt;
  std::string_view v = it->second;
  int base = 10;
  if (v.starts_with("0x")) {
    v.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value, base);
  if (ec != std::errc() || end == v.data()) return std::nullopt;
  return value;
}

// The numbers of a "0, 1" list.
std::vector<unsigned> number_list(const std::string& text) {
  std::vector<unsigned> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    unsigned value = 0;
    const auto [next, ec] = std::from_chars(p, end, value);
    if (ec == std::errc()) out.push_back(value);
    p = next == p ? p + 1 : next;
    while (p < end && (*p == ',' || *p == ' ')) ++p;
  }
  return out;
}

constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kSetInterface = 0x0B;
constexpr std::uint8_t kSetProtocol = 0x0B;
constexpr std::uint8_t kHidReportDescriptor = 0x22;
constexpr std::size_t kMaxReportRequests = 64;
constexpr std::size_t kMaxReportLayouts = 4;
constexpr std::size_t kMaxReportReads = 32;  // per device
constexpr std::size_t kMaxPendingRequests = 64;
// Different sets of alternate settings in use a device's tables are kept
// for; a file that selects ever more is read with those it selected first.
constexpr std::size_t kMaxInterfaceSettings = 64;

// What an interface's setting says of the endpoints it owns: their class,
// and for a HID interface what its reports are; nothing without a class code.
struct InterfaceIdentity {
  std::uint8_t cls = 0;
  std::optional<HidEndpoint> hid;
};

std::optional<InterfaceIdentity> interface_identity(const UsbDescriptorNode& node, const std::set<unsigned>& union_data) {
  const std::optional<unsigned> code = number_field(node, "Class Code");
  if (!code || *code > 0xFF) return std::nullopt;
  InterfaceIdentity identity;
  identity.cls = static_cast<std::uint8_t>(*code);
  const std::optional<unsigned> number = number_field(node, "Interface");
  if (number && union_data.count(*number)) identity.cls = kClassCdcData;
  if (identity.cls == kClassHid && number && *number <= 0xFF) {
    HidEndpoint& hid = identity.hid.emplace();
    hid.interface = static_cast<std::uint8_t>(*number);
    const std::optional<unsigned> protocol = number_field(node, "Protocol");
    if (protocol && (*protocol == kHidBootKeyboard || *protocol == kHidBootMouse)) {
      hid.boot_protocol = static_cast<std::uint8_t>(*protocol);
    }
    for (const UsbDescriptorNode& child : node.children) {
      if (child.kind == "endpoint-descriptor") {
        const std::optional<unsigned> address = number_field(child, "Endpoint");
        if (address && *address <= 0xFF && !(*address & 0x80)) hid.out_endpoints |= 1u << (*address & 0x0F);
        continue;
      }
      if (child.kind != "hid-descriptor") continue;
      const std::optional<unsigned> length = number_field(child, "Report Descriptor Length");
      if (length && *length <= 0xFFFF && hid.report_length == 0) {
        hid.report_length = static_cast<std::uint16_t>(*length);
      }
    }
  }
  return identity;
}

// Alternate settings selected, by interface number.
using Alternates = std::map<std::uint8_t, std::uint8_t>;

void note_configuration(const UsbDescriptorNode& configuration, const Alternates* alternates, EndpointClassTable& table,
                        HidEndpointTable& hid) {
  // CDC unions name their data interfaces; those count as CDC Data whatever
  // class they declare.
  std::set<unsigned> union_data;
  for_each_descriptor_preorder(configuration.children, [&](const UsbDescriptorNode& node) {
    auto it = node.fields.find("Subordinate Interfaces");
    if (node.kind == "class-interface-descriptor" && it != node.fields.end()) {
      for (unsigned n : number_list(it->second)) union_data.insert(n);
    }
  });
  // An interface is what its setting in use says: the alternate setting the
  // host selected, else setting 0, else the first listed. A later setting
  // that names another class or protocol does not change what its endpoints
  // carry; the endpoints only other settings list are still the interface's.
  std::map<unsigned, const UsbDescriptorNode*> in_use;
  for (const UsbDescriptorNode& node : configuration.children) {
    if (node.kind != "interface-descriptor") continue;
    const std::optional<unsigned> number = number_field(node, "Interface");
    if (!number) continue;
    const unsigned alternate = number_field(node, "Alternate Setting").value_or(0);
    std::optional<unsigned> wanted;
    if (alternates != nullptr && *number <= 0xFF) {
      const auto asked = alternates->find(static_cast<std::uint8_t>(*number));
      if (asked != alternates->end()) wanted = asked->second;
    }
    const UsbDescriptorNode*& chosen = in_use[*number];
    if (chosen == nullptr) {
      chosen = &node;
      continue;
    }
    const unsigned chosen_alternate = number_field(*chosen, "Alternate Setting").value_or(0);
    const auto rank = [&](unsigned a) { return wanted && a == *wanted ? 2 : a == 0 ? 1 : 0; };
    if (rank(alternate) > rank(chosen_alternate)) chosen = &node;
  }
  std::map<unsigned, std::optional<InterfaceIdentity>> identities;
  for (const auto& [number, node] : in_use) identities[number] = interface_identity(*node, union_data);
  // The settings in use first, then the others into the slots still free.
  for (const bool setting_in_use : {true, false}) {
    for (const UsbDescriptorNode& node : configuration.children) {
      if (node.kind != "interface-descriptor") continue;
      const std::optional<unsigned> number = number_field(node, "Interface");
      const bool is_in_use = !number || in_use[*number] == &node;
      if (is_in_use != setting_in_use) continue;
      const std::optional<InterfaceIdentity> identity =
          number ? identities[*number] : interface_identity(node, union_data);
      if (!identity) continue;
      for (const UsbDescriptorNode& child : node.children) {
        if (child.kind != "endpoint-descriptor") continue;
        const std::optional<unsigned> address = number_field(child, "Endpoint");
        if (!address || *address > 0xFF || (*address & 0x0F) == 0) continue;
        std::optional<std::uint8_t>& slot = table[slot_of(static_cast<std::uint8_t>(*address))];
        if (!setting_in_use && slot) continue;
        slot = identity->cls;
        if (*address & 0x80) hid[*address & 0x0F] = identity->hid;
      }
    }
  }
}

std::string scsi_name(std::uint8_t opcode) {
  const char* known = scsi_command_name(opcode);
  return known != nullptr ? std::string(known) : fmt::format("0x{:02X}", opcode);
}

bool is_cbw(const DecodedEvent& e) { return e.decoder == kMassStorage && e.event != "Command Status"; }
bool is_csw(const DecodedEvent& e) { return e.decoder == kMassStorage && e.event == "Command Status"; }
// An interrupt report read without its interface.
bool is_interrupt_report(const DecodedEvent& e) { return e.decoder == kInterruptReportDecoder; }

// The bytes a data or status transfer moved, as its row reads them: the
// count of the record that carries its event (see EndpointClassDecoder).
std::uint64_t moved_bytes(const UsbTransfer& t) { return std::max(t.actualLength, t.capturedLength); }

// `bytes` absent: nobody knows how many went (a Windows write that failed).
DecodedEvent data_phase_event(const UsbTransfer& t, bool data_in, std::string_view operation, std::uint32_t tag,
                              std::optional<std::uint64_t> bytes) {
  const char* way = data_in ? "IN" : "OUT";
  return new_decoded_event(t, kMassStorage, data_in ? "Data In" : "Data Out",
                           bytes ? fmt::format("SCSI {} data {} ({} B)", operation, way, *bytes)
                                 : fmt::format("SCSI {} data {}", operation, way),
                           fmt::format("Data phase of CBW tag=0x{:08x}", tag), DiagnosticSeverity::Info);
}

// The completion of a command's CSW read that brought no CSW (a stall, a cut record).
DecodedEvent status_phase_event(const UsbTransfer& t, std::string_view operation, std::uint32_t tag) {
  return new_decoded_event(t, kMassStorage, "Status In",
                           fmt::format("SCSI {} status IN ({} B)", operation, moved_bytes(t)),
                           fmt::format("Status phase of CBW tag=0x{:08x}", tag), DiagnosticSeverity::Info);
}

std::optional<DecodedEvent> hub_event(const UsbTransfer& t, const PayloadMap& payloads) {
  const PayloadBytes* bytes = payload_of(payloads, t);
  if (!bytes || bytes->empty()) return std::nullopt;
  const std::span<const std::uint8_t> bitmap(bytes->data(), bytes->size());
  std::string detail = "bitmap=";
  for (std::uint8_t b : bitmap) detail += fmt::format("{:02x}", b);
  return new_decoded_event(t, "hub", "Port Change", describe_hub_status_change(bitmap), std::move(detail),
                           DiagnosticSeverity::Info);
}

std::optional<DecodedEvent> cdc_notification_event(const UsbTransfer& t, const PayloadMap& payloads) {
  const PayloadBytes* bytes = payload_of(payloads, t);
  if (!bytes || bytes->size() < 8) return std::nullopt;
  const std::uint8_t code = (*bytes)[1];
  const unsigned interface = (*bytes)[4] | ((*bytes)[5] << 8);
  std::string name;
  switch (code) {
    case 0x00: name = "NETWORK_CONNECTION"; break;
    case 0x01: name = "RESPONSE_AVAILABLE"; break;
    case 0x20: name = "SERIAL_STATE"; break;
    case 0x2A: name = "CONNECTION_SPEED_CHANGE"; break;
    default: name = fmt::format("0x{:02X}", code); break;
  }
  return new_decoded_event(t, "cdc", "Notification", fmt::format("CDC {} (if={})", name, interface),
                           fmt::format("CDC notification 0x{:02x}", code), DiagnosticSeverity::Info);
}

// Whether an event a decoder made on its own stands on an endpoint of `cls`.
bool fits_class(const DecodedEvent& e, std::uint8_t cls) {
  switch (cls) {
    case kClassHid: return e.decoder == "hid";
    case kClassMassStorage: return e.decoder == kMassStorage;
    case kClassCdcData: return e.decoder == "cdc";
    case kClassVideo: return e.decoder == "uvc";
    default: return false;
  }
}

// Whether two lists of events say the same of their transfer.
bool same_events(std::span<const DecodedEvent> a, std::span<const DecodedEvent> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].decoder != b[i].decoder || a[i].event != b[i].event || a[i].summary != b[i].summary ||
        a[i].detail != b[i].detail || a[i].severity != b[i].severity) {
      return false;
    }
  }
  return true;
}

}  // namespace

const PayloadBytes* payload_of(const PayloadMap& payloads, const UsbTransfer& t) {
  if (!t.dataRef && t.capturedLength == 0) return nullptr;
  return payloads.get(t.id);
}

bool EndpointClassHints::note(const UsbTransfer& transfer, std::uint32_t capture_interface, std::uint64_t place) {
  if (transfer.transferType != UsbTransferType::Control && !transfer.setup) return false;
  const std::string_view device = transfer.deviceKey.view();
  const bool submission = transfer.eventType == kEventSubmission;
  const auto same_urb = [&](const PendingRequest& p) {
    return p.urb == transfer.urbId && p.request.capture_interface == capture_interface && p.device == device;
  };
  // Records the request if the device accepted it: a STALL, even one the
  // class allows, and any other failure leave the interface as it was.
  const auto accept = [&](AcceptedRequest request) {
    if (transfer.eventType != kEventCallback || completion_verdict(transfer) != CompletionVerdict::NoFailure) {
      return false;
    }
    request.place = place;
    auto list = accepted_requests.find(device);
    if (list == accepted_requests.end()) list = accepted_requests.emplace(std::string(device), std::vector<AcceptedRequest>{}).first;
    list->second.push_back(request);
    return true;
  };
  if (transfer.setup) {
    const UsbSetupPacket& s = *transfer.setup;
    // Class requests to "other" recipients are port requests: only hubs take them.
    if ((s.bmRequestType & 0x7F) == 0x23) {
      if (hub_devices.count(device)) return false;
      hub_devices.insert(std::string(device));
      return true;
    }
    // A request sent with the id of one whose completion the capture lost
    // takes its place.
    if (submission && !pending_requests.empty()) std::erase_if(pending_requests, same_urb);
    // SET_INTERFACE (standard, to an interface; USBPcap writes the one it
    // makes of a SELECT_INTERFACE as to the device) and SET_PROTOCOL (HID
    // class, to an interface), host to device.
    const bool set_interface = (s.bmRequestType == 0x01 || s.bmRequestType == 0x00) && s.bRequest == kSetInterface;
    const bool set_protocol = s.bmRequestType == 0x21 && s.bRequest == kSetProtocol && s.wValue <= 1;
    if (!set_interface && !set_protocol) return false;
    const AcceptedRequest request{0, capture_interface, set_interface, static_cast<std::uint8_t>(s.wIndex & 0xFF),
                                  static_cast<std::uint8_t>(s.wValue & 0xFF)};
    if (submission) {
      if (pending_requests.size() >= kMaxPendingRequests) pending_requests.erase(pending_requests.begin());
      pending_requests.push_back(PendingRequest{std::string(device), transfer.urbId, request});
      return false;
    }
    // A completion that carries its request.
    if (!pending_requests.empty()) std::erase_if(pending_requests, same_urb);
    return accept(request);
  }
  if (submission || pending_requests.empty()) return false;
  const auto pending = std::find_if(pending_requests.rbegin(), pending_requests.rend(), same_urb);
  if (pending == pending_requests.rend()) return false;
  const AcceptedRequest request = pending->request;
  pending_requests.erase(std::next(pending).base());
  return accept(request);
}

bool EndpointClassHints::note_report_descriptor(const UsbTransfer& t, ByteView payload) {
  if (t.transferType != UsbTransferType::Control) return false;
  const bool answer = t.eventType != kEventSubmission;
  std::optional<std::uint8_t> interface;
  if (t.setup) {
    const UsbSetupPacket& s = *t.setup;
    // GET_DESCRIPTOR (Report) to an interface, device to host.
    if (s.bRequest != kGetDescriptor || s.bmRequestType != 0x81 || (s.wValue >> 8) != kHidReportDescriptor) {
      return false;
    }
    if (!answer) {
      if (report_requests.size() >= kMaxReportRequests) report_requests.erase(report_requests.begin());
      report_requests.push_back(ReportRequest{t.deviceKey.str(), t.urbId, static_cast<std::uint8_t>(s.wIndex & 0xFF)});
      return false;
    }
    interface = static_cast<std::uint8_t>(s.wIndex & 0xFF);
  } else {
    if (!answer || report_requests.empty()) return false;
    // The latest request of the device with the same request id.
    for (auto it = report_requests.end(); it != report_requests.begin();) {
      --it;
      if (it->device != t.deviceKey.view() || !(it->urb == t.urbId)) continue;
      interface = it->interface;
      report_requests.erase(it);
      break;
    }
    if (!interface) return false;
  }
  if (payload.empty() || (t.status && *t.status != 0)) return false;
  HidReportLayout layout = parse_hid_report_descriptor(payload);
  auto device = hid_reports.find(t.deviceKey.view());
  if (device == hid_reports.end()) device = hid_reports.emplace(t.deviceKey.str(), std::vector<ReportRead>{}).first;
  std::vector<ReportRead>& reads = device->second;
  // The device's answer, of which the capture may hold only the first bytes
  // (its snapshot length cut the record).
  const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      std::max<std::uint64_t>(t.actualLength, payload.size()), std::numeric_limits<std::uint32_t>::max()));
  const bool whole = payload.size() >= length;
  // A descriptor read again keeps its first place: the order of the requests
  // tells whose each one is.
  if (std::any_of(reads.begin(), reads.end(), [&](const ReportRead& r) {
        return r.interface == *interface && r.length == length && r.whole == whole && *r.layout == layout;
      })) {
    return false;
  }
  if (reads.size() >= kMaxReportReads) reads.erase(reads.begin());
  reads.push_back(ReportRead{*interface, length, whole, std::make_shared<const HidReportLayout>(std::move(layout))});
  return true;
}

bool same_layouts(const HidReportLayouts& a, const HidReportLayouts& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); });
}

namespace {

// How well a report descriptor suits an interface of a boot protocol: -1
// never (a boot keyboard's describes no pointer without a keyboard, a boot
// mouse's no keyboard without a pointer), 2 when it describes what the
// protocol says, 1 for an interface of no boot protocol, 0 when it describes
// neither.
int report_fit(const HidReportLayout& layout, std::uint8_t boot_protocol) {
  const bool keyboard = (layout.applications & kHidApplicationKeyboard) != 0;
  const bool pointer = (layout.applications & kHidApplicationPointer) != 0;
  switch (boot_protocol) {
    case kHidBootKeyboard: return keyboard ? 2 : pointer ? -1 : 0;
    case kHidBootMouse: return pointer ? 2 : keyboard ? -1 : 0;
    default: return 1;
  }
}

// The interface a report descriptor read goes to, among those it suits. The
// interface its request names, when the requests can be trusted to name
// theirs and its HID descriptor does not announce another length. Otherwise
// one whose HID descriptor announces the read's length, if any does; of
// those, one that already has the descriptor, then one still without any
// (the requests come in the order of the interfaces), then the one it suits
// best, then the one its request names, then the first.
HidEndpoint* report_owner(std::vector<HidEndpoint>& interfaces, const EndpointClassHints::ReportRead& read,
                          bool trust_named) {
  const bool any_length = std::any_of(interfaces.begin(), interfaces.end(), [&](const HidEndpoint& i) {
    return i.report_length == read.length && report_fit(*read.layout, i.boot_protocol) >= 0;
  });
  if (trust_named) {
    for (HidEndpoint& named : interfaces) {
      if (named.interface != read.interface || report_fit(*read.layout, named.boot_protocol) < 0) continue;
      if (!any_length || named.report_length == read.length || named.report_length == 0) return &named;
    }
  }
  HidEndpoint* best = nullptr;
  std::array<int, 4> best_rank{};
  for (HidEndpoint& candidate : interfaces) {
    const int fit = report_fit(*read.layout, candidate.boot_protocol);
    if (fit < 0 || (any_length && candidate.report_length != read.length)) continue;
    const bool holds = std::any_of(candidate.layouts.begin(), candidate.layouts.end(),
                                   [&](const auto& l) { return l == read.layout || *l == *read.layout; });
    const std::array<int, 4> rank{holds, candidate.layouts.empty(), fit, candidate.interface == read.interface};
    if (best == nullptr || rank > best_rank) {
      best = &candidate;
      best_rank = rank;
    }
  }
  return best;
}

// Gives the HID endpoints of one table the layouts of the descriptors read.
void attach_reads(HidEndpointTable& table, const std::vector<EndpointClassHints::ReportRead>& list) {
  // The device's HID interfaces, in the order of their numbers, each once.
  std::vector<HidEndpoint> interfaces;
  const auto interface_at = [&](std::uint8_t number) {
    return std::lower_bound(interfaces.begin(), interfaces.end(), number,
                            [](const HidEndpoint& i, std::uint8_t n) { return i.interface < n; });
  };
  for (const std::optional<HidEndpoint>& endpoint : table) {
    if (!endpoint) continue;
    const auto at = interface_at(endpoint->interface);
    if (at == interfaces.end() || at->interface != endpoint->interface) {
      HidEndpoint interface = *endpoint;
      interface.layouts.clear();
      interfaces.insert(at, std::move(interface));
    }
  }
  // A capture that names one interface in requests answered with different
  // descriptors does not name the interfaces they went to.
  bool trust_named = true;
  for (std::size_t i = 0; i < list.size() && trust_named; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (list[j].interface == list[i].interface) trust_named = false;
    }
  }
  // The layouts of descriptors the capture holds only in part: they take
  // their interface's turn among the reads, but never read a report (a cut
  // keyboard descriptor would name its modifiers and lose its keys).
  std::set<const HidReportLayout*> partial;
  for (const EndpointClassHints::ReportRead& read : list) {
    HidEndpoint* owner = report_owner(interfaces, read, trust_named);
    if (owner == nullptr) continue;
    const bool whole = read.whole && read.length >= owner->report_length;
    // The latest read goes first; an interface answered with different
    // descriptors keeps a few of them.
    HidReportLayouts& known = owner->layouts;
    const auto same = std::find_if(known.begin(), known.end(), [&](const auto& k) { return *k == *read.layout; });
    std::shared_ptr<const HidReportLayout> latest = same != known.end() ? *same : read.layout;
    if (whole) {
      partial.erase(latest.get());
    } else if (same == known.end()) {
      partial.insert(latest.get());
    }
    if (same != known.end()) known.erase(same);
    known.insert(known.begin(), std::move(latest));
    if (known.size() > kMaxReportLayouts) known.pop_back();
  }
  for (std::optional<HidEndpoint>& endpoint : table) {
    if (!endpoint) continue;
    endpoint->layouts = interface_at(endpoint->interface)->layouts;
    std::erase_if(endpoint->layouts, [&](const auto& layout) { return partial.count(layout.get()) != 0; });
  }
}

}  // namespace

void attach_hid_reports(EndpointClasses& classes, const EndpointClassHints& hints, std::string_view device) {
  const auto reads = hints.hid_reports.find(device);
  if (reads == hints.hid_reports.end()) return;
  if (const auto table = classes.hid.find(device); table != classes.hid.end()) attach_reads(table->second, reads->second);
  if (const auto requests = classes.requests.find(device); requests != classes.requests.end()) {
    for (EndpointClasses::InterfaceSettings& settings : requests->second.settings) attach_reads(settings.hid, reads->second);
  }
}

void note_accepted_requests(EndpointClasses& classes, const EndpointClassHints& hints, std::string_view device,
                            const UsbDescriptorNode* configuration) {
  const auto found = hints.accepted_requests.find(device);
  auto it = classes.requests.find(device);
  if (found == hints.accepted_requests.end() || found->second.empty()) {
    if (it != classes.requests.end()) classes.requests.erase(it);
    return;
  }
  if (it == classes.requests.end()) it = classes.requests.emplace(std::string(device), EndpointClasses::AcceptedRequests{}).first;
  EndpointClasses::AcceptedRequests& out = it->second;
  out.accepted = found->second;
  out.in_use.assign(out.accepted.size(), 0);
  out.settings.clear();
  // The alternate settings besides 0 the configuration lists: a request for
  // one it does not list leaves its interface in setting 0.
  std::set<std::pair<unsigned, unsigned>> listed;
  if (configuration != nullptr) {
    for (const UsbDescriptorNode& node : configuration->children) {
      if (node.kind != "interface-descriptor") continue;
      const std::optional<unsigned> number = number_field(node, "Interface");
      const unsigned alternate = number_field(node, "Alternate Setting").value_or(0);
      if (number && alternate != 0) listed.emplace(*number, alternate);
    }
  }
  // Each capture interface follows its own requests.
  struct InUse {
    Alternates alternates;
    std::uint16_t index = 0;
  };
  std::map<std::uint32_t, InUse> current;
  std::map<Alternates, std::uint16_t> known;
  for (std::size_t i = 0; i < out.accepted.size(); ++i) {
    const EndpointClassHints::AcceptedRequest& request = out.accepted[i];
    InUse& in_use = current[request.capture_interface];
    if (request.set_interface) {
      Alternates next = in_use.alternates;
      if (listed.count({request.interface, request.value})) {
        next[request.interface] = request.value;
      } else {
        next.erase(request.interface);
      }
      std::optional<std::uint16_t> index;
      if (next.empty()) {
        index = 0;
      } else if (const auto k = known.find(next); k != known.end()) {
        index = k->second;
      } else if (out.settings.size() < kMaxInterfaceSettings) {
        EndpointClasses::InterfaceSettings& settings = out.settings.emplace_back();
        note_configuration(*configuration, &next, settings.owners, settings.hid);
        index = static_cast<std::uint16_t>(out.settings.size());
        known.emplace(next, *index);
      }
      if (index) in_use = InUse{std::move(next), *index};
    }
    out.in_use[i] = in_use.index;
  }
}

EndpointOwners endpoint_owners(std::span<const UsbDescriptorNode> descriptors) {
  EndpointClasses classes;
  for (const UsbDescriptorNode& node : descriptors) note_endpoint_classes(classes, node);
  return std::move(classes.owners);
}

bool lists_interfaces(const UsbDescriptorNode& node) {
  return node.kind == "configuration-descriptor" && !node.children.empty();
}

bool tells_endpoint_classes(const UsbDescriptorNode& node) {
  return lists_interfaces(node) || node.kind == "device-descriptor";
}

void note_endpoint_classes(EndpointClasses& classes, const UsbDescriptorNode& node) {
  if (lists_interfaces(node)) {
    EndpointClassTable& table = classes.owners[node.deviceKey];
    table = EndpointClassTable{};  // the latest configuration read is the one in use
    HidEndpointTable& hid = classes.hid[node.deviceKey];
    hid = HidEndpointTable{};
    note_configuration(node, nullptr, table, hid);
    return;
  }
  auto cls = node.fields.find("Device Class");
  if (node.kind == "device-descriptor" && cls != node.fields.end() && cls->second == "Hub") {
    classes.hubs.insert(node.deviceKey);
  }
}

std::optional<std::uint8_t> endpoint_class(const EndpointOwners& owners, std::string_view device_key,
                                           std::uint8_t endpoint) {
  auto it = owners.find(device_key);
  if (it == owners.end() || (endpoint & 0x0F) == 0) return std::nullopt;
  return it->second[slot_of(endpoint)];
}

EndpointClasses endpoint_classes(std::span<const UsbDescriptorNode> descriptors, const EndpointClassHints& hints) {
  EndpointClasses classes;
  classes.hubs = hints.hub_devices;
  // The configuration in use of each device: the latest read.
  std::map<std::string_view, const UsbDescriptorNode*, std::less<>> configurations;
  for (const UsbDescriptorNode& node : descriptors) {
    note_endpoint_classes(classes, node);
    if (lists_interfaces(node)) configurations[node.deviceKey] = &node;
  }
  for (const auto& [device, accepted] : hints.accepted_requests) {
    const auto configuration = configurations.find(device);
    note_accepted_requests(classes, hints, device, configuration != configurations.end() ? configuration->second : nullptr);
  }
  for (const auto& [device, reports] : hints.hid_reports) attach_hid_reports(classes, hints, device);
  return classes;
}

std::optional<std::uint8_t> EndpointClasses::find(std::string_view device_key, std::uint8_t endpoint,
                                                  UsbTransferType type) const {
  if (auto owner = endpoint_class(owners, device_key, endpoint)) return owner;
  if (type == UsbTransferType::Interrupt && (endpoint & 0x80) && hubs.count(device_key)) return kClassHub;
  return std::nullopt;
}

void badge_row_by_endpoint_class(TransactionRow& row, const EndpointClasses& classes) {
  if (row.transferType == UsbTransferType::Control || (row.endpoint & 0x0F) == 0) return;
  if (row.badge != "INTR" && row.badge != "BULK" && row.badge != "ISO" && row.badge != "USB") return;
  const std::optional<std::uint8_t> owner = classes.find(row.deviceKey.view(), row.endpoint, row.transferType);
  if (!owner) return;
  switch (*owner) {
    case kClassHid: row.badge.assign("HID"); break;
    case kClassMassStorage: row.badge.assign("MSC"); break;
    case kClassHub: row.badge.assign("HUB"); break;
    case kClassCdcControl:
    case kClassCdcData: row.badge.assign("CDC"); break;
    case kClassVideo: row.badge.assign("UVC"); break;
    default: break;
  }
}

void badge_rows_by_endpoint_class(std::vector<TransactionRow>& rows, const EndpointClasses& classes) {
  if (classes.empty()) return;
  for (TransactionRow& row : rows) badge_row_by_endpoint_class(row, classes);
}

std::string describe_hub_status_change(std::span<const std::uint8_t> bitmap) {
  bool hub = false;
  std::vector<unsigned> ports;
  for (std::size_t bit = 0; bit < bitmap.size() * 8; ++bit) {
    if (!(bitmap[bit / 8] & (1u << (bit % 8)))) continue;
    if (bit == 0) {
      hub = true;
    } else {
      ports.push_back(static_cast<unsigned>(bit));
    }
  }
  if (!hub && ports.empty()) return "Hub port change: none";
  std::string out = "Hub port change: ";
  if (hub) out += ports.empty() ? "hub" : "hub, ";
  if (!ports.empty()) out += ports.size() == 1 ? "port " : "ports ";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(ports[i]);
  }
  return out;
}

void EndpointClassDecoder::Phase::note_read_submission(const UsbTransfer& t) {
  if (t.urbId.empty()) return;
  // A new use of the URB: a read whose completion the kernel dropped may
  // share its id with the next one.
  unanswered_reads.erase(t.urbId);
  // A Windows capture records no length with the submission of a read: its
  // completion tells what it was.
  if (t.requestedLength == 0) return;
  // A host reads the CSW once it has asked for all the data the CBW
  // announced, whether or not the data reads were answered.
  if (data_ended || data_asked >= data_length) {
    status_urb = t.urbId;
    return;
  }
  data_asked += t.requestedLength;
  unanswered_reads.insert_or_assign(t.urbId, t.requestedLength);
}

bool EndpointClassDecoder::Phase::completes_status_read(const UsbTransfer& t) {
  if (!t.urbId.empty() && t.urbId == status_urb) return true;
  std::uint64_t asked = 0;
  if (auto read = t.urbId.empty() ? unanswered_reads.end() : unanswered_reads.find(t.urbId);
      read != unanswered_reads.end()) {
    asked = read->second;
    unanswered_reads.erase(read);
  } else if (data_ended || data_moved >= data_length) {
    // A read whose submission said nothing (unseen, or without a length) is
    // data only while the CBW's data is still to come.
    return true;
  }
  const std::uint64_t bytes = moved_bytes(t);
  data_moved += bytes;
  // A failed or short data read ends the data phase: what is read next is the CSW.
  if ((t.status && *t.status != 0) || bytes < asked) data_ended = true;
  return false;
}

bool EndpointClassDecoder::note_status_endpoint(const UsbTransfer& t, std::span<const DecodedEvent> own) {
  if (std::none_of(own.begin(), own.end(), is_csw)) return false;
  auto it = status_endpoints_.find(t.deviceKey.view());
  if (it == status_endpoints_.end()) it = status_endpoints_.emplace(t.deviceKey.str(), std::set<std::uint8_t>{}).first;
  return it->second.insert(t.endpoint).second;
}

void EndpointClassDecoder::restart_device(std::string_view device) {
  using Bound = std::pair<std::string_view, std::uint32_t>;
  const Bound first{device, 0};
  const Bound last{device, std::numeric_limits<std::uint32_t>::max()};
  phases_.erase(phases_.lower_bound(first), phases_.upper_bound(last));
  request_states_.erase(request_states_.lower_bound(first), request_states_.upper_bound(last));
}

void EndpointClassDecoder::classes_changed() {
  last_key_ = nullptr;
  table_ = nullptr;
  hid_ = nullptr;
  requests_ = nullptr;
}

EndpointClassDecoder::EndpointNow EndpointClassDecoder::endpoint_now(const UsbTransfer& t, std::uint32_t interface,
                                                                     std::uint64_t place,
                                                                     const EndpointClasses& classes) {
  const std::string_view device = t.deviceKey.view();
  if (t.deviceKey.data() != last_key_) {
    last_key_ = t.deviceKey.data();
    auto it = classes.owners.find(device);
    table_ = it == classes.owners.end() ? nullptr : &it->second;
    auto hid = classes.hid.find(device);
    hid_ = hid == classes.hid.end() ? nullptr : &hid->second;
    auto requests = classes.requests.find(device);
    requests_ = requests == classes.requests.end() ? nullptr : &requests->second;
  }
  EndpointNow now;
  const EndpointClassTable* table = table_;
  now.hid = hid_;
  if (requests_ != nullptr) {
    // The requests the device accepted before this record, on its capture interface.
    auto state = request_states_.find(std::pair{device, interface});
    if (state == request_states_.end()) state = request_states_.emplace(PhaseKey(device, interface), RequestState{}).first;
    RequestState& requests = state->second;
    // The records' places, not their ids' numbers, tell which requests came before.
    const std::vector<EndpointClassHints::AcceptedRequest>& accepted = requests_->accepted;
    for (; requests.next < accepted.size() && accepted[requests.next].place < place; ++requests.next) {
      const EndpointClassHints::AcceptedRequest& request = accepted[requests.next];
      if (request.capture_interface != interface) continue;
      if (request.set_interface) {
        requests.in_use = requests_->in_use[requests.next];
      } else {
        requests.boot.set(request.interface, request.value == 0);
        requests.report.set(request.interface, request.value == 1);
      }
    }
    if (requests.in_use > 0 && requests.in_use <= requests_->settings.size()) {
      const EndpointClasses::InterfaceSettings& settings = requests_->settings[requests.in_use - 1];
      table = &settings.owners;
      now.hid = &settings.hid;
    }
    now.requests = &requests;
  }
  if (table != nullptr && (t.endpoint & 0x0F) != 0) now.owner = (*table)[slot_of(t.endpoint)];
  if (!now.owner && t.transferType == UsbTransferType::Interrupt && (t.endpoint & 0x80) &&
      classes.hubs.count(device)) {
    now.owner = kClassHub;
  }
  return now;
}

bool EndpointClassDecoder::decode_changes(const UsbTransfer& t, std::uint32_t interface, std::uint64_t place,
                                          std::span<const DecodedEvent> own, const PayloadMap& payloads,
                                          const EndpointClasses& classes, bool has_mass_storage,
                                          std::vector<DecodedEvent>& out) {
  // A record of unknown transfer type is no class traffic: a USBPcap record
  // of the stack (abort pipe, reset) keeps the name of its URB function.
  if (t.transferType == UsbTransferType::Control || t.transferType == UsbTransferType::Unknown) return false;
  const EndpointNow now = endpoint_now(t, interface, place, classes);
  const std::optional<std::uint8_t>& owner = now.owner;

  // Mass storage: a CBW opens a phase on its device, the CSW closes it.
  if (has_mass_storage && t.transferType == UsbTransferType::Bulk && (!owner || *owner == kClassMassStorage)) {
    const std::string_view device = t.deviceKey.view();
    const std::pair<std::string_view, std::uint32_t> key{device, interface};
    bool handled = false;
    for (const DecodedEvent& ev : own) {
      if (is_cbw(ev)) {
        Phase phase;
        if (const PayloadBytes* bytes = payload_of(payloads, t); bytes && bytes->size() >= kCbwLength) {
          const auto& b = *bytes;
          phase.tag = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::uint32_t>(b[7]) << 24);
          phase.data_length = b[8] | (b[9] << 8) | (b[10] << 16) | (static_cast<std::uint32_t>(b[11]) << 24);
          phase.data_in = (b[12] & 0x80) != 0;
          phase.operation = scsi_name(b[15]);
        }
        phase.out_endpoint = t.endpoint;
        phase.cbw_urb = t.urbId;
        auto it = phases_.find(key);
        if (it == phases_.end()) it = phases_.emplace(PhaseKey(device, interface), Phase{}).first;
        it->second = std::move(phase);
        handled = true;
      } else if (is_csw(ev)) {
        if (auto it = phases_.find(key); it != phases_.end()) phases_.erase(it);
        handled = true;
      }
    }
    if (handled) return false;
    auto phase = phases_.find(key);
    if (phase != phases_.end() && t.endpoint == phase->second.out_endpoint && !t.urbId.empty() &&
        t.urbId == phase->second.cbw_urb) {
      // The CBW's completion; a later URB may reuse the id.
      if (t.eventType != kEventSubmission) phase->second.cbw_urb = CompactUrbId();
      phase = phases_.end();
    }
    if (phase != phases_.end()) {
      const bool in = (t.endpoint & 0x80) != 0;
      bool on_data_endpoint = false;
      if (owner) {
        on_data_endpoint = in == phase->second.data_in;
      } else if (in) {
        auto known = status_endpoints_.find(device);
        on_data_endpoint = phase->second.data_in && known != status_endpoints_.end() && known->second.count(t.endpoint);
      } else {
        on_data_endpoint = !phase->second.data_in && t.endpoint == phase->second.out_endpoint;
      }
      if (on_data_endpoint) {
        // One event per transfer, on its completion, naming the bytes its
        // row counts: a read's, which brings the data (its submission only
        // tells which read is the CSW's); a write's, which counts what went,
        // or in a Windows capture counts nothing (what its submission carried
        // went once it succeeded; nobody knows how much after a failure).
        Phase& p = phase->second;
        const bool submission = t.eventType == kEventSubmission;
        if (in && submission) {
          p.note_read_submission(t);
        } else if (in) {
          if (p.completes_status_read(t)) {
            out.push_back(status_phase_event(t, p.operation, p.tag));
          } else {
            out.push_back(data_phase_event(t, true, p.operation, p.tag, moved_bytes(t)));
          }
        } else if (submission) {
          if (windows_record(t) && !t.urbId.empty()) p.windows_writes.insert_or_assign(t.urbId, moved_bytes(t));
        } else {
          std::optional<std::uint64_t> sent;
          auto write = t.urbId.empty() ? p.windows_writes.end() : p.windows_writes.find(t.urbId);
          if (write != p.windows_writes.end()) {
            sent = write->second;
            p.windows_writes.erase(write);
          }
          std::optional<std::uint64_t> bytes;
          switch (completion_bytes(t, UsbDirection::Out)) {
            case CompletionBytes::Own: bytes = moved_bytes(t); break;
            case CompletionBytes::Submission: bytes = sent; break;
            case CompletionBytes::Unknown: break;
          }
          out.push_back(data_phase_event(t, false, p.operation, p.tag, bytes));
        }
        return true;
      }
    }
  }

  if (!owner) return false;
  const bool in = (t.endpoint & 0x80) != 0;
  if (*owner == kClassHub && t.transferType == UsbTransferType::Interrupt && in) {
    if (auto hub = hub_event(t, payloads)) out.push_back(std::move(*hub));
    return true;
  }
  if (*owner == kClassCdcControl && t.transferType == UsbTransferType::Interrupt && in) {
    if (auto note = cdc_notification_event(t, payloads)) out.push_back(std::move(*note));
    return true;
  }
  if (*owner == kClassHid && t.transferType == UsbTransferType::Interrupt && in) {
    // The interface tells how its reports read: a mouse's are never key presses.
    HidInterfaceContext context;
    const HidReportLayout* layouts[kMaxReportLayouts];
    if (now.hid != nullptr) {
      if (const std::optional<HidEndpoint>& endpoint = (*now.hid)[t.endpoint & 0x0F]) {
        context.boot_protocol = endpoint->boot_protocol;
        if (now.requests != nullptr && now.requests->boot.test(endpoint->interface)) {
          context.protocol = HidProtocol::Boot;
        } else if (now.requests != nullptr && now.requests->report.test(endpoint->interface)) {
          context.protocol = HidProtocol::Report;
        }
        const std::size_t n = std::min(endpoint->layouts.size(), kMaxReportLayouts);
        for (std::size_t i = 0; i < n; ++i) layouts[i] = endpoint->layouts[i].get();
        context.layouts = std::span<const HidReportLayout* const>(layouts, n);
      }
    }
    const PayloadBytes* bytes = payload_of(payloads, t);
    std::vector<DecodedEvent> read;
    append_hid_report_events(t, bytes != nullptr ? ByteView(bytes->data(), bytes->size()) : ByteView(), context, read);
    if (same_events(own, read)) return false;
    for (DecodedEvent& event : read) out.push_back(std::move(event));
    return true;
  }
  if (*owner == kClassHid && t.transferType == UsbTransferType::Interrupt &&
      std::any_of(own.begin(), own.end(), is_interrupt_report)) {
    // An output report: shown as it is, now known to be the HID interface's,
    // whose report descriptors tell whether it begins with a report ID.
    HidInterfaceContext context;
    const HidReportLayout* layouts[kMaxReportLayouts];
    if (now.hid != nullptr) {
      for (const std::optional<HidEndpoint>& endpoint : *now.hid) {
        if (!endpoint || !(endpoint->out_endpoints & (1u << (t.endpoint & 0x0F)))) continue;
        const std::size_t n = std::min(endpoint->layouts.size(), kMaxReportLayouts);
        for (std::size_t i = 0; i < n; ++i) layouts[i] = endpoint->layouts[i].get();
        context.layouts = std::span<const HidReportLayout* const>(layouts, n);
        break;
      }
    }
    const bool numbered = hid_reports_numbered(context.layouts);
    for (const DecodedEvent& ev : own) {
      if (!is_interrupt_report(ev) && !fits_class(ev, *owner)) continue;
      if (is_interrupt_report(ev) && !numbered) {
        const std::size_t before = out.size();
        const PayloadBytes* bytes = payload_of(payloads, t);
        append_hid_output_report_events(t, bytes != nullptr ? ByteView(bytes->data(), bytes->size()) : ByteView(),
                                        context, out);
        if (out.size() != before) continue;
      }
      DecodedEvent& kept = out.emplace_back(ev);
      if (is_interrupt_report(ev)) kept.decoder = WordText("hid");
    }
    return true;
  }
  if (std::all_of(own.begin(), own.end(), [&](const DecodedEvent& ev) { return fits_class(ev, *owner); })) return false;
  for (const DecodedEvent& ev : own) {
    if (fits_class(ev, *owner)) out.push_back(ev);
  }
  return true;
}

void EndpointClassDecoder::decode(const UsbTransfer& t, std::uint32_t interface, std::uint64_t place,
                                  std::span<const DecodedEvent> own,
                                  const PayloadMap& payloads, const EndpointClasses& classes, bool has_mass_storage,
                                  std::vector<DecodedEvent>& out) {
  if (!decode_changes(t, interface, place, own, payloads, classes, has_mass_storage, out)) {
    out.insert(out.end(), own.begin(), own.end());
  }
}

void decode_by_endpoint_class(ChunkedSpan<PreviewedTransfer> records, ChunkedList<DecodedEvent>& events,
                              const PayloadMap& payloads, const EndpointClasses& classes, bool has_mass_storage) {
  if (classes.empty() && !has_mass_storage) return;

  const ChunkedList<DecodedEvent>& read = events;
  std::vector<DecodedEvent> straddling;
  const auto own_events = [&](std::size_t first, std::size_t count) {
    return in_one_piece(read.subspan(first, count), straddling);
  };

  EndpointClassDecoder decoder;
  // Without descriptors, a device's mass-storage IN endpoint is the one its
  // CSWs come on, wherever in the capture.
  if (has_mass_storage) {
    std::size_t e = 0;
    for (const PreviewedTransfer& r : records) {
      const std::size_t first = e;
      while (e < read.size() && read[e].packetId == r.transfer.id) ++e;
      decoder.note_status_endpoint(r.transfer, own_events(first, e - first));
    }
  }

  // Most records keep their events as they are, or have as many others (a
  // HID report read by its interface): those are replaced where they are.
  // The new list is started at the first record whose number of events
  // changes, sharing the chunks before it; until then `events` stays the list.
  ChunkedList<DecodedEvent> out;
  std::vector<DecodedEvent> changes;
  bool changed = false;
  std::size_t e = 0;
  const auto move_out = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out.push_back(std::move(events.edit(i)));
  };
  for (std::size_t place = 0; place < records.size(); ++place) {
    const PreviewedTransfer& record = records[place];
    const UsbTransfer& t = record.transfer;
    const std::size_t first = e;
    while (e < read.size() && read[e].packetId == t.id) ++e;
    changes.clear();
    if (decoder.decode_changes(t, record.usbmonHeader.interface_id(), place, own_events(first, e - first), payloads,
                               classes, has_mass_storage, changes)) {
      if (!changed && changes.size() == e - first) {
        for (std::size_t k = 0; k < changes.size(); ++k) events.edit(first + k) = std::move(changes[k]);
        continue;
      }
      if (!changed) {
        changed = true;
        out = events;
        out.resize(first);
      }
      for (DecodedEvent& event : changes) out.push_back(std::move(event));
    } else if (changed) {
      move_out(first, e);
    }
  }
  if (changed) {
    // Events of packets no record carries (none from the import) keep their place at the end.
    move_out(e, read.size());
    events = std::move(out);
  }
  // Ids the list already has in order are left as they are.
  char digits[24];
  for (std::size_t i = 0; i < read.size(); ++i) {
    const char* end = std::to_chars(digits, digits + sizeof digits, i).ptr;
    const std::string_view number(digits, static_cast<std::size_t>(end - digits));
    const std::string& id = read[i].id;
    if (id.size() == 3 + number.size() && id.starts_with("ev-") && std::string_view(id).substr(3) == number) continue;
    events.edit(i).id = numbered_id("ev-", i);
  }
}

}  // namespace quillon
