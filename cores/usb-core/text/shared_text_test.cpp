#include "usb-core/text/shared_text.h"

#include <gtest/gtest.h>

#include <compare>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quillon {
namespace {

using namespace std::string_view_literals;

TEST(SharedText, EveryEmptyFormIsTheNullText) {
  const char* null_text = nullptr;
  const std::vector<SharedText> empties{SharedText(), SharedText(""), SharedText(std::string()),
                                        SharedText(std::string_view()), SharedText(null_text),
                                        SharedText::build(0, [](char*) { ADD_FAILURE() << "fill called for size 0"; })};
  for (const SharedText& t : empties) {
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.size(), 0u);
    ASSERT_NE(t.data(), nullptr);
    EXPECT_EQ(*t.data(), '\0');
    EXPECT_EQ(t.begin(), t.end());
    EXPECT_EQ(t.view(), "");
    EXPECT_EQ(t.str(), "");
    EXPECT_EQ(t, SharedText());
    EXPECT_EQ(t, "");
  }
  // The empty text owns nothing, so it is as small as the pointer it holds.
  EXPECT_EQ(sizeof(SharedText), sizeof(void*));
}

TEST(SharedText, KeepsItsCharactersIncludingZeros) {
  const std::string with_zero("a\0b", 3);
  const SharedText t(with_zero);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.view(), with_zero);
  EXPECT_EQ(t.str(), with_zero);
  EXPECT_EQ(t.data()[3], '\0');  // terminated after the last character
  EXPECT_EQ(std::string(t.begin(), t.end()), with_zero);
  const std::string_view as_view = t;
  EXPECT_EQ(as_view.data(), t.data());
}

TEST(SharedText, CopiesShareOneBufferThatOutlivesTheOriginal) {
  auto original = std::make_unique<SharedText>("01 02 03");
  SharedText copied(*original);
  SharedText assigned;
  assigned = *original;
  EXPECT_EQ(copied.data(), original->data());
  EXPECT_EQ(assigned.data(), original->data());

  // Dropping or replacing one holder leaves the others intact.
  original.reset();
  EXPECT_EQ(copied, "01 02 03");
  assigned = "ff";
  EXPECT_EQ(assigned, "ff");
  EXPECT_EQ(copied, "01 02 03");
}

TEST(SharedText, MoveHandsOverTheBufferAndLeavesTheSourceEmpty) {
  SharedText source("payload");
  const char* buffer = source.data();

  SharedText constructed(std::move(source));
  EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): the state is the point
  EXPECT_EQ(constructed.data(), buffer);

  SharedText assigned("replaced");  // its own buffer must be released, not leaked
  assigned = std::move(constructed);
  EXPECT_TRUE(constructed.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(assigned.data(), buffer);
  EXPECT_EQ(assigned, "payload");
}

TEST(SharedText, AssigningItselfOrPartOfItselfKeepsTheText) {
  SharedText t("abcdef");
  SharedText& same = t;
  t = same;
  EXPECT_EQ(t, "abcdef");
  t = std::move(same);
  EXPECT_EQ(t, "abcdef");

  // The only holder, given a view into its own characters.
  t = t.view().substr(2);
  EXPECT_EQ(t, "cdef");
  t = std::string_view(t.data(), 0);
  EXPECT_TRUE(t.empty());
}

TEST(SharedText, ComparesByContentWithTextsAndStrings) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::strong_ordering order;
  };
  const Case cases[] = {
      {"", "", std::strong_ordering::equal},      {"", "a", std::strong_ordering::less},
      {"ab", "ab", std::strong_ordering::equal},  {"ab", "abc", std::strong_ordering::less},
      {"b", "abc", std::strong_ordering::greater}, {"a\xff", "a\x01", std::strong_ordering::greater},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    const SharedText a(c.a);
    const SharedText b(c.b);  // a separate buffer even when the texts match
    const bool equal = c.order == std::strong_ordering::equal;
    EXPECT_EQ(a == b, equal);
    EXPECT_EQ(a <=> b, c.order);
    EXPECT_EQ(a != b, !equal);
    EXPECT_EQ(a < b, c.order == std::strong_ordering::less);

    const std::string b_string(c.b);
    EXPECT_EQ(a == c.b, equal);
    EXPECT_EQ(c.b == a, equal);
    EXPECT_EQ(a == b_string, equal);
    EXPECT_EQ(b_string == a, equal);
    EXPECT_EQ(a == b_string.c_str(), equal);
    EXPECT_EQ(b_string.c_str() == a, equal);
    EXPECT_EQ(a <=> c.b, c.order);
    EXPECT_EQ(a <=> b_string, c.order);
    EXPECT_EQ(b_string <=> a, 0 <=> (a <=> b_string));
    EXPECT_EQ(c.b > a, c.order == std::strong_ordering::less);
  }
  EXPECT_EQ(SharedText("AT"), "AT");
  EXPECT_NE(SharedText("AT"), "at");
  const SharedText one("x");
  const SharedText shared = one;
  EXPECT_EQ(one <=> shared, std::strong_ordering::equal);
}

TEST(SharedText, BuildWritesInPlace) {
  const SharedText built = SharedText::build(5, [](char* p) { std::memcpy(p, "hello", 5); });
  EXPECT_EQ(built, "hello");
  EXPECT_EQ(built.size(), 5u);
  EXPECT_EQ(built.data()[5], '\0');

  // A fill that throws leaves nothing behind (checked by the leak sanitizer).
  EXPECT_THROW(SharedText::build(8, [](char*) { throw std::runtime_error("no"); }), std::runtime_error);

  // The length is kept in 32 bits: a longer text is refused before anything is
  // allocated or written, never cut short.
  for (const std::size_t size : {std::size_t{0xFFFF'FFFF}, std::size_t{1} << 32, std::size_t{0x1'0000'0005}}) {
    EXPECT_THROW(SharedText::build(size, [](char*) { ADD_FAILURE() << "fill called"; }), std::length_error) << size;
  }
}

TEST(SharedText, CopiesOnSeveralThreadsKeepTheCountRight) {
  const SharedText original(std::string(300, 'h'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&original] {
      std::vector<SharedText> held;
      for (int i = 0; i < 20000; ++i) {
        held.push_back(original);
        if (held.size() == 16) held.clear();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // A lost decrement would leak, a lost increment would free it under us.
  EXPECT_EQ(original, std::string(300, 'h'));
  SharedText last = original;
  EXPECT_EQ(last.data(), original.data());
}

TEST(SharedText, PrintsAsItsText) {
  std::ostringstream out;
  out << SharedText("6f 6b") << '|' << SharedText();
  EXPECT_EQ(out.str(), "6f 6b|");
}

}  // namespace
}  // namespace quillon
