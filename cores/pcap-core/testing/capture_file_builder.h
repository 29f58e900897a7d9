/*
 * Free functions append integers to a byte vector in a chosen byte order, and two chainable
 * builders lay out whole captures with them. In the pcapng builder each block method fills a local
 * body and hands it to block(), which frames it and appends it to the shared buffer. section()
 * sets the byte order that later blocks use, so call it before the blocks that belong to that
 * section. Lengths and ids are not checked, so malformed captures can be built too.
 */
#pragma once
// Builds small classic pcap and pcapng files byte by byte for tests, fuzz seeds
// and generated benchmark captures. Header-only so that any test binary can use
// it without linking test code into the product libraries.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "usb-core/bytes/byte_reader.h"

namespace quillon::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }

// For example 0x1234 goes out as 34 12 in little order and as 12 34 in big order; the wider
// writers split their value into halves and end up here.
inline void put_u16(Bytes& out, std::uint16_t v, ByteOrder order = ByteOrder::little) {
  if (order == ByteOrder::little) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  } else {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
}

inline void put_u32(Bytes& out, std::uint32_t v, ByteOrder order = ByteOrder::little) {
  if (order == ByteOrder::little) {
    put_u16(out, static_cast<std::uint16_t>(v), order);
    put_u16(out, static_cast<std::uint16_t>(v >> 16), order);
  } else {
    put_u16(out, static_cast<std::uint16_t>(v >> 16), order);
    put_u16(out, static_cast<std::uint16_t>(v), order);
  }
}

inline void put_u64(Bytes& out, std::uint64_t v, ByteOrder order = ByteOrder::little) {
  if (order == ByteOrder::little) {
    put_u32(out, static_cast<std::uint32_t>(v), order);
    put_u32(out, static_cast<std::uint32_t>(v >> 32), order);
  } else {
    put_u32(out, static_cast<std::uint32_t>(v >> 32), order);
    put_u32(out, static_cast<std::uint32_t>(v), order);
  }
}

inline void put_bytes(Bytes& out, std::span<const std::uint8_t> data) { out.insert(out.end(), data.begin(), data.end()); }

// Classic pcap: global header, then records.
class PcapBuilder {
 public:
  explicit PcapBuilder(std::uint32_t link_type, ByteOrder order = ByteOrder::little, bool nanoseconds = false)
      : order_(order) {
    // The magic is written in the same order as the other fields, which is how a reader learns
    // that order: little with microseconds starts D4 C3 B2 A1, big with nanoseconds A1 B2 3C 4D.
    const std::uint32_t magic = nanoseconds ? 0xA1B23C4Du : 0xA1B2C3D4u;
    put_u32(bytes_, magic, order);
    put_u16(bytes_, 2, order);
    put_u16(bytes_, 4, order);
    put_u32(bytes_, 0, order);
    put_u32(bytes_, 0, order);
    put_u32(bytes_, 262144, order);
    put_u32(bytes_, link_type, order);
  }

  // One record; `captured_length` overrides the length written in its header.
  PcapBuilder& record(std::uint32_t seconds, std::uint32_t fraction, std::span<const std::uint8_t> data,
                      std::optional<std::uint32_t> captured_length = std::nullopt) {
    const auto length = static_cast<std::uint32_t>(data.size());
    put_u32(bytes_, seconds, order_);
    put_u32(bytes_, fraction, order_);
    // Only this field takes the override. With 10 bytes of data and an override of 20, the header
    // promises 10 bytes more than the record holds.
    put_u32(bytes_, captured_length.value_or(length), order_);
    put_u32(bytes_, length, order_);
    put_bytes(bytes_, data);
    return *this;
  }

  PcapBuilder& raw(std::span<const std::uint8_t> data) {
    put_bytes(bytes_, data);
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }

 private:
  ByteOrder order_;
  Bytes bytes_;
};

struct PcapngOption {
  std::uint16_t code = 0;
  Bytes value;
};

// pcapng: blocks in the order they are added; each block takes the byte order
// of the section started last.
class PcapngBuilder {
 public:
  PcapngBuilder& section(ByteOrder order = ByteOrder::little, std::initializer_list<PcapngOption> options = {}) {
    // Set before block() runs, since the frame's lengths must be in the new section's order; the
    // type 0x0A0D0D0A reads the same in both.
    order_ = order;
    Bytes body;
    put_u32(body, 0x1A2B3C4D, order);
    put_u16(body, 1, order);
    put_u16(body, 0, order);
    // All ones means an unspecified section length, so blocks can be added later without patching
    // this field.
    put_u64(body, ~std::uint64_t{0}, order);
    put_options(body, std::vector<PcapngOption>(options));
    return block(0x0A0D0D0A, body);
  }

  PcapngBuilder& interface(std::uint16_t link_type, std::uint32_t snaplen = 0,
                           std::optional<std::uint8_t> tsresol = std::nullopt,
                           std::initializer_list<PcapngOption> extra_options = {}) {
    Bytes body;
    put_u16(body, link_type, order_);
    put_u16(body, 0, order_);
    put_u32(body, snaplen, order_);
    std::vector<PcapngOption> options(extra_options);
    if (tsresol) options.push_back({9, {*tsresol}});
    put_options(body, options);
    return block(1, body);
  }

  PcapngBuilder& enhanced(std::uint32_t interface_id, std::uint64_t ticks, std::span<const std::uint8_t> data,
                          std::optional<std::uint32_t> captured_length = std::nullopt,
                          std::initializer_list<PcapngOption> options = {}) {
    Bytes body;
    put_u32(body, interface_id, order_);
    // The high half of the timestamp comes first in either byte order, so put_u64 would not do for
    // little: 0x100000002 ticks become the words 1 and 2.
    put_u32(body, static_cast<std::uint32_t>(ticks >> 32), order_);
    put_u32(body, static_cast<std::uint32_t>(ticks), order_);
    put_u32(body, captured_length.value_or(static_cast<std::uint32_t>(data.size())), order_);
    put_u32(body, static_cast<std::uint32_t>(data.size()), order_);
    put_bytes(body, data);
    while (body.size() % 4 != 0) body.push_back(0);
    // The data was padded above so that the options start on a 4-byte boundary; neither length
    // field counts that padding.
    put_options(body, std::vector<PcapngOption>(options));
    return block(6, body);
  }

  // An interface statistics block; `dropped` becomes its isb_ifdrop option.
  PcapngBuilder& statistics(std::uint32_t interface_id, std::uint64_t ticks, std::optional<std::uint64_t> dropped,
                            std::initializer_list<PcapngOption> extra_options = {}) {
    Bytes body;
    put_u32(body, interface_id, order_);
    put_u32(body, static_cast<std::uint32_t>(ticks >> 32), order_);
    put_u32(body, static_cast<std::uint32_t>(ticks), order_);
    std::vector<PcapngOption> options(extra_options);
    if (dropped) {
      Bytes value;
      put_u64(value, *dropped, order_);
      options.push_back({5, value});
    }
    put_options(body, options);
    return block(5, body);
  }

  PcapngBuilder& simple(std::uint32_t original_length, std::span<const std::uint8_t> data) {
    Bytes body;
    // This block type carries no interface id and no captured length; a reader uses interface 0
    // and works out the length from the original length and the snaplen.
    put_u32(body, original_length, order_);
    put_bytes(body, data);
    while (body.size() % 4 != 0) body.push_back(0);
    return block(3, body);
  }

  // Any block with a well-formed frame around `body` (padded to 4 bytes).
  PcapngBuilder& block(std::uint32_t type, std::span<const std::uint8_t> body) {
    Bytes padded(body.begin(), body.end());
    while (padded.size() % 4 != 0) padded.push_back(0);
    // The 12 bytes are the type and two copies of this total. A 5-byte body is padded to 8 and
    // gives a total of 20.
    const auto total = static_cast<std::uint32_t>(padded.size() + 12);
    put_u32(bytes_, type, order_);
    put_u32(bytes_, total, order_);
    put_bytes(bytes_, padded);
    put_u32(bytes_, total, order_);
    return *this;
  }

  PcapngBuilder& raw(std::span<const std::uint8_t> data) {
    put_bytes(bytes_, data);
    return *this;
  }

  ByteOrder order() const { return order_; }
  const Bytes& bytes() const { return bytes_; }
  // Changing bytes here updates no length field.
  Bytes& mutable_bytes() { return bytes_; }

 private:
  // A block's options, each padded to 4 bytes, and opt_endofopt after them.
  void put_options(Bytes& body, const std::vector<PcapngOption>& options) const {
    for (const auto& option : options) {
      put_u16(body, option.code, order_);
      // The length leaves out the padding. That padding is counted on the whole body, so the body
      // must be a multiple of 4 when options start; a 1-byte value then takes 4 + 1 + 3 bytes.
      put_u16(body, static_cast<std::uint16_t>(option.value.size()), order_);
      put_bytes(body, option.value);
      while (body.size() % 4 != 0) body.push_back(0);
    }
    // Without options no end marker is written, and the body stays as the caller built it.
    if (!options.empty()) put_u32(body, 0, order_);
  }

  ByteOrder order_ = ByteOrder::little;
  Bytes bytes_;
};

}  // namespace quillon::testing
