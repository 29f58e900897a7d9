#pragma once
// Text taken from device bytes: UTF-16LE string descriptors and serial data
// that is mostly UTF-8. Both decoders are lossy so the result is always valid
// UTF-8, whatever the device sent.
#include <string>

#include "usb-core/decoder/byte_view.h"

namespace quillon {

// 16-bit little-endian code units; a trailing odd byte is ignored and every
// unpaired surrogate becomes U+FFFD.
std::string decode_utf16le_lossy(ByteView data);

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string decode_utf8_lossy(ByteView data);

}  // namespace quillon
