#pragma once
// Which class an endpoint serves. When a session holds a device's
// configuration descriptor, the interface that owns an endpoint decides how
// its transfers are decoded: HID reports only on HID interfaces, a hub's
// status-change bitmap on a hub's, serial text only on CDC data interfaces,
// nothing of a class on a vendor interface. Mass-storage data phases between
// a CBW and its CSW belong to mass storage. Without descriptors the decoders'
// per-transfer rules stand. Pure functions over a session's lists.
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"
#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/hid_report.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/descriptor_node.h"

namespace quillon {

// Per device key, the class code of the interface owning each endpoint
// (index: endpoint number, plus 16 for IN); absent where no interface names
// it. The data interfaces of a CDC union count as CDC Data (0x0A).
using EndpointClassTable = std::array<std::optional<std::uint8_t>, 32>;
using EndpointOwners = std::map<std::string, EndpointClassTable, std::less<>>;

EndpointOwners endpoint_owners(std::span<const UsbDescriptorNode> descriptors);

// The report descriptors read from one HID interface, latest first, each
// different from the others.
using HidReportLayouts = std::vector<std::shared_ptr<const HidReportLayout>>;
bool same_layouts(const HidReportLayouts& a, const HidReportLayouts& b);

// The interrupt IN endpoint of a HID interface: the interface's number, boot
// protocol (kHidBootKeyboard, kHidBootMouse, else 0) and the length of the
// report descriptor its HID descriptor announces (0: none), and the layouts
// of the interface's report descriptors once the capture has read them whole.
struct HidEndpoint {
  std::uint8_t interface = 0;
  std::uint8_t boot_protocol = 0;
  std::uint16_t report_length = 0;
  std::uint16_t out_endpoints = 0;  // bit n: the interface's OUT endpoint n
  HidReportLayouts layouts;

  bool operator==(const HidEndpoint& o) const {
    return interface == o.interface && boot_protocol == o.boot_protocol && report_length == o.report_length &&
           out_endpoints == o.out_endpoints && same_layouts(layouts, o.layouts);
  }
};
// Per device key, by IN endpoint number.
using HidEndpointTable = std::array<std::optional<HidEndpoint>, 16>;

// The class owning `endpoint` (bit 7: IN) of a device, if known.
std::optional<std::uint8_t> endpoint_class(const EndpointOwners& owners, std::string_view device_key,
                                           std::uint8_t endpoint);

// What a capture source noticed while taking the records in, so that the
// pass below runs only when it has something to do.
struct EndpointClassHints {
  bool mass_storage = false;  // a mass-storage command was decoded
  // Devices sent hub port requests: hubs, even without their descriptors.
  std::set<std::string, std::less<>> hub_devices;
  // A SET_INTERFACE or SET_PROTOCOL its device accepted. It counts from its
  // completion on, for the records of its device and capture interface that
  // come after it: a refused request (STALLed, failed) changes nothing.
  struct AcceptedRequest {
    std::uint64_t place = 0;  // the completion's position among the session's records
    std::uint32_t capture_interface = 0;
    bool set_interface = false;  // else SET_PROTOCOL
    std::uint8_t interface = 0;
    std::uint8_t value = 0;  // the alternate setting, or the protocol (0 boot, 1 report)

    bool operator==(const AcceptedRequest&) const = default;
  };
  // Per device, in capture order.
  std::map<std::string, std::vector<AcceptedRequest>, std::less<>> accepted_requests;
  // Such requests still waiting for their completion, found by URB id as
  // pairing finds them.
  struct PendingRequest {
    std::string device;
    CompactUrbId urb;
    AcceptedRequest request;
  };
  std::vector<PendingRequest> pending_requests;
  // The report descriptors a device answered with, in the order of their
  // requests, each once. The interface a request names is not always the
  // one it went to (USBPcap records every such request with interface 0):
  // attach_hid_reports decides whose each is.
  struct ReportRead {
    std::uint8_t interface = 0;  // as the request names it
    std::uint32_t length = 0;    // bytes the device answered
    bool whole = true;           // the capture holds every one of them
    std::shared_ptr<const HidReportLayout> layout;
  };
  std::map<std::string, std::vector<ReportRead>, std::less<>> hid_reports;
  // Report descriptor requests still waiting for their answer.
  struct ReportRequest {
    std::string device;
    CompactUrbId urb;
    std::uint8_t interface = 0;
  };
  std::vector<ReportRequest> report_requests;

  // Notes what one control record, recorded by capture interface
  // `capture_interface` at position `place` among the session's records,
  // tells: a hub's port request, or a SET_INTERFACE or SET_PROTOCOL and its
  // completion. True when it tells something new of its device's endpoints.
  bool note(const UsbTransfer& transfer, std::uint32_t capture_interface, std::uint64_t place);
  // Notes a control record that asks for a HID interface's report
  // descriptor, or answers such a request with `payload`. True when the
  // answer is a descriptor not read before under that interface number.
  bool note_report_descriptor(const UsbTransfer& transfer, ByteView payload);
};

// The owners of a session's endpoints: its configurations, and the devices
// known to be hubs (their interrupt IN endpoint reports port changes) from a
// device descriptor of class Hub or from the port requests they were sent.
struct EndpointClasses {
  // As the device's interfaces start: each in its alternate setting 0.
  EndpointOwners owners;
  std::set<std::string, std::less<>> hubs;
  std::map<std::string, HidEndpointTable, std::less<>> hid;
  // The endpoints of a device while other alternate settings are in use.
  struct InterfaceSettings {
    EndpointClassTable owners{};
    HidEndpointTable hid{};

    bool operator==(const InterfaceSettings&) const = default;
  };
  // Per device, the SET_INTERFACE and SET_PROTOCOL requests it accepted, in
  // capture order, and for each the settings in use after it on its capture
  // interface (0: those of `owners` and `hid`; n: `settings[n - 1]`).
  struct AcceptedRequests {
    std::vector<EndpointClassHints::AcceptedRequest> accepted;
    std::vector<std::uint16_t> in_use;
    std::vector<InterfaceSettings> settings;

    bool operator==(const AcceptedRequests&) const = default;
  };
  std::map<std::string, AcceptedRequests, std::less<>> requests;

  bool empty() const { return owners.empty() && hubs.empty(); }
  // The class owning the transfer's endpoint, if known.
  std::optional<std::uint8_t> find(std::string_view device_key, std::uint8_t endpoint, UsbTransferType type) const;
};

EndpointClasses endpoint_classes(std::span<const UsbDescriptorNode> descriptors, const EndpointClassHints& hints);

// Notes the SET_INTERFACE and SET_PROTOCOL requests `device` accepted, and
// the endpoints of the alternate settings they put in use as `configuration`
// (its configuration in use; null when the capture holds none) lists them.
// Before attach_hid_reports, which gives those their layouts too.
void note_accepted_requests(EndpointClasses& classes, const EndpointClassHints& hints, std::string_view device,
                            const UsbDescriptorNode* configuration);

// Gives the HID endpoints of `device`, in every setting noted, the layouts of
// the report descriptors their interfaces answered with. Each descriptor
// goes to the interface whose HID descriptor announces its length, else by
// the order of the requests to one still without a descriptor; never to a
// boot keyboard's interface when it describes a pointer and no keyboard, nor
// the other way round. A descriptor the capture holds only in part (cut by
// its snapshot length, or shorter than the HID descriptor announces) takes
// its interface's turn but is not used: the interface reads as if it had none.
void attach_hid_reports(EndpointClasses& classes, const EndpointClassHints& hints, std::string_view device);

// Notes what one top-level descriptor tells of its device's endpoints, in
// capture order: a configuration (the latest read is the one in use, each
// interface in its alternate setting 0) or the device descriptor of a hub.
// Others tell nothing.
void note_endpoint_classes(EndpointClasses& classes, const UsbDescriptorNode& node);

// Whether the descriptor is a configuration that lists its interfaces.
bool lists_interfaces(const UsbDescriptorNode& node);

// Whether the descriptor can tell anything of the classes of its device's endpoints.
bool tells_endpoint_classes(const UsbDescriptorNode& node);

// Decodes records by the classes owning their endpoints, one at a time in
// capture order: per device, the mass-storage command under way (from its
// CBW to its CSW) and the endpoints its CSWs came on are carried from one
// record to the next, so that a live capture can decode batch by batch.
// A command's data phase is each transfer that moved its data, decoded once,
// on its completion and naming the bytes its row counts; the read that
// brings the CSW is never data.
class EndpointClassDecoder {
 public:
  // Notes the endpoint a CSW among a record's events (`own`) came on:
  // without descriptors, its device's data IN phases are read there. True
  // when that was not known yet.
  bool note_status_endpoint(const UsbTransfer& t, std::span<const DecodedEvent> own);
  // Forgets the command under way on a device and the requests it accepted,
  // before its records are decoded again from its first.
  void restart_device(std::string_view device);
  // Forgets the commands under way on every device: where the capture lost
  // events, a phase seen before the gap does not carry over it, and the next
  // CBW starts afresh.
  void forget_phases() { phases_.clear(); }
  // The classes changed since the last record: look them up afresh.
  void classes_changed();
  // Appends to `out` the events of one record, recorded by capture interface
  // `interface` at position `place` among the session's records: `own` are
  // those its decoders gave; `mass_storage` tells
  // whether any mass-storage command was seen. A file that records one bus on
  // two interfaces holds each command twice: each copy follows its own.
  void decode(const UsbTransfer& t, std::uint32_t interface, std::uint64_t place, std::span<const DecodedEvent> own,
              const PayloadMap& payloads, const EndpointClasses& classes, bool mass_storage,
              std::vector<DecodedEvent>& out);
  // As `decode`, but appends only when the record's events change: false
  // when `own` stand as they are.
  bool decode_changes(const UsbTransfer& t, std::uint32_t interface, std::uint64_t place,
                      std::span<const DecodedEvent> own, const PayloadMap& payloads, const EndpointClasses& classes,
                      bool mass_storage, std::vector<DecodedEvent>& out);

 private:
  struct Phase {
    std::string operation;  // "READ(10)" or "0x1E"
    std::uint32_t tag = 0;
    std::uint32_t data_length = 0;  // as the CBW announces it
    bool data_in = false;
    std::uint8_t out_endpoint = 0;
    CompactUrbId cbw_urb;  // the CBW's own completion is no data
    // Data IN reads: the bytes their submissions asked for, those their
    // completions brought, and the reads whose completion has not been seen
    // yet with the bytes each asked for (where the kernel dropped the
    // completions of a long read, each of its reads stays here).
    std::uint64_t data_asked = 0;
    std::uint64_t data_moved = 0;
    std::unordered_map<CompactUrbId, std::uint64_t> unanswered_reads;
    // A data read failed or came short: the device has ended the data phase.
    bool data_ended = false;
    CompactUrbId status_urb;  // the CSW read, once known
    // Windows writes not completed yet: the bytes each submission carried,
    // which its completion, counting nothing, moved once it succeeded.
    std::unordered_map<CompactUrbId, std::uint64_t> windows_writes;

    // Follows the submission of an IN read: a data read, or the status read
    // once all the data the CBW announced has been asked for.
    void note_read_submission(const UsbTransfer& t);
    // Whether the completion of an IN read (not a CSW) ends the status read
    // rather than a data read; follows it either way.
    bool completes_status_read(const UsbTransfer& t);
  };
  // What the requests a device accepted have set, so far in the capture, on
  // one capture interface: the next request not passed yet, the settings in
  // use, and the interfaces put in the boot and in the report protocol.
  struct RequestState {
    std::size_t next = 0;
    std::uint16_t in_use = 0;
    std::bitset<256> boot;
    std::bitset<256> report;
  };
  // What a record's endpoint is at the time of the record.
  struct EndpointNow {
    std::optional<std::uint8_t> owner;
    const HidEndpointTable* hid = nullptr;
    const RequestState* requests = nullptr;  // null: the device accepted none
  };
  EndpointNow endpoint_now(const UsbTransfer& t, std::uint32_t interface, std::uint64_t place,
                           const EndpointClasses& classes);

  std::map<std::string, std::set<std::uint8_t>, std::less<>> status_endpoints_;
  // The command under way, by device and capture interface.
  using PhaseKey = std::pair<std::string, std::uint32_t>;
  struct PhaseOrder {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const int by_device = std::string_view(a.first).compare(std::string_view(b.first));
      return by_device != 0 ? by_device < 0 : a.second < b.second;
    }
  };
  std::map<PhaseKey, Phase, PhaseOrder> phases_;
  std::map<PhaseKey, RequestState, PhaseOrder> request_states_;
  // The tables of the device seen last: records of one device come in runs.
  const char* last_key_ = nullptr;
  const EndpointClassTable* table_ = nullptr;
  const HidEndpointTable* hid_ = nullptr;
  const EndpointClasses::AcceptedRequests* requests_ = nullptr;
};

// Re-decodes the class traffic of `records` by the interfaces that own their
// endpoints and by mass-storage phases, and leaves in `events` the session's
// decoded events in record order, numbered "ev-N" afresh. The events kept
// are moved, not copied, and chunks before the first change are shared. Untouched when there is nothing to change.
void decode_by_endpoint_class(ChunkedSpan<PreviewedTransfer> records, ChunkedList<DecodedEvent>& events,
                              const PayloadMap& payloads, const EndpointClasses& classes, bool mass_storage);

// The payload of a transfer; null when it has none. A transfer with neither a
// data reference nor captured bytes is not looked for.
const PayloadBytes* payload_of(const PayloadMap& payloads, const UsbTransfer& t);

// Rows on an endpoint owned by a class with a badge of its own (HID, MSC,
// HUB, CDC, UVC) carry it even when nothing in their payload was decoded (a
// submission, a failed or empty transfer); a transfer-type badge gives way.
void badge_rows_by_endpoint_class(std::vector<TransactionRow>& rows, const EndpointClasses& classes);
void badge_row_by_endpoint_class(TransactionRow& row, const EndpointClasses& classes);

// "Hub port change: port 4" for a hub's status-change bitmap (bit 0 the hub
// itself, bit n port n).
std::string describe_hub_status_change(std::span<const std::uint8_t> bitmap);

}  // namespace quillon
