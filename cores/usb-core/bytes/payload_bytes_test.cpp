#include "usb-core/bytes/payload_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace quillon {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes as_vector(const PayloadBytes& p) { return Bytes(p.begin(), p.end()); }

// Every way of building a payload gives the same bytes, in a block of their
// own; none gives a block for no bytes.
TEST(PayloadBytes, EveryFormHoldsItsBytes) {
  const Bytes abc{'a', 'b', 'c'};
  const std::string text = "abc";
  const std::list<std::uint8_t> listed(abc.begin(), abc.end());
  std::istringstream stream("abc");
  const PayloadBytes forms[] = {
      PayloadBytes(abc),
      PayloadBytes(std::span<const std::uint8_t>(abc)),
      PayloadBytes{'a', 'b', 'c'},
      PayloadBytes(text.begin(), text.end()),
      PayloadBytes(listed.begin(), listed.end()),
      PayloadBytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()),
      PayloadBytes::build(3, [](std::uint8_t* out) { out[0] = 'a', out[1] = 'b', out[2] = 'c'; }),
  };
  for (const PayloadBytes& p : forms) {
    EXPECT_EQ(as_vector(p), abc);
    EXPECT_EQ(p, abc);
    EXPECT_EQ(p, forms[0]);
    if (&p != &forms[0]) {
      EXPECT_FALSE(p.shares_buffer_with(forms[0]));
    }
    EXPECT_EQ(p.front(), 'a');
    EXPECT_EQ(p.back(), 'c');
    EXPECT_EQ(std::span<const std::uint8_t>(p).size(), 3u);
  }
  EXPECT_EQ(as_vector(PayloadBytes(4, 0x5a)), Bytes(4, 0x5a));

  const Bytes none;
  for (const PayloadBytes& p : {PayloadBytes(), PayloadBytes(none), PayloadBytes(std::span<const std::uint8_t>()),
                                PayloadBytes(std::size_t{0}), PayloadBytes(text.end(), text.end()),
                                PayloadBytes::build(0, [](std::uint8_t*) { ADD_FAILURE() << "filled nothing"; })}) {
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.size(), 0u);
    EXPECT_EQ(p.data(), nullptr);
    EXPECT_EQ(p, PayloadBytes());
    EXPECT_EQ(p, none);
    EXPECT_FALSE(p.shares_buffer_with(PayloadBytes()));
  }
  EXPECT_NE(PayloadBytes{1}, PayloadBytes{});
  EXPECT_NE((PayloadBytes{1, 2}), (PayloadBytes{1, 3}));
  EXPECT_NE((PayloadBytes{1, 2}), (Bytes{1, 2, 3}));
}

TEST(PayloadBytes, CopiesShareOneBlock) {
  PayloadBytes p{1, 2, 3};
  PayloadBytes copy = p;
  EXPECT_TRUE(copy.shares_buffer_with(p));
  EXPECT_EQ(copy.data(), p.data());
  PayloadBytes assigned;
  assigned = copy;
  assigned = assigned;
  EXPECT_TRUE(assigned.shares_buffer_with(p));
  PayloadBytes moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from payload is empty
  EXPECT_TRUE(moved.shares_buffer_with(p));
  p = PayloadBytes{9};
  EXPECT_EQ(as_vector(moved), (Bytes{1, 2, 3}));
  EXPECT_EQ(as_vector(p), Bytes{9});
}

// A payload of 4 GiB or more does not fit the head's 32-bit size: it keeps
// its size beside the head instead, and reads like any other. Only its
// first and last pages are written, so the test touches little memory.
TEST(PayloadBytes, SizesPastFourGibibytesAreKept) {
  if constexpr (sizeof(std::size_t) < 8) GTEST_SKIP() << "no such sizes here";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer marks every byte of such a block, and ends the process where it finds no room";
#endif
  // The first size that takes the long form, and one past 32 bits.
  for (const std::size_t size : {std::size_t{0xFFFFFFFE}, (std::size_t{1} << 32) + 5}) {
    SCOPED_TRACE(size);
    PayloadBytes p;
    try {
      p = PayloadBytes::build(size, [size](std::uint8_t* out) {
        out[0] = 0x11;
        out[size - 1] = 0x22;
      });
    } catch (const std::bad_alloc&) {
      GTEST_SKIP() << "no room for the test";
    }
    EXPECT_EQ(p.size(), size);
    EXPECT_EQ(p.front(), 0x11);
    EXPECT_EQ(p.back(), 0x22);
    EXPECT_EQ(p.end() - p.begin(), static_cast<std::ptrdiff_t>(size));
    const PayloadBytes copy = p;
    EXPECT_TRUE(copy.shares_buffer_with(p));
    EXPECT_EQ(copy, p);
  }
}

}  // namespace
}  // namespace quillon
