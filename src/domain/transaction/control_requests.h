#pragma once
// The control requests of a capture still waiting for their answer, followed
// record by record in capture order. A record that carries no setup packet of
// its own (a completion, or the data stage Windows records apart) belongs to
// the request of its URB id on its pipe, as one capture interface recorded
// it: the key pairing joins a completion to its submission by, found however
// many records of other devices came between. A request is forgotten once its
// completion comes, so only the requests in flight are held. The import, the
// live capture thread and the labs each keep their own; nothing is shared
// between threads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "domain/transaction/pairing.h"
#include "usb-core/decoder/byte_view.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

struct OpenControlRequest {
  UsbSetupPacket setup;
  std::optional<std::int64_t> submittedUs;  // the submission's time, when the caller gave it
};

class OpenControlRequests {
 public:
  // Notes the next record of the capture, recorded by capture interface
  // `interface`. A control submission with its setup packet opens its request
  // (replacing one still open under the same URB and pipe), stamped
  // `submitted_us`. For a record without a setup packet of its own, returns
  // its open request; a completion also closes it.
  // (Most records are no control transfers: those return at once, inline.)
  std::optional<OpenControlRequest> follow(const UsbTransfer& transfer, std::uint32_t interface,
                                           std::optional<std::int64_t> submitted_us = std::nullopt) {
    if (transfer.transferType != UsbTransferType::Control) return std::nullopt;
    return follow_control(transfer, interface, submitted_us);
  }

  std::size_t size() const { return open_.size(); }

 private:
  using Map = std::unordered_map<PipeUrb, OpenControlRequest, PipeUrbHash>;

  std::optional<OpenControlRequest> follow_control(const UsbTransfer& transfer, std::uint32_t interface,
                                                   std::optional<std::int64_t> submitted_us);

  Map open_;
};

// The descriptors decoded from `transfer` (whose bytes are `payload`), once
// its request is known: its own setup packet, else `request`, the open
// request it answers. None stand unless that request asked for a descriptor
// (a standard or class GET_DESCRIPTOR, device to host), and a string
// descriptor takes the index and language asked for. Without a request in
// the capture the decoded descriptors stand as they are.
namespace detail {
void settle_descriptors_by_request(std::vector<UsbDescriptorNode>& descriptors, const UsbTransfer& transfer,
                                   const std::optional<OpenControlRequest>& request, ByteView payload);
}  // namespace detail
// (Inline: most records carry no descriptor.)
inline void settle_answered_descriptors(std::vector<UsbDescriptorNode>& descriptors, const UsbTransfer& transfer,
                                        const std::optional<OpenControlRequest>& request, ByteView payload) {
  if (!descriptors.empty()) detail::settle_descriptors_by_request(descriptors, transfer, request, payload);
}

}  // namespace quillon
