#pragma once
// Short texts the decoders write into events and descriptor fields, built on
// the stack and handed out at their exact size. Decoders run on every URB
// event, so a summary is assembled in one place rather than through a
// formatting call per piece; and since these texts live as long as the
// session, they get no spare capacity from growing piece by piece.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillon {

class ShortText {
 public:
  ShortText() = default;
  explicit ShortText(std::string_view text) { add(text); }

  ShortText& add(std::string_view text) {
    // The longest text built this way (a boot-keyboard detail) is well under
    // the capacity; anything longer is cut rather than overrun.
    const std::size_t n = std::min(text.size(), kCapacity - size_);
    text.copy(buf_ + size_, n);
    size_ += n;
    return *this;
  }

  ShortText& add(char c) { return add(std::string_view(&c, 1)); }

  // Signed or unsigned decimal without padding.
  template <class Int>
  ShortText& decimal(Int value) {
    static_assert(std::is_integral_v<Int>);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  // `count` lowercase hexadecimal digits, zero-padded (the value must fit).
  ShortText& hex_digits(std::uint32_t value, int count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[8];
    for (int i = 0; i < count; ++i) digits[i] = kDigits[(value >> ((count - 1 - i) * 4)) & 0xF];
    return add(std::string_view(digits, static_cast<std::size_t>(count)));
  }

  // Lowercase hexadecimal without padding.
  ShortText& hex(std::uint32_t value) {
    int count = 1;
    while (count < 8 && (value >> (count * 4)) != 0) ++count;
    return hex_digits(value, count);
  }

  // "0x" and two lowercase hexadecimal digits.
  ShortText& hex8(std::uint8_t value) { return add("0x").hex_digits(value, 2); }

  std::size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(buf_, size_); }
  std::string str() const { return std::string(buf_, size_); }

 private:
  static constexpr std::size_t kCapacity = 256;
  char buf_[kCapacity];
  std::size_t size_ = 0;
};

}  // namespace quillon
