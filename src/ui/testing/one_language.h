#pragma once
// What a window in Chinese may still show in Latin letters, for the tests
// that check a screen speaks one language. A text passes when every Latin
// word left in it is one of:
//  - a value the session or the fixture carries (passed in: device strings,
//    file names, titles, decoded summaries), removed before looking;
//  - a number, a hex value, an identifier or a path: a word with a digit, an
//    underscore or a slash in it ("0x81", "480M", "USBD_STATUS_STALL_PID",
//    "/dev/usbmon*"), a web address, a camel-case name ("bmRequestType", "kIOUSBPipeStalled"),
//    a file ending (".pcapng"), an errno name after its minus ("-EPIPE");
//  - a word of the short list below: USB's and the product's own names,
//    units, key names (any single capital letter too: "Ctrl + E"), and the
//    few words the interface keeps in Latin on purpose (the transfer types,
//    "Hex").
// A value cut short with "…" counts as the value.
// A dotted lower-case word ("status.capturing_live") is a catalogue key shown
// raw and never passes.
#include <algorithm>
#include <iterator>
#include <cctype>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::testing {

inline constexpr std::string_view kLatinWords[] = {
    // USB's own names and acronyms.
    "USB", "URB", "URBs", "IN", "OUT", "SETUP", "STALL", "ACK", "NAK", "HID", "CDC", "ACM", "ECM", "NCM", "MSC",
    "UVC", "ISO", "BOS", "DFU", "SCSI", "MIDI", "IrDA", "VID", "PID", "ID", "AT", "CRC", "BOT", "CBW", "CSW",
    "Control", "Bulk", "Interrupt", "Isochronous",
    // The trace table's class and status badges, the descriptor tags.
    "ENUM", "CTRL", "BULK", "INTR", "ERR", "OK", "PEND", "LOST", "DEV", "CFG", "IF", "EP", "DESC",
    // Formats, tools and platforms.
    "ASCII", "Hex", "CSV", "JSON", "PDF", "HTML", "ACL", "GUI", "C", "Quillon", "Linux", "Windows", "macOS",
    "Wireshark", "USBPcap", "usbmon", "pkexec", "sudo", "modprobe", "setfacl", "XHC", "Markdown", "PCAPNG",
    // Units.
    "B", "KB", "MB", "GB", "ms", "s", "Mbps", "Gbps", "mA", "tx", "M",
    // Key names.
    "Ctrl", "Cmd", "Shift", "Alt", "Up", "Down", "Tab", "Enter", "Esc", "Escape", "Home", "End", "Page",
    "Option",
};

inline constexpr std::string_view kLatinPhrases[] = {"Type-C"};

inline bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The Latin words of `text` that break the rule above.
inline std::vector<std::string> foreign_words(std::string text, std::span<const std::string> values = {}) {
  std::vector<std::string> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // Whole words only: the value "A" (a key name) leaves "ASCII" alone.
  const auto word_edge = [&text](std::size_t at) {
    return at == 0 || at >= text.size() || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) &&
                                             std::isalnum(static_cast<unsigned char>(text[at])));
  };
  const auto erase_all = [&](std::string_view part) {
    if (part.empty()) return;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      if (!word_edge(at) || !word_edge(at + part.size())) continue;
      text.replace(at, part.size(), " ");
    }
  };
  // A value cut short with "…" where it did not fit.
  constexpr std::string_view kEllipsis = "\u2026";
  if (text.ends_with(kEllipsis)) {
    const std::string_view shown = std::string_view(text).substr(0, text.size() - kEllipsis.size());
    for (const std::string& value : sorted) {
      if (!shown.empty() && value.size() > shown.size() && std::string_view(value).starts_with(shown)) return {};
    }
  }
  for (const std::string& value : sorted) erase_all(value);
  for (const std::string_view phrase : kLatinPhrases) erase_all(phrase);
  // Web addresses.
  for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://")) {
    std::size_t start = at;
    while (start > 0 && is_ascii_letter(text[start - 1])) --start;
    const std::size_t end = text.find(' ', at);
    text.replace(start, (end == std::string::npos ? text.size() : end) - start, " ");
  }

  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool token_char = c < 0x80 && (std::isalnum(c) || c == '_' || c == '.' || c == '/' || c == '*' || c == '$');
    if (!token_char) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size()) {
      const unsigned char d = static_cast<unsigned char>(text[end]);
      if (!(d < 0x80 && (std::isalnum(d) || d == '_' || d == '.' || d == '/' || d == '*' || d == '$'))) break;
      ++end;
    }
    std::string token = text.substr(i, end - i);
    const bool after_minus = i > 0 && text[i - 1] == '-';
    i = end;
    while (!token.empty() && token.back() == '.') token.pop_back();
    if (token.empty() || std::none_of(token.begin(), token.end(), is_ascii_letter)) continue;
    const bool has_dot = token.find('.') != std::string::npos;
    if (has_dot && token.front() != '.') {
      // Letters on both sides of a dot: a catalogue key shown as itself.
      const bool key_like = std::all_of(token.begin(), token.end(), [](char k) {
        return (k >= 'a' && k <= 'z') || k == '.' || k == '_';
      });
      if (key_like) {
        out.push_back(token);
        continue;
      }
    }
    if (token.front() == '.') continue;  // a file ending
    if (std::any_of(token.begin(), token.end(), [](char k) {
          return std::isdigit(static_cast<unsigned char>(k)) || k == '_' || k == '/' || k == '*' || k == '$' || k == '.';
        }))
      continue;
    bool camel = false;
    for (std::size_t k = 1; k < token.size(); ++k) camel = camel || (std::islower(token[k - 1]) && std::isupper(token[k]));
    if (camel) continue;
    if (after_minus && token.size() > 2 && token.front() == 'E' &&
        std::all_of(token.begin(), token.end(), [](char k) { return k >= 'A' && k <= 'Z'; }))
      continue;
    if (token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z') continue;  // a key or a letter of the alphabet
    if (std::find(std::begin(kLatinWords), std::end(kLatinWords), token) != std::end(kLatinWords)) continue;
    out.push_back(token);
  }
  return out;
}

}  // namespace quillon::testing
