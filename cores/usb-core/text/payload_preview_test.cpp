#include "usb-core/text/payload_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

// `count` bytes counting up from `first`, wrapping: every byte value shows
// in 256 of them.
std::vector<std::uint8_t> counting_bytes(std::size_t count, std::uint8_t first = 0) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}
std::vector<std::uint8_t> all_bytes() { return counting_bytes(256); }

// Up to kMaxBytes the bytes are held; past it, what they render to (a
// preview shows no more of a payload, so only a caller asking for more
// bytes gets there, and still reads exactly their texts).
TEST(PayloadPreview, BytesRenderTheCanonicalTexts) {
  EXPECT_EQ(sizeof(PayloadPreview), sizeof(void*));
  const std::vector<std::vector<std::uint8_t>> cases{
      {0x01}, {0x01, 0xab, 0x7f}, {'H', 'i', ' ', 0x00, '~'}, counting_bytes(96, 0x70), counting_bytes(97, 0x70),
      all_bytes()};
  std::string scratch = "left over";
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    const PayloadPreview p{std::span<const std::uint8_t>(bytes)};
    const std::string hex = format_payload_hex_preview(bytes);
    const std::string ascii = format_payload_ascii_preview(bytes);
    EXPECT_FALSE(p.empty());
    if (bytes.size() <= PayloadPreview::kMaxBytes) {
      EXPECT_EQ(p.texts(), nullptr);
      EXPECT_EQ(std::vector<std::uint8_t>(p.bytes().begin(), p.bytes().end()), bytes);
    } else {
      ASSERT_NE(p.texts(), nullptr);
      EXPECT_TRUE(p.bytes().empty());
    }
    EXPECT_EQ(p.hex(), hex);
    EXPECT_EQ(p.ascii(), ascii);
    EXPECT_EQ(p.hex_size(), hex.size());
    EXPECT_EQ(p.ascii_size(), ascii.size());
    EXPECT_EQ(p.hex(scratch), hex);
    EXPECT_EQ(p.ascii(scratch), ascii);
    std::string out = "> ";
    p.append_hex(out);
    p.append_ascii(out);
    EXPECT_EQ(out, "> " + hex + ascii);
  }
  EXPECT_EQ(PayloadPreview(std::span<const std::uint8_t>(cases[1])).hex(), "01 ab 7f");
}

TEST(PayloadPreview, EmptyFormsHoldNothing) {
  for (const PayloadPreview& p : {PayloadPreview(), PayloadPreview(std::span<const std::uint8_t>()),
                                  PayloadPreview::from_texts("", "")}) {
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.texts(), nullptr);
    EXPECT_TRUE(p.bytes().empty());
    EXPECT_EQ(p.hex(), "");
    EXPECT_EQ(p.ascii(), "");
    EXPECT_EQ(p.hex_size(), 0u);
    EXPECT_EQ(p, PayloadPreview());
  }
}

TEST(PayloadPreview, CanonicalTextsAreHeldAsBytes) {
  for (const auto& bytes : {counting_bytes(96, 0x70), counting_bytes(96, 0xf0)}) {
    const auto p = PayloadPreview::from_texts(format_payload_hex_preview(bytes), format_payload_ascii_preview(bytes));
    EXPECT_EQ(p.texts(), nullptr);
    EXPECT_EQ(p, PayloadPreview(std::span<const std::uint8_t>(bytes)));
  }
  EXPECT_EQ(PayloadPreview::from_texts("00 7e", ".~").bytes().size(), 2u);

  // Canonical texts of more bytes than a preview shows stay texts, as given.
  const auto bytes = all_bytes();
  const std::string hex = format_payload_hex_preview(bytes);
  const std::string ascii = format_payload_ascii_preview(bytes);
  const auto longer = PayloadPreview::from_texts(hex, ascii);
  ASSERT_NE(longer.texts(), nullptr);
  EXPECT_EQ(longer.hex(), hex);
  EXPECT_EQ(longer.ascii(), ascii);
  EXPECT_EQ(longer, PayloadPreview(std::span<const std::uint8_t>(bytes)));
}

// A payload's preview is its own block, of which it shows the first
// kMaxBytes bytes; it renders and compares as a preview of those bytes.
TEST(PayloadPreview, OfAPayloadSharesItsBlock) {
  for (std::size_t n : {1u, 2u, 95u, 96u, 97u, 300u}) {
    SCOPED_TRACE(n);
    const auto bytes = counting_bytes(n, 0x20);
    const auto shown = std::span<const std::uint8_t>(bytes).first(std::min<std::size_t>(n, PayloadPreview::kMaxBytes));
    const PayloadBytes payload(bytes);
    const PayloadPreview p = PayloadPreview::of_payload(payload);
    EXPECT_TRUE(p.shares_buffer_with(payload));
    EXPECT_EQ(p.texts(), nullptr);
    EXPECT_EQ(p.bytes().data(), payload.data());
    EXPECT_EQ(p.bytes().size(), shown.size());
    EXPECT_EQ(p.hex(), format_payload_hex_preview(shown));
    EXPECT_EQ(p.ascii(), format_payload_ascii_preview(shown));
    EXPECT_EQ(p.hex_size(), format_payload_hex_preview(shown).size());
    EXPECT_EQ(p.ascii_size(), shown.size());
    EXPECT_EQ(p, PayloadPreview(shown));
    EXPECT_EQ(p, PayloadPreview::from_texts(format_payload_hex_preview(shown), format_payload_ascii_preview(shown)));
    // Two payloads that differ only past what shows give equal previews.
    auto other = bytes;
    other.back() ^= 0xff;
    EXPECT_EQ(p == PayloadPreview::of_payload(PayloadBytes(other)), n > PayloadPreview::kMaxBytes);
  }
  EXPECT_TRUE(PayloadPreview::of_payload(PayloadBytes()).empty());
}

// The block outlives whichever of the payload and its previews goes last,
// on whichever thread: it is freed once (the sanitized build checks).
TEST(PayloadPreview, APayloadAndItsPreviewsLetGoOnAnyThread) {
  for (bool payload_last : {false, true}) {
    SCOPED_TRACE(payload_last);
    PayloadBytes payload(counting_bytes(200));
    std::vector<PayloadPreview> previews(64, PayloadPreview::of_payload(payload));
    std::vector<PayloadBytes> payloads(64, payload);
    std::thread a([half = std::vector<PayloadPreview>(previews.begin(), previews.begin() + 32)]() mutable {
      half.clear();
    });
    std::thread b([half = std::vector<PayloadBytes>(payloads.begin(), payloads.begin() + 32)]() mutable {
      half.clear();
    });
    previews.resize(1);
    payloads.clear();
    a.join();
    b.join();
    const std::string hex = previews.front().hex();
    if (payload_last) {
      previews.clear();
      EXPECT_EQ(payload[199], 199);
    } else {
      payload = PayloadBytes();
      EXPECT_EQ(previews.front().bytes().size(), PayloadPreview::kMaxBytes);
      EXPECT_EQ(previews.front().hex(), hex);
    }
  }
}

// Texts that no bytes render to come back exactly as they went in, whatever
// they are: a file may hold anything in these columns.
TEST(PayloadPreview, OtherTextsAreKeptExactly) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"01 AB", ".."},            // upper case digits
      {"01  ab", ".."},           // two spaces
      {"01 ab ", ".."},           // trailing space
      {"1 ab", ".."},             // one digit
      {"01 ab", "x."},            // ASCII not what the bytes give
      {"01 ab", "."},             // ASCII of another length
      {"01 ab", ""},              // no ASCII
      {"", "text"},               // ASCII without hex
      {"zz", "."},                // not hex at all
      {"01\u00a0ab", "\u00e9\n"},  // non-ASCII and line breaks
      {std::string("0\0 1", 4), std::string("\0", 1)},
  };
  for (const auto& [hex, ascii] : cases) {
    SCOPED_TRACE(hex + " | " + ascii);
    const auto p = PayloadPreview::from_texts(hex, ascii);
    ASSERT_NE(p.texts(), nullptr);
    EXPECT_FALSE(p.empty());
    EXPECT_TRUE(p.bytes().empty());
    EXPECT_EQ(p.hex(), hex);
    EXPECT_EQ(p.ascii(), ascii);
    EXPECT_EQ(p.hex_size(), hex.size());
    EXPECT_EQ(p.ascii_size(), ascii.size());
    std::string scratch = "untouched";
    EXPECT_EQ(p.hex(scratch), hex);
    EXPECT_EQ(p.ascii(scratch), ascii);
    EXPECT_EQ(scratch, "untouched");
    EXPECT_EQ(p, PayloadPreview::from_texts(hex, ascii));
  }
}

TEST(PayloadPreview, EqualityFollowsTheTexts) {
  const std::vector<std::uint8_t> ab{0x61, 0x62}, ac{0x61, 0x63}, abc{0x61, 0x62, 0x63};
  const PayloadPreview p{std::span<const std::uint8_t>(ab)};
  EXPECT_EQ(p, PayloadPreview(std::span<const std::uint8_t>(ab)));
  EXPECT_NE(p, PayloadPreview(std::span<const std::uint8_t>(ac)));
  EXPECT_NE(p, PayloadPreview(std::span<const std::uint8_t>(abc)));
  EXPECT_NE(p, PayloadPreview());
  EXPECT_NE(p, PayloadPreview::from_texts("61 62", "AB"));
  EXPECT_NE(PayloadPreview::from_texts("61 62", "AB"), PayloadPreview::from_texts("61 62", "Ab"));
  EXPECT_NE(PayloadPreview::from_texts("", "ab"), PayloadPreview::from_texts("ab", ""));
}

TEST(PayloadPreview, CopiesShareOneBuffer) {
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  PayloadPreview p{std::span<const std::uint8_t>(bytes)};
  PayloadPreview copy = p;
  EXPECT_TRUE(copy.shares_buffer_with(p));
  EXPECT_EQ(copy.bytes().data(), p.bytes().data());
  EXPECT_FALSE(PayloadPreview(std::span<const std::uint8_t>(bytes)).shares_buffer_with(p));
  EXPECT_FALSE(PayloadPreview().shares_buffer_with(PayloadPreview()));

  const auto texts = PayloadPreview::from_texts("x", "y");
  PayloadPreview texts_copy;
  texts_copy = texts;
  EXPECT_TRUE(texts_copy.shares_buffer_with(texts));
  EXPECT_EQ(texts_copy.texts(), texts.texts());

  PayloadPreview moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from preview is empty
  EXPECT_TRUE(moved.shares_buffer_with(p));
  moved = moved;
  p = texts;
  EXPECT_EQ(moved.hex(), "01 02 03");
  EXPECT_EQ(p.hex(), "x");

  // Copies dropped on several threads at once free the buffer once.
  std::vector<PayloadPreview> copies(64, moved);
  std::thread other([half = std::vector<PayloadPreview>(copies.begin(), copies.begin() + 32)]() mutable { half.clear(); });
  copies.clear();
  other.join();
  EXPECT_EQ(moved.ascii(), "...");
}

TEST(PayloadPreview, PrintsBothTexts) {
  std::ostringstream out;
  out << PayloadPreview::from_texts("68 69", "hi");
  EXPECT_EQ(out.str(), "[68 69 | hi]");
}

}  // namespace
}  // namespace quillon
