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

// The whole capture file. Never fails; an empty session gives the 48 bytes
// of the section header and interface description.
std::string render_pcapng_export(const CaptureSession& session);
// The same file streamed into `out`.
void write_pcapng_export(const CaptureSession& session, ExportOutput& out);

}  // namespace quillon
