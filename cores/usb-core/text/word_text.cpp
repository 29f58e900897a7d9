#include "usb-core/text/word_text.h"

#include <array>
#include <ostream>

namespace quillon {
namespace {

// The event types the capture paths write and the badges pairing gives rows.
// Append only: the index is part of the in-memory form, never of a file.
// The decoders' names follow.
constexpr std::array<std::string_view, 21> kWords{
    "submission", "callback", "submit-error", "event", "CTRL", "ENUM", "VEND",         "HID", "CDC", "MSC",
    "UVC",        "BULK",     "INTR",         "ISO",   "USB",  "HUB",  "cdc", "mass-storage", "uvc", "hid",
    "interrupt",
};

}  // namespace

WordText::WordText(std::string_view text) {
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (kWords[i] != text) continue;
    const std::uint64_t bits = kWordTag | static_cast<std::uint64_t>(i) << 1;
    std::memcpy(storage_, &bits, sizeof bits);
    return;
  }
  ::new (storage_) SharedText(text);
}

std::string_view WordText::word(std::uint64_t index) noexcept { return kWords[index]; }

std::ostream& operator<<(std::ostream& out, const WordText& text) { return out << text.view(); }

}  // namespace quillon
