#pragma once
// A session's URB events written back as a Linux usbmon capture: one
// little-endian pcapng section, one interface of link type 220, one Enhanced
// Packet Block per event with the 64-byte memory-mapped usbmon header
// followed by the event's payload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/export/output_buffer.h"
#include "domain/capture_session.h"

namespace quillon {

inline constexpr std::uint16_t kPcapngUsbmonLinkType = 220;
inline constexpr std::uint32_t kPcapngDefaultSnapLength = 65535;

// The URB id written for an event at 0-based `position`: `urb_id` read as an
// unsigned 64-bit hexadecimal number (optional leading "+"), or position + 1
// when it is empty, holds a non-hexadecimal character or overflows 64 bits.
std::uint64_t pcapng_urb_id(std::string_view urb_id, std::size_t position);

// Microseconds since the epoch for an event's timestamp; an unparsable text
// gives 2024-10-27T03:33:20Z plus half a millisecond per position.
std::int64_t pcapng_event_time(std::string_view timestamp, std::size_t position);

// A USBPcap record that carries no transfer (an IRP of the stack, such as an
// aborted pipe, or a URB function USBPcap does not decode) has no usbmon
// event to stand for it: the export leaves it out rather than write a
// transfer that never was.
bool pcapng_export_leaves_out(const PreviewedTransfer& record);
// What the user is told of what the export cannot say as the capture does:
// the records left out, and the Windows writes whose count of bytes sent is
// unknown; empty when there is nothing to tell.
std::string pcapng_export_warning(const CaptureSession& session);

// The status a completion is written with, given the session's verdict on
// it (`error`): for a Windows or macOS completion, one the import of a
// usbmon capture reads with that verdict in the same context. What those
// platforms read as no error is 0; an excused failure is the usbmon status
// that means the same (a cancel -2, an allowed STALL -32, a device leaving
// -108); an error is the Linux errno of its meaning where that errno is
// judged alike, else the nearest one that is. A usbmon capture's status is
// written as captured.
std::int32_t pcapng_completion_status(std::string_view device_key, std::int32_t status, bool error);

// The whole capture file. Never fails; an empty session gives the 48 bytes
// of the section header and interface description.
std::string render_pcapng_export(const CaptureSession& session);
// The same file streamed into `out`.
void write_pcapng_export(const CaptureSession& session, ExportOutput& out);

}  // namespace quillon
