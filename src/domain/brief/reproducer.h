#pragma once
// Reproducer snippets: a short piece of code that repeats one paired
// transaction against the real device (pyusb, nusb, libusb), or a display
// filter that finds it in a packet analyser. Text only; never fails.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "domain/transaction_row.h"
#include "usb-core/records/device.h"

namespace quillon {

enum class SnippetLanguage : std::uint8_t { Python = 0, Rust = 1, C = 2, DisplayFilter = 3 };

inline constexpr std::uint8_t kSnippetLanguageCount = 4;

// Index 0 to 3; a larger index is treated as the display filter, the last entry.
std::string_view snippet_language_name(std::uint8_t language);  // e.g. "Python (pyusb)"
std::string_view snippet_fence_tag(std::uint8_t language);      // e.g. "python"

// The snippet for `row`. Only the first 64 payload bytes are used. `device`
// may be null; its vid and pid are used only when they are one to four hex
// digits, because the text ends up in code the user runs. Otherwise the ids
// are 0000 with a comment saying they are to be filled in. The display filter
// names the row's bus and address when its device key carries them.
std::string generate_reproducer(const TransactionRow& row, std::span<const std::uint8_t> payload,
                                 const UsbDeviceSummary* device, std::uint8_t language);

// True when the snippet's vendor and product id are placeholders, because the
// capture holds no device descriptor (or ids that are not short hex numbers).
bool reproducer_ids_are_placeholders(const UsbDeviceSummary* device);

// Bytes as backslash-x escapes with nothing between them: {0x01, 0xab} gives \x01\xab.
std::string format_hex_compact(std::span<const std::uint8_t> bytes);

}  // namespace quillon
