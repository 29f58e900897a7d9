#pragma once
// What pairs a completion with its submission: the URB id on the pipe it
// travels, as one capture interface recorded it, and the direction check a
// pipe that carries both directions makes. Pairing, the totals and the
// followers of a pipe's requests key their maps by it. Pure.
#include <cstddef>
#include <cstdint>

#include "usb-core/records/usb_transfer.h"
#include "usb-core/text/compact_text.h"

namespace quillon {

// Where a URB travels as the wire names it: the bus, the device address the
// record was sent to (not the device it is attributed to) and the endpoint
// number. The direction is checked apart (completes_urb_on): a control
// pipe carries both, and a Windows control completion may carry another
// direction bit than its submission.
struct UrbPipe {
  std::uint32_t bus = 0;
  std::uint32_t address = 0;
  std::uint8_t endpoint = 0;  // bits 0 to 3 of the endpoint address

  bool operator==(const UrbPipe&) const = default;
};

// The pipe of a record without its own bus or address: those its device key
// ends with; a record that carries neither shares one pipe per endpoint with
// its kind.
UrbPipe urb_pipe_from_key(const UsbTransfer& transfer);

// The record's bus and address, else those its device key ends with.
inline UrbPipe urb_pipe(const UsbTransfer& transfer) {
  if (transfer.bus && transfer.address) {
    return UrbPipe{*transfer.bus, *transfer.address, static_cast<std::uint8_t>(transfer.endpoint & 0x0F)};
  }
  return urb_pipe_from_key(transfer);
}

// What a completion is matched by: its URB id on its pipe, as one capture
// interface recorded it. The kernel and Windows reuse URB and IRP addresses
// (some captures hold none at all), and a URB never changes pipe, so the same
// id on another pipe is another request. A file that records one bus on two
// interfaces (usbmon0 sees every bus, usbmonN one of them) holds each event
// twice, with times a few microseconds apart: each copy of a completion
// belongs to the copy of the submission its own interface recorded.
struct PipeUrb {
  CompactUrbId urb;
  UrbPipe pipe;
  std::uint8_t interface = 0;  // the capture interface (see UsbmonHeaderFields)

  bool operator==(const PipeUrb&) const = default;
};

struct PipeUrbHash {
  std::size_t operator()(const PipeUrb& key) const noexcept {
    const std::uint64_t pipe = (std::uint64_t{key.pipe.bus} << 36) ^ (std::uint64_t{key.pipe.address} << 4) ^
                               key.pipe.endpoint ^ (std::uint64_t{key.interface} << 58);
    return key.urb.hash() ^ static_cast<std::size_t>(pipe * 0x9E3779B97F4A7C15ull);
  }
};

inline PipeUrb pipe_urb(const UsbTransfer& transfer, std::uint32_t interface) {
  return PipeUrb{transfer.urbId, urb_pipe(transfer), static_cast<std::uint8_t>(interface)};
}
// Whether a completion found under a submission's id and pipe completes it:
// a completion in the other direction than the submission's endpoint address
// (`endpoint`) does only on a control pipe.
inline bool completes_urb_on(std::uint8_t endpoint, bool control, const UsbTransfer& completion) {
  return control || completion.transferType == UsbTransferType::Control ||
         ((endpoint ^ completion.endpoint) & 0x80) == 0;
}

}  // namespace quillon
