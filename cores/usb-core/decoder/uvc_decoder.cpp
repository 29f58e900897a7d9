/*
 * Turns the payload header of one isochronous USB video transfer into at most one decoded event.
 * The header's length and flag bytes are checked against each other and against the captured size
 * first; a payload that fails a check adds nothing to the output. decode_uvc_payload wraps the
 * appending form for callers that want a fresh list.
 */
#include <fmt/format.h>

#include "usb-core/decoder/class_decoders.h"

namespace quillon {
namespace {

constexpr std::uint8_t kFrameId = 0x01;
constexpr std::uint8_t kEndOfFrame = 0x02;
constexpr std::uint8_t kPresentationTime = 0x04;
constexpr std::uint8_t kSourceClock = 0x08;
constexpr std::uint8_t kStillImage = 0x20;
constexpr std::uint8_t kError = 0x40;

const char* flag_text(bool on) { return on ? "true" : "false"; }

}  // namespace

void append_uvc_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out) {
  if (transfer.transferType != UsbTransferType::Isochronous || payload.size() < 2) return;
  const std::size_t header_len = payload[0];
  // The first byte counts the whole header, itself included: 2 fixed bytes, plus 4 for the
  // presentation time and 6 for the source clock, hence 12 at most.
  if (header_len < 2 || header_len > 12 || header_len > payload.size()) return;
  const std::uint8_t flags = payload[1];
  const bool pts = flags & kPresentationTime;
  const bool scr = flags & kSourceClock;
  // The optional timestamps must fit inside the header the device declared.
  if (header_len < 2u + (pts ? 4u : 0u) + (scr ? 6u : 0u)) return;

  const bool eof = flags & kEndOfFrame;
  const bool error = flags & kError;
  // End of frame picks the title and the error bit only the severity, so a failed last payload is
  // a "Frame End" warning. A 12-byte header in 1024 captured bytes reports 1012 payload bytes; a
  // bare header reports 0.
  out.push_back(new_decoded_event(
      transfer, "uvc", eof ? "Frame End" : "Video Payload",
      fmt::format("fid={} eof={} payload={} bytes", flags & kFrameId, eof ? 1 : 0,
                  payload.size() - header_len),
      fmt::format("headerLen={} pts={} scr={} still={} error={} flags=0x{:02x}", header_len,
                  flag_text(pts), flag_text(scr), flag_text(flags & kStillImage), flag_text(error),
                  flags),
      error ? DiagnosticSeverity::Warning : DiagnosticSeverity::Info));
}

std::vector<DecodedEvent> decode_uvc_payload(const UsbTransfer& transfer, ByteView payload) {
  std::vector<DecodedEvent> out;
  append_uvc_events(transfer, payload, out);
  return out;
}

}  // namespace quillon
