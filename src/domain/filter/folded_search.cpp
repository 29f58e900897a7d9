#include "domain/filter/folded_search.h"

#include <array>

#include "usb-core/text/payload_text.h"
#include "usb-core/text/unicode_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon {
namespace {

struct TextFold {
  char operator()(unsigned char b) const { return ascii_lower_char(static_cast<char>(b)); }
};

constexpr std::array<char, 256> make_preview_folds() {
  std::array<char, 256> folds{};
  for (int b = 0; b < 256; ++b) {
    char c = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    folds[static_cast<std::size_t>(b)] = c;
  }
  return folds;
}

constexpr std::array<char, 256> kPreviewFolds = make_preview_folds();

struct PreviewFold {
  char operator()(unsigned char b) const { return kPreviewFolds[b]; }
};

template <typename Fold>
bool matches_at(const unsigned char* at, std::string_view needle, Fold fold) {
  for (std::size_t k = 0; k < needle.size(); ++k) {
    if (fold(at[k]) != needle[k]) return false;
  }
  return true;
}

// Candidates are screened sixteen bytes at a time on the needle's first
// character: a letter matches its two cases (b | 0x20), anything else itself.
// Every candidate is then checked in full with the fold, so the screen only
// has to let every real match through.
template <typename Fold>
bool search(const unsigned char* hay, std::size_t size, std::string_view needle, Fold fold, bool screen) {
  if (needle.empty()) return true;
  if (needle.size() > size) return false;
  const std::size_t last = size - needle.size();  // last candidate start
  const char first = needle.front();
  std::size_t i = 0;
#if defined(__SSE2__)
  if (screen) {
    const bool letter = first >= 'a' && first <= 'z';
    const __m128i want = _mm_set1_epi8(first);
    const __m128i fold_bit = _mm_set1_epi8(letter ? 0x20 : 0);
    for (; i + 16 <= last + 1; i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, fold_bit), want)));
      while (mask != 0) {
        if (matches_at(hay + i + static_cast<std::size_t>(__builtin_ctz(mask)), needle, fold)) return true;
        mask &= mask - 1;
      }
    }
  }
#else
  (void)screen;
#endif
  for (; i <= last; ++i) {
    if (fold(hay[i]) == first && matches_at(hay + i, needle, fold)) return true;
  }
  return false;
}

}  // namespace

bool contains_folded(std::string_view text, std::string_view needle) {
  return search(reinterpret_cast<const unsigned char*>(text.data()), text.size(), needle, TextFold{}, true);
}

bool preview_contains_folded(std::span<const std::uint8_t> bytes, std::string_view needle) {
  // Every unprintable byte reads as ".", so a needle starting with "." cannot be screened.
  const bool screen = needle.empty() || needle.front() != '.';
  return search(bytes.data(), bytes.size(), needle, PreviewFold{}, screen);
}

}  // namespace quillon
