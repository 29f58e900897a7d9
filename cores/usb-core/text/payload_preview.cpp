/*
 * Builds previews and renders their texts on demand. A preview has no block, a block of payload
 * bytes, or a block of two ready texts, and the block's size field tells the last two apart.
 * Readers ask texts() first and otherwise render bytes(), which is an empty span when there is no
 * block, so the empty preview needs no branch of its own.
 */
#include "usb-core/text/payload_preview.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

// Uppercase must fail here: "AB" held as bytes would read back as "ab", not as it was given.
int lower_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes `hex` is the rendering of, when it is one: two lowercase digits
// per byte, single spaces between. Nothing otherwise.
bool parse_canonical_hex(std::string_view hex, std::vector<std::uint8_t>& out) {
  // n bytes take 3n - 1 characters: "01 ab" has 5, and (5 + 1) / 3 = 2. An empty text gives 1 % 3
  // and is refused.
  if ((hex.size() + 1) % 3 != 0) return false;
  out.resize((hex.size() + 1) / 3);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t at = i * 3;
    if (i != 0 && hex[at - 1] != ' ') return false;
    const int high = lower_hex_value(hex[at]);
    const int low = lower_hex_value(hex[at + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace

PayloadPreview::PayloadPreview(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (bytes.size() <= kMaxBytes) {
    block_ = PayloadBytes::copy_of(bytes.data(), bytes.size());
    return;
  }
  // More than a payload's preview shows: kept as what those bytes render to.
  std::string hex;
  std::string ascii;
  append_payload_hex_preview(hex, bytes);
  append_payload_ascii_preview(ascii, bytes);
  // The count starts at 1 for this preview's own reference, and kHoldsTexts in the size field is
  // what later marks the block as a TextsBlock.
  block_ = new TextsBlock{{{1}, kHoldsTexts}, Texts{SharedText(hex), SharedText(ascii)}};
}

PayloadPreview PayloadPreview::from_texts(std::string_view hex, std::string_view ascii) {
  if (hex.empty() && ascii.empty()) return {};
  thread_local std::vector<std::uint8_t> bytes;  // loaders read previews row after row
  // Both texts must agree with the bytes, or reading them back would change them. "41 42" with
  // "AB" is held as bytes; with "AX" both texts are kept.
  if (parse_canonical_hex(hex, bytes) && bytes.size() <= kMaxBytes && ascii.size() == bytes.size() &&
      std::equal(bytes.begin(), bytes.end(), ascii.begin(),
                 [](std::uint8_t b, char c) { return ascii_preview_char(b) == c; })) {
    return PayloadPreview(std::span<const std::uint8_t>(bytes));
  }
  PayloadPreview out;
  out.block_ = new TextsBlock{{{1}, kHoldsTexts}, Texts{SharedText(hex), SharedText(ascii)}};
  return out;
}

// Runs once the last reference is gone. The cast matters: the block head has no virtual
// destructor, so deleting through it would not destroy the two texts.
void PayloadPreview::free_block(Block* block) noexcept {
  if (block->size == kHoldsTexts) {
    delete static_cast<TextsBlock*>(block);
    return;
  }
  PayloadBytes::free_block(block);
}

std::size_t PayloadPreview::hex_size() const noexcept {
  if (const Texts* held = texts()) return held->hex.size();
  return payload_hex_preview_size(bytes().size());
}

std::size_t PayloadPreview::ascii_size() const noexcept {
  if (const Texts* held = texts()) return held->ascii.size();
  return bytes().size();
}

std::string PayloadPreview::hex() const {
  std::string out;
  append_hex(out);
  return out;
}

std::string PayloadPreview::ascii() const {
  std::string out;
  append_ascii(out);
  return out;
}

// For a preview held as texts the view points into the block and `scratch` is left untouched;
// otherwise its old contents are replaced.
std::string_view PayloadPreview::hex(std::string& scratch) const {
  if (const Texts* held = texts()) return held->hex.view();
  scratch.clear();
  append_payload_hex_preview(scratch, bytes());
  return scratch;
}

std::string_view PayloadPreview::ascii(std::string& scratch) const {
  if (const Texts* held = texts()) return held->ascii.view();
  scratch.clear();
  append_payload_ascii_preview(scratch, bytes());
  return scratch;
}

// Adds to what `out` already holds, unlike the scratch overloads, which clear first.
void PayloadPreview::append_hex(std::string& out) const {
  if (const Texts* held = texts()) {
    out += held->hex.view();
  } else {
    append_payload_hex_preview(out, bytes());
  }
}

void PayloadPreview::append_ascii(std::string& out) const {
  if (const Texts* held = texts()) {
    out += held->ascii.view();
  } else {
    append_payload_ascii_preview(out, bytes());
  }
}

bool operator==(const PayloadPreview& a, const PayloadPreview& b) {
  // Blocks never change once built, so a shared one settles it; two empty previews also end here.
  if (a.block_ == b.block_) return true;
  const PayloadPreview::Texts* a_texts = a.texts();
  const PayloadPreview::Texts* b_texts = b.texts();
  if (a_texts == nullptr && b_texts == nullptr) {
    // The hex text tells bytes apart, and the ASCII text follows from them.
    const auto x = a.bytes();
    const auto y = b.bytes();
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
  }
  // At least one side holds texts. The sizes come first because they need no rendering, so
  // previews of different lengths are told apart cheaply.
  return a.hex_size() == b.hex_size() && a.ascii_size() == b.ascii_size() && a.hex() == b.hex() &&
         a.ascii() == b.ascii();
}

std::ostream& operator<<(std::ostream& out, const PayloadPreview& preview) {
  return out << '[' << preview.hex() << " | " << preview.ascii() << ']';
}

}  // namespace quillon
