/*
 * Checks the command line without opening a window: the dispatch cases chosen here all return
 * before run_main_with reaches the window mode. Output is collected in memory through CliOutput,
 * and failures are read from the returned Status. The remaining tests call the path extraction,
 * error quoting, window options and icon decoding directly.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include "app/native_window.h"

namespace quillon {
namespace {

// Text accumulates over calls, so a test that runs two commands has to clear it in between.
struct CapturedOutput : CliOutput {
  std::string text;
  void write_stdout(const std::string& t) override { text += t; }
};

// Puts a program name in front, so the first listed item lands in args[1], where the dispatch
// looks.
std::vector<std::string> argv_of(std::initializer_list<std::string> rest) {
  std::vector<std::string> v{"quillon"};
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

TEST(CommandLine, VersionAndHelpPrintExactly) {
  CapturedOutput out;
  ASSERT_TRUE(run_main_with(argv_of({"--version"}), out).ok());
  // Spelled out literally, so a change to kProductIdentifier or kProductVersion must be matched
  // here.
  EXPECT_EQ(out.text, "quillon 0.1.12\n");
  out.text.clear();
  ASSERT_TRUE(run_main_with(argv_of({"--help"}), out).ok());
  EXPECT_EQ(out.text,
            "Quillon\n\nUsage: quillon [<capture.qtrace|.pcap|.pcapng> | --acceptance-smoke --output-dir <dir> | "
            "--write-native-acceptance-fixture <path> | --version | --help]\n");
}

TEST(CommandLine, AcceptanceSmokeUsageErrors) {
  const std::string usage = "Usage: quillon --acceptance-smoke --output-dir <existing-directory>";
  // Four of the lists fail on the count, with 2, 3, 3 and 5 entries. The one with --output has the
  // right 4 and fails on the name in args[2].
  for (const auto& args : {argv_of({"--acceptance-smoke"}), argv_of({"--acceptance-smoke", "--output-dir"}),
                           argv_of({"--acceptance-smoke", "--output-dir=x"}),
                           argv_of({"--acceptance-smoke", "--output", "x"}),
                           argv_of({"--acceptance-smoke", "--output-dir", "x", "y"})}) {
    CapturedOutput out;
    Status s = run_main_with(args, out);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), usage);
    EXPECT_TRUE(out.text.empty());
  }
}

TEST(CommandLine, FixtureWithoutPathIsUsageError) {
  CapturedOutput out;
  Status s = run_main_with(argv_of({"--write-native-acceptance-fixture"}), out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Usage: quillon --write-native-acceptance-fixture <path.qtrace>");
}

TEST(CommandLine, CapturePathExtraction) {
  EXPECT_EQ(extract_capture_path(argv_of({})), std::nullopt);
  EXPECT_EQ(extract_capture_path(argv_of({"--version", "--help"})), std::nullopt);
  EXPECT_EQ(extract_capture_path(argv_of({"-x"})), std::nullopt);
  EXPECT_EQ(extract_capture_path(argv_of({"a.pcap", "--help"})), std::optional<std::string>("a.pcap"));
  // An empty argument is still a path: the result holds an empty string, which differs from
  // nullopt.
  EXPECT_EQ(extract_capture_path(argv_of({""})), std::optional<std::string>(""));
  // Not valid UTF-8: passed on unchanged.
  EXPECT_EQ(extract_capture_path(argv_of({"\xff\xfe.pcap"})), std::optional<std::string>("\xff\xfe.pcap"));
}

TEST(CommandLine, ErrorQuoting) {
  // The NUL case passes an explicit length of 5, because a plain literal would end at the zero
  // byte. Printable non-ASCII text must come through unescaped.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"line\nfeed", "\"line\\nfeed\""},
      {"esc\x1b", "\"esc\\u{1b}\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"tab\tcr\r", "\"tab\\tcr\\r\""},
      {"it's ünïcode 中", "\"it's ünïcode 中\""},
      {"del\x7f", "\"del\\u{7f}\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_error_text(c.in), c.out) << c.in;
  EXPECT_EQ(format_error_report("x"), "Error: \"x\"\n");
}

TEST(CommandLine, NativeOptions) {
  NativeOptions o = build_native_options("quillon", "Quillon");
  EXPECT_EQ(o.app_id, "com.morvaneworks.quillon");
  EXPECT_EQ(o.title, "Quillon");
  EXPECT_FLOAT_EQ(o.inner_width, 1380);
  EXPECT_FLOAT_EQ(o.inner_height, 860);
  EXPECT_FLOAT_EQ(o.min_inner_width, 960);
  EXPECT_FLOAT_EQ(o.min_inner_height, 640);
  EXPECT_FALSE(o.decorated);
  ASSERT_TRUE(o.icon.has_value());
  EXPECT_EQ(o.icon->width, 256);
  EXPECT_EQ(o.icon->height, 256);
  // Four bytes per pixel with no row padding, 262144 in all.
  EXPECT_EQ(o.icon->rgba.size(), 256u * 256u * 4u);
}

TEST(CommandLine, BrokenIconDecodesToNothing) {
  // Seven bytes that match the PNG signature only in the first four, so decoding must give an
  // empty result.
  const uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
  EXPECT_FALSE(decode_png_icon(junk, sizeof junk).has_value());
}

}  // namespace
}  // namespace quillon
