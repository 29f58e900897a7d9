/*
 * Checks the text handling around file dialogs: building options, decoding file URIs into paths
 * and proposing file name stems. The filter builder returns a variant of new options or a
 * DialogFilterError, and the tests feed one result into the next call to show that earlier values
 * are carried over. Table-driven tests hold input beside the expected result, with nullptr where
 * input must be refused, and SCOPED_TRACE names the row that fails. Most non-ASCII text is spelt
 * as UTF-8 byte escapes, so the comparison is on exact bytes.
 */
#include "platform-core/dialog/dialog_options.h"

#include <gtest/gtest.h>

#include "platform-core/dialog/file_name_stem.h"
#include "platform-core/dialog/file_uri.h"

namespace quillon {
namespace {

using Kind = DialogFilterError::Kind;

// Leading dots and outer white space go and letters are lowered, so "  ..CSV " becomes "csv". A
// dot inside, a star, an inner space or a non-ASCII letter makes the text invalid, as does having
// nothing left.
TEST(DialogOptions, NormalisesExtensions) {
  struct Case {
    const char* given;
    const char* normalised;  // nullptr: InvalidExtension
  } cases[] = {
      {".PCAPNG", "pcapng"}, {"pcap", "pcap"},   {"  ..CSV ", "csv"}, {"tar_gz", "tar_gz"},
      {"x-y2", "x-y2"},      {"a.b", nullptr},   {".", nullptr},      {"", nullptr},
      {"  ", nullptr},       {"*.txt", nullptr}, {"p cap", nullptr},  {"\xC3\xA9t\xC3\xA9", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const auto result = normalize_filter_extension(c.given);
    if (c.normalised != nullptr) {
      // ASSERT rather than EXPECT, because std::get on the other alternative would throw. It also
      // ends the test at the first bad row.
      ASSERT_TRUE(std::holds_alternative<std::string>(result));
      EXPECT_EQ(std::get<std::string>(result), c.normalised);
    } else {
      ASSERT_TRUE(std::holds_alternative<DialogFilterError>(result));
      // The error carries the text as given, so two blanks come back as two blanks. The extra
      // parentheses keep the macro from splitting the braces at their comma.
      EXPECT_EQ(std::get<DialogFilterError>(result), (DialogFilterError{Kind::InvalidExtension, c.given}));
    }
  }
}

TEST(DialogOptions, ExtensionFilterIsTrimmedSortedAndDeduplicated) {
  // ".PCAPNG" and "pcapng" normalise to the same text, so five extensions given become four in the
  // filter.
  auto result = add_extension_filter({}, "  USB Captures ", {"qtrace", ".PCAPNG", "pcap", "pcapng", "cap"});
  ASSERT_TRUE(std::holds_alternative<DialogOptions>(result));
  const DialogOptions& options = std::get<DialogOptions>(result);
  ASSERT_EQ(options.filters.size(), 1u);
  EXPECT_EQ(options.filters[0], (DialogFilter{"USB Captures", {"cap", "pcap", "pcapng", "qtrace"}}));

  // A second filter is appended after the first.
  auto more = add_extension_filter(options, "Text", {"txt"});
  ASSERT_TRUE(std::holds_alternative<DialogOptions>(more));
  ASSERT_EQ(std::get<DialogOptions>(more).filters.size(), 2u);
  EXPECT_EQ(std::get<DialogOptions>(more).filters[1].label, "Text");
}

TEST(DialogOptions, ExtensionFilterFaults) {
  // A label of one space and one tab counts as empty once trimmed.
  auto empty_label = add_extension_filter({}, " \t", {"csv"});
  EXPECT_EQ(std::get<DialogFilterError>(empty_label), (DialogFilterError{Kind::EmptyLabel, {}}));
  auto no_extensions = add_extension_filter({}, "CSV", {});
  EXPECT_EQ(std::get<DialogFilterError>(no_extensions), (DialogFilterError{Kind::EmptyExtensions, {}}));
  // The first bad extension is reported as given, and nothing is appended.
  auto bad = add_extension_filter({}, "Mixed", {"csv", " a.b ", "c.d"});
  EXPECT_EQ(std::get<DialogFilterError>(bad), (DialogFilterError{Kind::InvalidExtension, " a.b "}));
}

TEST(DialogOptions, TitleAndDirectory) {
  DialogOptions options = set_dialog_title({}, "  Open USB Capture ");
  EXPECT_EQ(options.title, "  Open USB Capture ");  // kept untrimmed
  // Blanks alone clear the title set above, while the earlier title kept its outer spaces: the
  // white space test decides only whether there is a title.
  options = set_dialog_title(options, "   ");
  EXPECT_FALSE(options.title);
  options = set_dialog_directory(options, "/home/ana/captures");
  EXPECT_EQ(options.directory, "/home/ana/captures");
  // An empty directory likewise clears the stored one instead of being kept as an empty path.
  options = set_dialog_directory(options, "");
  EXPECT_FALSE(options.directory);
}

// An empty host and "localhost" are both local, in either letter case, but "server" is not.
// "%2e%2E" covers hex digits of both cases, and "%2F" is refused because decoding it would add a
// directory level.
TEST(FileUri, DecodesLocalFileUrisOnly) {
  struct Case {
    const char* uri;
    const char* path;  // nullptr: not a usable local path
  } cases[] = {
      {"file:///tmp/a%20b.pcap", "/tmp/a b.pcap"},
      {"file:///home/ana/%D0%9B%D0%BE%D0%B3%20%E6%8D%95%E8%8E%B7.pcapng",
       "/home/ana/\xD0\x9B\xD0\xBE\xD0\xB3 \xE6\x8D\x95\xE8\x8E\xB7.pcapng"},
      {"file:///home/ana/\xC3\xA9t\xC3\xA9.qtrace", "/home/ana/\xC3\xA9t\xC3\xA9.qtrace"},  // raw UTF-8 kept
      {"FILE://localhost/tmp/x%2e%2Ecsv", "/tmp/x..csv"},
      {"file:/tmp/plain", "/tmp/plain"},
      {"file:///tmp/100%25", "/tmp/100%"},
      {"file://server/share/a.pcap", nullptr},
      {"https://example.org/a.pcap", nullptr},
      {"/tmp/a.pcap", nullptr},
      {"file:///tmp/bad%2", nullptr},
      {"file:///tmp/bad%zz", nullptr},
      {"file:///tmp/nul%00name", nullptr},
      {"file:///tmp/a%2Fb", nullptr},
      {"file:///tmp/a#frag", nullptr},
      {"file:relative", nullptr},
      {"file://", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::optional<std::string> path = path_from_file_uri(c.uri);
    if (c.path != nullptr) {
      // Must stop here on failure, since the next line dereferences the optional.
      ASSERT_TRUE(path);
      EXPECT_EQ(*path, c.path);
    } else {
      // The streamed *path is evaluated only when the check fails, which is just when the optional
      // holds a value.
      EXPECT_FALSE(path) << *path;
    }
  }
}

// The expected stems show the order of work: trim, replace runs, then strip the outer dashes. "Foo
// Bar (2)" first becomes "Foo-Bar-2-" and then loses its last dash, while "***" shrinks to a
// single dash and so to the fallback.
TEST(FileNameStem, KeepsLettersAndDigitsOfEveryScript) {
  struct Case {
    const char* text;
    const char* stem;
  } cases[] = {
      {"USB Live Capture", "USB-Live-Capture"},
      {"Foo Bar (2)", "Foo-Bar-2"},  // a run of characters left out is one '-'
      {"STM32H7 (HID+CDC) \u2014 Bulk STALL & BOS", "STM32H7-HID-CDC-Bulk-STALL-BOS"},
      {"a--b", "a-b"},
      {"***", "fallback"},
      {"", "fallback"},
      {" \t ", "fallback"},
      {"  snake_case.v2  ", "snake_case-v2"},
      {"\xD0\x9B\xD0\xBE\xD0\xB3 \xE2\x84\x96 5",
       "\xD0\x9B\xD0\xBE\xD0\xB3-5"},                                            // Cyrillic kept, the numero sign not
      {"\xE6\x8D\x95\xE8\x8E\xB7 \xC2\xB2", "\xE6\x8D\x95\xE8\x8E\xB7-\xC2\xB2"},  // Han letters, superscript two (No)
      {"\xE2\x85\xAB \xD9\xA3", "\xE2\x85\xAB-\xD9\xA3"},  // Roman numeral twelve (Nl), Arabic-Indic three (Nd)
      {"caf\xC3\xA9 \xF0\x9F\x9A\x80", "caf\xC3\xA9"},     // the rocket is neither
      {"bad\xFF"
       "byte",
       "bad-byte"},                              // malformed UTF-8 is never copied
      {"\xC2\xA0 Bus 3 \xE3\x80\x80", "Bus-3"},  // Unicode white space trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(file_name_stem(c.text, "fallback"), c.stem);
  }
}

}  // namespace
}  // namespace quillon
