/*
 * Checks that the texts shown in the user interface exist in both English and Simplified Chinese.
 * Two tests scan the .cpp sources with regular expressions for quoted keys and look each one up,
 * so they need the source tree under QUILLON_SOURCE_DIR at run time. The others gather texts from
 * the code that produces them (the status table, the catalogues' base entries, the descriptor
 * decoders) and pass them through the lookup or localizing functions. Several tests also require a
 * minimum number of collected items, because a loop over an empty collection would pass without
 * checking anything.
 */
#include "ui/inspector_catalog.h"

#include "domain/transaction/status_explanation.h"
#include "ui/app_catalog.h"
#include "ui/descriptor_texts.h"
#include "ui/descriptor_words.h"
#include "ui/dialog_catalog.h"
#include "ui/message_texts.h"
#include "orvik-core/i18n/kit_catalog.h"
#include "ui/testing/one_language.h"
#include "ui/trace_catalog.h"
#include "usb-core/decoder/descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <vector>

namespace quillon {
namespace {

// A file that cannot be opened gives an empty string rather than an error, so a caller that must
// have the file has to test for that itself.
std::string read_source(const std::string& name) {
  std::ifstream in(std::string(QUILLON_SOURCE_DIR) + "/src/ui/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(InspectorCatalog, EveryKeyTheInspectorLooksUpHasAnEnglishAndAChineseText) {
  std::set<std::string> used;
  // Group 1 is the whole key without its quotes, so "inspector.copy_hex" in quotes yields
  // inspector.copy_hex. The part after the dot takes lower-case letters and underscores; a key
  // with a digit or a second dot would not match here.
  const std::regex key("\"((inspector|insp)\\.[a-z_]+)\"");
  for (const char* file : {"packet_inspector.cpp", "inspector_tabs.cpp"}) {
    const std::string source = read_source(file);
    ASSERT_FALSE(source.empty()) << file;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), key); it != std::sregex_iterator(); ++it) {
      used.insert((*it)[1].str());
    }
  }
  // Guards the pattern itself: if the sources began to write their keys in another form, the set
  // would shrink and the loop below would have little or nothing to check.
  ASSERT_GT(used.size(), 20u);
  const orvik::Catalog english = inspector_catalog_in(orvik::Language::English);
  const orvik::Catalog chinese = inspector_catalog_in(orvik::Language::SimplifiedChinese);
  const orvik::Catalog german = inspector_catalog_in(orvik::Language::German);
  for (const std::string& k : used) {
    const std::string_view text = orvik::translate(english, std::string_view(k));
    // A key without a text comes back from the lookup as the key itself, so inequality proves that
    // an English text exists.
    EXPECT_NE(text, k) << k;
    // A missing Chinese entry falls back to English, which makes the two texts equal and fails
    // here. For the same reason a Chinese text may not be spelled exactly like the English one.
    EXPECT_NE(orvik::translate(chinese, std::string_view(k)), text) << k;
    EXPECT_EQ(orvik::translate(german, std::string_view(k)), text) << k;  // English fallback
  }
}

// Every meaning the status table gives (Linux errno values, the Windows USBD
// and macOS IOReturn ranges it knows, and the two catch-alls) has a Chinese
// text, and stays as written in English and in languages without a table.
TEST(InspectorCatalog, EveryStatusMeaningHasAChineseText) {
  std::vector<std::int32_t> codes;
  for (std::int32_t code = -4096; code <= 1; ++code) codes.push_back(code);
  const auto range = [&](std::uint32_t first, std::uint32_t last) {
    // Both ends are included. Counting is done unsigned and each code is then cast to the signed
    // type explain_status takes, so 0xC0000000 becomes -1073741824. The last code must stay below
    // 0xFFFFFFFF, or the counter would wrap to zero and the loop would not end.
    for (std::uint32_t code = first; code <= last; ++code) codes.push_back(static_cast<std::int32_t>(code));
  };
  range(0xC0000000u, 0xC0000200u);
  range(0xC0007000u, 0xC0007010u);
  range(0xC0010000u, 0xC0010010u);
  range(0x80000300u, 0x80000310u);
  range(0xE0000200u, 0xE0000300u);
  range(0xE0004000u, 0xE0004080u);
  range(0xE0005000u, 0xE0005010u);
  const orvik::Catalog english = inspector_catalog_in(orvik::Language::English);
  const orvik::Catalog chinese = inspector_catalog_in(orvik::Language::SimplifiedChinese);
  const orvik::Catalog german = inspector_catalog_in(orvik::Language::German);
  // Thousands of codes share a few dozen meanings, and the set reduces them to one check each. It
  // holds views that are read after explain_status's result is gone, so a meaning has to refer to
  // storage that outlives that result.
  std::set<std::string_view> meanings;
  for (const std::int32_t code : codes) meanings.insert(explain_status(code).meaning);
  for (const std::string_view meaning : meanings) {
    EXPECT_EQ(localize_status_meaning(english, meaning), meaning);
    EXPECT_EQ(localize_status_meaning(german, meaning), meaning);
    const std::string_view shown = localize_status_meaning(chinese, meaning);
    EXPECT_NE(shown, meaning) << meaning << " has no Chinese text";
    EXPECT_TRUE(shown.ends_with("\u3002")) << shown;  // a full Chinese sentence
  }
  EXPECT_GT(meanings.size(), 40u);
  // Text from outside the table, the empty string included, must pass through unchanged instead of
  // turning into a key or a blank.
  EXPECT_EQ(localize_status_meaning(chinese, "A meaning nobody wrote."), "A meaning nobody wrote.");
  EXPECT_EQ(localize_status_meaning(chinese, ""), "");
}

// Every key of every application catalogue has a Simplified Chinese text of its
// own, so a window with Chinese chosen draws no English from a catalogue.
TEST(ApplicationCatalogues, EveryKeyHasASimplifiedChineseEntry) {
  // One row per catalogue: a name for failure messages, the English base that sets which keys are
  // required, and the catalogue whose Chinese table is searched for them.
  struct Table {
    const char* name;
    std::span<const orvik::CatalogEntry> base;
    orvik::Catalog chinese;
  };
  const orvik::Language zh = orvik::Language::SimplifiedChinese;
  const std::vector<Table> tables{
      {"app", app_catalog_base(), app_catalog_in(zh)},
      {"dialog", dialog_catalog_base(), dialog_catalog_in(zh)},
      {"trace", trace_catalog_base(), trace_catalog_in(zh)},
      {"descriptor", descriptor_catalog_base(), descriptor_catalog_in(zh)},
      {"inspector", inspector_catalog_base(), inspector_catalog_in(zh)},
      {"descriptor words", descriptor_words_base(), descriptor_words_in(zh)},
      {"messages", message_catalog_base(), message_catalog_in(zh)},
  };
  for (const Table& table : tables) {
    ASSERT_FALSE(table.base.empty()) << table.name;
    std::set<std::string_view> chinese_keys;
    // The tables are read directly instead of through translate, whose fallback to English would
    // hide a missing entry. An entry with no value or an empty one counts as missing too.
    for (const orvik::LanguageTable& language : table.chinese.tables) {
      if (language.language != zh) continue;
      for (const orvik::CatalogEntry& entry : language.entries) {
        if (entry.value && !entry.value->empty()) chinese_keys.insert(entry.key);
      }
    }
    // The comparison runs from the base to the Chinese keys, so a Chinese entry whose key is not
    // in the base goes unnoticed.
    for (const orvik::CatalogEntry& entry : table.base) {
      EXPECT_TRUE(chinese_keys.count(entry.key)) << table.name << ": " << entry.key << " has no Chinese text";
    }
  }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Every catalogue key written in the views' sources (a dotted lower-case
// literal whose first word is one the catalogues use) has an English and a
// Chinese text in one of the catalogues, so no key a view draws shows as
// itself, whichever screen draws it; new keys are checked as they come.
TEST(ApplicationCatalogues, EveryKeyInTheViewsSourcesHasBothTexts) {
  const orvik::Language zh = orvik::Language::SimplifiedChinese;
  const std::vector<orvik::Catalog> catalogues{
      app_catalog_in(zh),         dialog_catalog_in(zh),   trace_catalog_in(zh),
      descriptor_catalog_in(zh),  inspector_catalog_in(zh), descriptor_words_in(zh),
      message_catalog_in(zh),     orvik::Catalog{orvik::kit_catalog_base(), orvik::kit_catalog_tables(), zh},
  };
  const auto has_text = [](std::span<const orvik::CatalogEntry> entries, std::string_view key) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const orvik::CatalogEntry& e) { return e.key == key && e.value && !e.value->empty(); });
  };
  std::set<std::string> prefixes;
  for (const orvik::Catalog& c : catalogues) {
    // The prefix is what stands before the first dot: inspector.copy_hex gives inspector. Taking
    // prefixes from the catalogues means a new key family is recognised without editing this test.
    for (const orvik::CatalogEntry& e : c.base) prefixes.insert(std::string(e.key.substr(0, e.key.find('.'))));
  }
  // Wider than the pattern of the inspector test: the part after the first dot may hold digits and
  // further dots. Group 1 is the first word and group 2 the rest, joined again below to form the
  // key.
  const std::regex literal("\"([a-z_]+)\\.([a-z0-9_.]+)\"");
  std::size_t checked = 0;
  // The iterator does not descend into subdirectories, so the scan covers the .cpp files lying
  // directly in src/ui, less those skipped below.
  for (const auto& file : std::filesystem::directory_iterator(std::string(QUILLON_SOURCE_DIR) + "/src/ui")) {
    const std::string name = file.path().filename().string();
    if (file.path().extension() != ".cpp" || name.ends_with("_test.cpp") || name.find("catalog") != std::string::npos ||
        name == "descriptor_texts.cpp" || name == "descriptor_words.cpp" || name == "message_texts.cpp")
      continue;
    const std::string source = read_source(name);
    for (auto it = std::sregex_iterator(source.begin(), source.end(), literal); it != std::sregex_iterator(); ++it) {
      // Other dotted literals, such as a file name, match the pattern as well; they are dropped
      // unless their first word is a catalogue prefix.
      if (prefixes.count((*it)[1].str()) == 0) continue;
      const std::string key = (*it)[1].str() + "." + (*it)[2].str();
      // Counts occurrences, not distinct keys: a key written in three places adds three.
      ++checked;
      // Both texts must come from the same catalogue. English in one and Chinese in another does
      // not count, since a lookup is made in a single catalogue.
      const bool found = std::any_of(catalogues.begin(), catalogues.end(), [&](const orvik::Catalog& c) {
        if (!has_text(c.base, key)) return false;
        return std::any_of(c.tables.begin(), c.tables.end(), [&](const orvik::LanguageTable& t) {
          return t.language == zh && has_text(t.entries, key);
        });
      });
      EXPECT_TRUE(found) << name << ": " << key << " has no English and Chinese text in any catalogue";
    }
  }
  EXPECT_GT(checked, 150u);
}

// Every title, kind and field name the descriptor decoders write, and the
// class, subclass and language names inside their values, read in Chinese
// with no English word left, and stay as stored in English.
TEST(DescriptorWords, EveryTextTheDescriptorDecodersWriteReadsInChinese) {
  using Bytes = std::vector<std::uint8_t>;
  UsbTransfer transfer;
  transfer.transferType = UsbTransferType::Control;
  std::vector<UsbDescriptorNode> nodes;
  // The assertion returns from this lambda alone, so after a failed decode the test goes on
  // without that node. The message reads bytes[1], so each input needs at least two bytes.
  const auto decode = [&](Bytes bytes) {
    std::optional<UsbDescriptorNode> node = decode_standard_descriptor(transfer, bytes);
    ASSERT_TRUE(node) << bytes.size() << " bytes of type " << int(bytes[1]);
    nodes.push_back(std::move(*node));
  };
  decode({0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x83, 0x04, 0x40, 0x57, 0x00, 0x02, 0x01, 0x02, 0x03, 0x01});
  decode({0x12, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x09, 0x81, 0x07, 0x83, 0x55, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01});
  Bytes config{0x09, 0x02, 0x00, 0x00, 0x05, 0x01, 0x00, 0x80, 0xFA};
  // Each part begins with its own length, and the order matters: class-specific descriptors take
  // their meaning from the interface before them. Type 0x21 occurs after the HID, the DFU and the
  // smart card interface for that reason, so a part should move together with its interface.
  const std::vector<Bytes> parts{
      {0x08, 0x0B, 0x00, 0x00, 0x02, 0x02, 0x01, 0x00},  // associations of no, one and two interfaces
      {0x08, 0x0B, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00},
      {0x08, 0x0B, 0x00, 0x02, 0x02, 0x02, 0x01, 0x00},
      {0x09, 0x04, 0x00, 0x00, 0x02, 0x02, 0x02, 0x01, 0x00},  // CDC control and its functional descriptors
      {0x05, 0x24, 0x00, 0x10, 0x01},
      {0x05, 0x24, 0x01, 0x00, 0x01},
      {0x04, 0x24, 0x02, 0x02},
      {0x05, 0x24, 0x06, 0x00, 0x01},
      {0x05, 0x24, 0x0F, 0x00, 0x00},
      {0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x10},
      {0x07, 0x05, 0x82, 0x01, 0x00, 0x14, 0x01},  // 1024 bytes, three a microframe
      {0x06, 0x30, 0x00, 0x00, 0x00, 0x00},
      {0x09, 0x04, 0x01, 0x00, 0x01, 0x03, 0x01, 0x01, 0x00},  // HID
      {0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x3F, 0x00},
      {0x09, 0x04, 0x02, 0x00, 0x00, 0xFE, 0x01, 0x02, 0x00},  // DFU
      {0x09, 0x21, 0x0B, 0xFF, 0x00, 0x00, 0x04, 0x1A, 0x01},
      {0x09, 0x04, 0x03, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00},  // smart card: class-specific descriptors
      {0x09, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x05, 0x24, 0x00, 0x00, 0x00},
  };
  for (const Bytes& part : parts) config.insert(config.end(), part.begin(), part.end());
  // The total length is known once the parts are appended: 9 header bytes and 136 from the parts
  // make 145. Only the low byte is written and the high byte at index 3 stays zero, so the whole
  // configuration must not grow beyond 255 bytes.
  config[2] = static_cast<std::uint8_t>(config.size());
  decode(config);
  decode({0x06, 0x03, 0x09, 0x04, 0x07, 0x04});
  // Works on the node decoded last, so it has to follow its decode directly. The same string bytes
  // are decoded once more further down without a noted request, so both forms of the node are
  // walked.
  note_string_descriptor_request(nodes.back(), 0, 0, Bytes{0x06, 0x03, 0x09, 0x04, 0x07, 0x04});
  decode({0x04, 0x03, 0x41, 0x00});
  note_string_descriptor_request(nodes.back(), 2, 0x0409, Bytes{0x04, 0x03, 0x41, 0x00});
  decode({0x04, 0x03, 0x41, 0x00});
  decode({0x05, 0x0F, 0x05, 0x00, 0x00});
  decode({0x0A, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00});
  decode({0x09, 0x29, 0x04, 0x00, 0x00, 0x32, 0x00, 0x00, 0xFF});
  decode({0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x3F, 0x00});
  decode({0x06, 0x30, 0x00, 0x00, 0x00, 0x00});
  decode({0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00});
  decode({0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00});

  const orvik::Catalog en = descriptor_words_in(orvik::Language::English);
  const orvik::Catalog zh = descriptor_words_in(orvik::Language::SimplifiedChinese);
  std::set<std::string> titles;
  const auto check = [&](const std::string& what, const std::string& shown, std::vector<std::string> values = {}) {
    const std::vector<std::string> left = testing::foreign_words(shown, values);
    // left.front() is safe on an empty list because the macro evaluates the streamed message only
    // when the expectation fails, and then the list has a word in it.
    EXPECT_TRUE(left.empty()) << what << " reads \"" << shown << "\", left in English: " << left.front();
  };
  // Held in a std::function because the lambda calls itself for the children, which a lambda
  // stored in an auto variable could not do by name.
  std::function<void(const UsbDescriptorNode&)> walk = [&](const UsbDescriptorNode& node) {
    titles.insert(node.title);
    EXPECT_EQ(localize_descriptor_title(en, node.title), node.title);
    check("title " + node.title, localize_descriptor_title(zh, node.title));
    check("re-read " + node.title, localize_descriptor_title(zh, node.title + " (re-read)"));
    check("kind " + node.kind, localize_descriptor_kind(zh, node.kind));
    for (const auto& [key, value] : node.fields) {
      EXPECT_EQ(localize_descriptor_field(en, key), key);
      EXPECT_EQ(localize_descriptor_value(en, key, value), value);
      check("field " + key, localize_descriptor_field(zh, key));
      // A string descriptor's text is the device's own.
      check(key + " = " + value, localize_descriptor_value(zh, key, value), {key == "String" ? value : ""});
    }
    for (const UsbDescriptorNode& child : node.children) walk(child);
  };
  for (const UsbDescriptorNode& node : nodes) walk(node);
  EXPECT_GE(titles.size(), 25u);  // the decoders' titles, each seen

  // The counters are int because a std::uint8_t would wrap from 255 to 0 and never reach 256. The
  // inner loop covers all 65536 pairs of class and subclass; the language loop below uses an int
  // for the same reason.
  for (int code = 0; code < 256; ++code) {
    const std::string name = usb_interface_class_name(static_cast<std::uint8_t>(code));
    EXPECT_EQ(localize_class_name(en, name), name);
    check("class " + name, localize_class_name(zh, name));
    for (int sub = 0; sub < 256; ++sub) {
      const std::string text = usb_interface_class_text(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(sub));
      check("class " + text, localize_descriptor_value(zh, "Class", text));
    }
  }
  for (int language = 0; language < 0x10000; ++language) {
    const std::string text = usb_language_text(static_cast<std::uint16_t>(language));
    if (text.size() == 6) continue;  // a code without a name
    EXPECT_EQ(localize_descriptor_value(en, "Language ID", text), text);
    check("language " + text, localize_descriptor_value(zh, "Language ID", text));
  }
  // What the decoders do not write stays as it is.
  EXPECT_EQ(localize_descriptor_title(zh, "Acme Widget"), "Acme Widget");
  EXPECT_EQ(localize_descriptor_field(zh, "bcdFoo"), "bcdFoo");
  EXPECT_EQ(localize_class_name(zh, "Vendor Thing"), "Vendor Thing");
}

}  // namespace
}  // namespace quillon
