// Checks the files of an acceptance run from the outside, for CI: reads
// report.json with the JSON reader (not the report's own code), checks the
// exact pretty layout and key order, compares it with what the program
// printed, and checks that further JSON files are well formed.
//
//   acceptance_report_check <report.json> <printed-stdout> [key=value ...] [--json file ...]
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform-core/process/tool_usage.h"
#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"

namespace {

using quillon::JsonNumber;
using quillon::JsonReader;

using Value = std::variant<std::string, std::uint64_t>;

// One entry the report must have: its name, and whether its value is a text (true) or an unsigned
// integer (false).
struct Key {
  const char* name;
  bool text;
};

// The order here is part of the check: main compares entry i with kKeys[i], and the array's length
// is the entry count it demands. A field added to kReportFields in acceptance_smoke.cpp must be
// added here at the same position.
constexpr Key kKeys[] = {
    {"schema", true},          {"product", true},       {"version", true},       {"transactions", false},
    {"diffDivergences", false}, {"lintFindings", false}, {"aiBriefTokens", false}, {"roundtripPackets", false},
};

// Binary mode keeps line feeds as they are, which the byte comparisons in main depend on. Only a
// file that cannot be opened gives false; an empty one gives an empty text.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "acceptance_report_check: %s\n", message.c_str());
  return 1;
}

// Pulls the report's entries in document order; every value must be a text
// or an unsigned integer.
bool read_entries(std::string_view text, std::vector<std::pair<std::string, Value>>& out, std::string& error) {
  JsonReader r(text);
  if (r.peek_ws() != '{' || !r.enter()) {
    error = "report is not a JSON object";
    return false;
  }
  r.advance();
  bool first = true;
  bool has = false;
  std::string_view key;
  // A failed reader call and the object's normal end both leave this loop for the code below it,
  // which tells them apart through failed().
  while (r.next_key(first, has) && has) {
    if (!r.read_key(key)) break;
    // The entries own their strings: key and s are only views, and the reader is gone once this
    // function returns.
    std::string name(key);
    if (!r.colon()) break;
    const int c = r.peek_ws();
    if (c == '"') {
      r.advance();
      std::string_view s;
      if (!r.parse_string(s)) break;
      out.emplace_back(std::move(name), std::string(s));
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      JsonNumber n;
      if (!r.parse_number(n)) break;
      // A leading '-' is let through to parse_number so that -3 is reported here as a wrong kind
      // of number, as 1.5 is, and not as a value of some other type.
      if (n.is_float || n.negative || n.too_big) {
        error = fmt::format("{} is not an unsigned 64-bit integer", name);
        return false;
      }
      out.emplace_back(std::move(name), n.magnitude);
    } else {
      error = fmt::format("{} is neither a text nor a number", name);
      return false;
    }
  }
  // Pairs with the enter() at the top. The breaks above set no error themselves; the reader's own
  // text is taken here for all of them.
  r.leave();
  if (!r.end_object(!r.failed()) || !r.finish()) {
    error = r.error_text();
    return false;
  }
  return true;
}

// Stores nothing and asks for no particular kind of value: one value is passed over, then finish()
// has to accept the end of the text.
bool well_formed_json(const std::string& text, std::string& error) {
  JsonReader r(text);
  if (!r.skip_value() || !r.finish()) {
    error = r.error_text();
    return false;
  }
  return true;
}

}  // namespace

constexpr quillon::ToolUsage kUsage{
    "<report.json> <printed-stdout> [key=value ...] [--json file ...]",
    "Checks an acceptance run's report.json from the outside: its exact layout and key order, that the program\n"
    "printed it, the expected key=value entries, and that each --json file is well-formed JSON.\n"};

int main(int argc, char** argv) {
  quillon::answer_help(argc, argv, kUsage);
  // The code below indexes argv[1] and argv[2], so it relies on usage_error not returning.
  if (argc < 3) quillon::usage_error(argv[0], kUsage, argc == 1 ? "missing <report.json>" : "missing <printed-stdout>");
  std::string report;
  std::string printed;
  if (!read_file(argv[1], report)) return fail(fmt::format("cannot read {}", argv[1]));
  if (!read_file(argv[2], printed)) return fail(fmt::format("cannot read {}", argv[2]));

  if (printed != report + "\n") return fail("standard output is not the report text plus one line feed");
  // The comparison above cannot see this: a file "{}\n" printed as "{}\n\n" would pass it. The
  // empty() test comes first because back() needs at least one character.
  if (!report.empty() && report.back() == '\n') return fail("report.json ends with a line feed");

  std::vector<std::pair<std::string, Value>> entries;
  std::string error;
  if (!read_entries(report, entries, error)) return fail(error);

  constexpr std::size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
  // Checked before the loop, which indexes entries up to kKeyCount. A repeated key fails here
  // through the count, or below because it stands where another name is expected.
  if (entries.size() != kKeyCount) return fail(fmt::format("report has {} entries, expected {}", entries.size(), kKeyCount));
  // The text is built again from the parsed values and compared byte for byte, so different
  // spacing, escapes or number spelling fails even where the JSON means the same.
  std::string layout = "{\n";
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    const auto& [name, value] = entries[i];
    if (name != kKeys[i].name) return fail(fmt::format("entry {} is {}, expected {}", i + 1, name, kKeys[i].name));
    if (kKeys[i].text != std::holds_alternative<std::string>(value))
      return fail(fmt::format("{} has the wrong type", name));
    layout += fmt::format("  \"{}\": ", name);
    if (const auto* s = std::get_if<std::string>(&value)) {
      quillon::append_json_string(layout, *s);
    } else {
      layout += std::to_string(std::get<std::uint64_t>(value));
    }
    layout += i + 1 < kKeyCount ? ",\n" : "\n";
  }
  layout += "}";
  if (layout != report) return fail("report is not laid out as two-space indented JSON:\n" + report);

  // Numbers are kept as decimal text, so expectations compare as strings: transactions=16 can
  // match, transactions=016 cannot.
  std::map<std::string, std::string> actual;
  for (const auto& [name, value] : entries) {
    actual[name] = std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                              : std::to_string(std::get<std::uint64_t>(value));
  }
  int i = 3;
  for (; i < argc && std::string_view(argv[i]) != "--json"; ++i) {
    const std::string_view arg = argv[i];
    // Splits at the first '=', so a=b=c expects the value b=c for the key a.
    const auto eq = arg.find('=');
    if (eq == std::string_view::npos) return fail(fmt::format("bad expectation {}", arg));
    const std::string key(arg.substr(0, eq));
    const std::string want(arg.substr(eq + 1));
    if (!actual.count(key)) return fail(fmt::format("no entry {}", key));
    if (actual[key] != want) return fail(fmt::format("{} is {}, expected {}", key, actual[key], want));
  }
  // The first ++i steps over "--json". Without that argument i already equals argc, and the step
  // past it leaves nothing to loop over.
  for (++i; i < argc; ++i) {
    std::string text;
    if (!read_file(argv[i], text)) return fail(fmt::format("cannot read {}", argv[i]));
    if (!well_formed_json(text, error)) return fail(fmt::format("{} is not well-formed JSON: {}", argv[i], error));
  }
  std::printf("report ok\n");
  return 0;
}
