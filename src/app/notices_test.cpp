/*
 * Builds session models in memory, turns them into status lines, notices, labels and formatted
 * numbers, and compares those with exact strings, so a changed space, dot or plural fails a test.
 * Three helpers supply the starting data: plain rows, rows with a missing completion, and a
 * capture stopped by its trigger. Each test owns its model, so tests may run in any order. Within
 * a test the model is often changed step by step, and later expectations rely on what earlier
 * steps left set. The last status line test passes a long list of notices and busy texts through
 * the Chinese line and looks for words left untranslated.
 */
#include "app/notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/session/session_model.h"
#include "ui/testing/one_language.h"

namespace quillon {
namespace {

// These are the numbers resolve_language_index returns. Indexes 1 and 2 select the Chinese
// templates; German stands in the tests for a language without templates of its own, which gets
// the English line.
constexpr std::uint8_t kEnglish = 0;
constexpr std::uint8_t kSimplifiedChinese = 1;
constexpr std::uint8_t kTraditionalChinese = 2;
constexpr std::uint8_t kGerman = 5;

// A model with `count` rows, every `error_every`-th of them an error (none when 0).
SessionModel model_with_rows(std::size_t count, std::size_t error_every = 0) {
  // Starting from the program's own initial state leaves every field a test doesn't set at its
  // normal default, so no filter, notice or busy text gets in the way.
  SessionModel model = initial_session_state();
  for (std::size_t i = 0; i < count; ++i) {
    TransactionRow row;
    // Rows are numbered from 1 while the vector counts from 0: model.rows[1] is row 2 with txId
    // "tx-2".
    row.seq = i + 1;
    row.txId = "tx-" + std::to_string(i + 1);
    // The test for 0 has to come first, because the remainder by zero is undefined. With
    // error_every 3 and ten rows, i = 2, 5 and 8 give the errors, which are rows 3, 6 and 9.
    row.isError = error_every != 0 && (i + 1) % error_every == 0;
    model.rows.push_back(row);
  }
  // Runs once all rows are in. A test that changes a filter afterwards and expects a new visible
  // count calls it again, as CountsBytesAndRate does after setting errors_only.
  refresh_trace_view(model);
  return model;
}

// `count` rows whose completion went missing after a drop, too many to name.
ChunkedList<TransactionRow> rows_maybe_lost(std::size_t count) {
  ChunkedList<TransactionRow> rows;
  for (std::size_t i = 0; i < count; ++i) {
    TransactionRow row;
    row.seq = i + 1;
    // This flag is what the kernel drop text counts. Callers pass one row more than the number of
    // dropped events (3 for 2, 2 for 1, 143 for 142), which brings out the "Up to ..." sentence
    // instead of names.
    row.completionMaybeLost = true;
    rows.push_back(row);
  }
  return rows;
}

// Three rows; the second, on 0x81 IN, stalled and stopped a capture whose
// trigger matched `evidence`.
SessionModel model_stopped_by_trigger(std::string evidence) {
  SessionModel model = model_with_rows(3);
  // The packet id ties the row to the diagnostic below, whose related entry names the same
  // "packet-4". Change one without the other and describe_trigger_stop finds no row and returns
  // nothing, as the "packet-99" case shows.
  model.rows[1].primaryPacketId = "packet-4";
  model.rows[1].completePacketId = "packet-4";
  model.rows[1].endpointLabel = "0x81 IN";
  // A failed completion that the text names as STALL. While it is set, the status name is used and
  // the evidence is passed over; a test sets it to 0 to get the criteria instead.
  model.rows[1].status = -32;
  Diagnostic matched;
  matched.ruleId = "capture.trigger.matched";
  // The evidence begins with "trigger matched ", which the finished text leaves out: "trigger
  // matched text 'AT'" becomes "text 'AT' on 0x81 IN, row 2".
  matched.evidence = std::move(evidence);
  matched.related = {EvidenceRef{"packet", "packet-4"}};
  // The diagnostic goes in last, so tests can reach it with diagnostics.back() to change its
  // evidence or its packet.
  model.snapshot.diagnostics.push_back(matched);
  return model;
}

TEST(NoticeTest, ConstructorsSetSeverityTitleAndBody) {
  // The plain constructors and their _with_text forms must give equal notices for equal text; they
  // differ in how the body is passed, which is why the latter get a std::string here.
  const std::vector<std::pair<Notice, NoticeSeverity>> cases = {
      {make_info_notice("t", "b"), NoticeSeverity::Info},
      {make_success_notice("t", "b"), NoticeSeverity::Success},
      {make_success_notice_with_text("t", std::string("b")), NoticeSeverity::Success},
      {make_warning_notice("t", "b"), NoticeSeverity::Warning},
      {make_warning_notice_with_text("t", std::string("b")), NoticeSeverity::Warning},
      {make_error_notice("t", "b"), NoticeSeverity::Error},
      {make_error_notice_with_text("t", std::string("b")), NoticeSeverity::Error},
  };
  for (const auto& [notice, severity] : cases) {
    // Compares title, body and severity in one go. The parentheses around Notice{...} are needed,
    // because the preprocessor would otherwise split the macro's arguments at the commas inside
    // the braces.
    EXPECT_EQ(notice, (Notice{"t", "b", severity}));
  }
  // Pins the numeric values at both ends of the enum, so a severity inserted between them or put
  // in front fails here.
  EXPECT_EQ(static_cast<int>(NoticeSeverity::Info), 0);
  EXPECT_EQ(static_cast<int>(NoticeSeverity::Error), 3);
}

TEST(LanguageIndexTest, ExactCaseSensitiveTags) {
  // Several tags share an index: zh, zh-CN and zh-Hans give 1, zh-TW and zh-Hant give 2. There is
  // no trimming, case folding or fallback from a region to its language, so " zh-CN", "EN" and
  // "de-DE" all give 0.
  const std::vector<std::pair<std::string, int>> cases = {
      {"en", 0},      {"zh", 1}, {"zh-CN", 1}, {"zh-Hans", 1}, {"zh-TW", 2}, {"zh-Hant", 2}, {"ja", 3},
      {"ko", 4},      {"de", 5}, {"fr", 6},    {"es", 7},      {"pt", 8},    {"ru", 9},
      // Anything not spelled exactly as above is English.
      {"zh_CN", 0},   {"EN", 0}, {"zh-cn", 0}, {" zh-CN", 0},  {"de-DE", 0}, {"", 0},        {"xx", 0},
  };
  for (const auto& [tag, index] : cases) EXPECT_EQ(resolve_language_index(tag), index) << tag;
}

TEST(StatusLineTest, ReadyLineInEnglishAndChinese) {
  SessionModel model = model_with_rows(0);
  // Three default devices are enough, since the expected line shows their count and nothing about
  // them.
  model.environment_devices.resize(3);
  EXPECT_EQ(status_line_text(model, kEnglish), "Ready · 3 USB devices detected · Click Capture or drop a file");
  EXPECT_EQ(status_line_text(model, kGerman), "Ready · 3 USB devices detected · Click Capture or drop a file");
  EXPECT_EQ(status_line_text(model, kSimplifiedChinese), "就绪 · 检测到 3 台 USB 设备 · 点击“抓包”或拖入文件");
  // Traditional Chinese has no templates of its own and uses the simplified ones.
  EXPECT_EQ(status_line_text(model, kTraditionalChinese), "就绪 · 检测到 3 台 USB 设备 · 点击“抓包”或拖入文件");

  // A notice's known title follows the language; an unknown one is shown as stored.
  model.notice = make_success_notice("Copied", "usbmon commands");
  // The body is translated along with the title here, and the product word "usbmon" stays. The
  // notice also replaces the ready line, which the model would otherwise still show.
  EXPECT_EQ(status_line_text(model, kSimplifiedChinese), "已复制 — usbmon 命令");
  EXPECT_EQ(status_line_text(model, kEnglish), "Copied — usbmon commands");
  model.notice = make_warning_notice("Some new notice", "body");
  EXPECT_EQ(status_line_text(model, kSimplifiedChinese), "Some new notice — body");
}

TEST(StatusLineTest, CaptureStatusAndSessionSource) {
  struct Case {
    CaptureStatus status;
    SessionSource source;
    // Optional, because a failure may come without a message. A missing error and an empty one
    // must both end in the fallback "Capture error", and the table has a case for each.
    std::optional<std::string> error;
    std::string english;
    std::string chinese;
  };
  // Starting, Running, Paused and Failed decide the line by themselves. For Finished, Stopped and
  // Idle the source decides: an example, a live capture, an opened file, or nothing open yet. All
  // cases share the same counts, so a difference in the text comes from the status, source or
  // error.
  const std::vector<Case> cases = {
      {CaptureStatus::Starting, SessionSource::live(), {}, "Starting live USB capture…", "正在启动实时 USB 抓包…"},
      {CaptureStatus::Running, SessionSource::live(), {}, "Capturing live · usbmon2 · 5 transactions",
       "实时抓包中 · usbmon2 · 5 事务"},
      {CaptureStatus::Paused, SessionSource::live(), {}, "Capture paused", "抓包已暂停"},
      {CaptureStatus::Failed, SessionSource::live(), "permission denied", "Capture failed: permission denied",
       "抓包失败: permission denied"},
      {CaptureStatus::Failed, SessionSource::live(), {}, "Capture failed: Capture error", "抓包失败: 抓包出错"},
      {CaptureStatus::Failed, SessionSource::live(), "", "Capture failed: Capture error", "抓包失败: 抓包出错"},
      {CaptureStatus::Finished, SessionSource::from_lab(2), {}, "Example: CDC {serial} · 5 tx · 2 errors",
       "示例抓包: CDC {serial} · 5 事务 · 2 错误"},
      {CaptureStatus::Stopped, SessionSource::live(), {}, "Stopped · 5 tx · 9 raw URBs", "已停止 · 5 事务 · 9 原始包"},
      {CaptureStatus::Finished, SessionSource::from_file("/tmp/x/a.pcapng"), {}, "Opened: CDC {serial} · 5 tx",
       "已打开: CDC {serial} · 5 事务"},
      {CaptureStatus::Idle, SessionSource::from_file("/tmp/x/a.qtrace"), {}, "Opened: CDC {serial} · 5 tx",
       "已打开: CDC {serial} · 5 事务"},
      {CaptureStatus::Idle, SessionSource::ready(), {},
       "Ready · 0 USB devices detected · Click Capture or drop a file",
       "就绪 · 检测到 0 台 USB 设备 · 点击“抓包”或拖入文件"},
  };
  for (const Case& c : cases) {
    // A new model for each case keeps an error or a source from leaking into the next one.
    SessionModel model = model_with_rows(5);
    model.records.resize(9);
    model.title = "CDC {serial}";  // braces in a title are shown, not filled
    model.selected_adapter = "usbmon2";
    // Set by hand while the five rows carry no error, so the "2 errors" in the example line must
    // come from the statistics and not from counting rows.
    model.snapshot.statistics.errorCount = 2;
    model.snapshot.state.status = c.status;
    model.snapshot.state.error = c.error;
    model.source = c.source;
    EXPECT_EQ(status_line_text(model, kEnglish), c.english);
    EXPECT_EQ(status_line_text(model, kSimplifiedChinese), c.chinese);
  }
}

TEST(StatusLineTest, DroppedLiveBatchesAreShown) {
  SessionModel model = model_with_rows(5);
  model.records.resize(9);
  model.selected_adapter = "usbmon2";
  model.source = SessionSource::live();
  model.dropped_batch_total = 3;
  const std::vector<std::pair<CaptureStatus, std::string>> cases = {
      {CaptureStatus::Running, "Capturing live · usbmon2 · 5 transactions · 3 batches dropped"},
      {CaptureStatus::Paused, "Capture paused · 3 batches dropped"},
      {CaptureStatus::Stopped, "Stopped · 5 tx · 9 raw URBs · 3 batches dropped"},
  };
  // Only the status changes between rounds; the counts and the three dropped batches stay. The
  // Chinese check after the loop depends on the last round having left the status at Stopped.
  for (const auto& [status, text] : cases) {
    model.snapshot.state.status = status;
    EXPECT_EQ(status_line_text(model, kEnglish), text);
  }
  EXPECT_EQ(status_line_text(model, kSimplifiedChinese), "已停止 · 5 事务 · 9 原始包 · 已丢弃 3 批");

  // Events the kernel dropped come first, beside the batches.
  model.snapshot.statistics.droppedEvents = 142;
  model.snapshot.state.status = CaptureStatus::Running;
  EXPECT_EQ(status_line_text(model, kEnglish),
            "Capturing live · usbmon2 · 5 transactions · kernel drops: 142 · 3 batches dropped");
  model.dropped_batch_total = 0;
  model.snapshot.state.status = CaptureStatus::Stopped;
  EXPECT_EQ(status_line_text(model, kEnglish), "Stopped · 5 tx · 9 raw URBs · kernel drops: 142");
  EXPECT_EQ(status_line_text(model, kSimplifiedChinese), "已停止 · 5 事务 · 9 原始包 · 内核丢弃: 142");
  // Without rows there is nothing to say about lost completions, so the sentence ends after
  // "overflowed". A count of 1 takes the singular "event".
  EXPECT_EQ(describe_kernel_drops(142, {}), "The kernel dropped 142 USB events: its capture buffer overflowed");
  EXPECT_EQ(describe_kernel_drops(1, {}), "The kernel dropped 1 USB event: its capture buffer overflowed");
  // More rows went without the completion they were due than events were
  // dropped: none is named, and the notice says how many.
  EXPECT_EQ(describe_kernel_drops(2, rows_maybe_lost(3)),
            "The kernel dropped 2 USB events: its capture buffer overflowed. Up to 2 of the 3 transfers whose "
            "completion went missing lost it to the drops; the capture does not tell which");
}

TEST(StatusLineTest, BusyTextThenNoticeThenInvalidHex) {
  SessionModel model = model_with_rows(0);
  // The test piles up sources from the lowest precedence to the highest and never clears the lower
  // ones. With Running set, the hex message has to win over a capture status, then the notice over
  // the hex message, then the busy text over both.
  model.snapshot.state.status = CaptureStatus::Running;
  model.selected_adapter = "usbmon0";
  // The outer spaces are missing from the expected message while the inner one stays, so the
  // filter is trimmed before it is quoted. It is rejected because G is not a hex digit.
  model.filter.hex = "  01 0G  ";
  EXPECT_EQ(status_line_text(model, kEnglish),
            "Invalid hex \"01 0G\" — use 2-digit hex bytes 0-9, A-F (e.g. 01 06 00 01)");
  EXPECT_EQ(status_line_text(model, kSimplifiedChinese),
            "十六进制无效“01 0G” — 需为完整两位字节 0-9、A-F（如 01 06 00 01）");

  model.notice = make_warning_notice("Could not save settings", "Could not save settings: denied");
  EXPECT_EQ(status_line_text(model, kEnglish), "Could not save settings — Could not save settings: denied");
  // The title follows the language; the body, the system's own message, is shown as it came.
  EXPECT_EQ(status_line_text(model, kSimplifiedChinese), "无法保存设置 — Could not save settings: denied");

  model.busy_text = "Loading USB capture…";
  EXPECT_EQ(status_line_text(model, kEnglish), "Loading USB capture…");
  EXPECT_EQ(status_line_text(model, kSimplifiedChinese), "正在加载 USB 抓包…");
  // Dismissing the notice while busy changes nothing visible.
  model.notice.reset();
  EXPECT_EQ(status_line_text(model, kEnglish), "Loading USB capture…");
}

TEST(StatusLineTest, OnlyARejectedNonBlankHexFilterShows) {
  // Blank text counts as no filter, including tabs and newlines. A 0x prefix and the separators
  // comma and colon are accepted, with digits in either case.
  const std::vector<std::string> accepted = {"", "   ", "\t\n", "01 06 00 01", "0xdead,BE:ef"};
  for (const std::string& hex : accepted) {
    SessionModel model = model_with_rows(0);
    model.filter.hex = hex;
    // rfind with position 0 can match only at the very start, so this asks whether the line begins
    // with "Ready · " without fixing the rest.
    EXPECT_EQ(status_line_text(model, kEnglish).rfind("Ready · ", 0), 0u) << '"' << hex << '"';
  }
  SessionModel model = model_with_rows(0);
  // All three are hex digits, but they make one whole byte and a half, and the filter takes only
  // complete bytes.
  model.filter.hex = "abc";
  EXPECT_EQ(status_line_text(model, kEnglish),
            "Invalid hex \"abc\" — use 2-digit hex bytes 0-9, A-F (e.g. 01 06 00 01)");
}

TEST(TriggerStopTest, NamesTheStatusOrTheCriteriaAndTheRow) {
  EXPECT_FALSE(describe_trigger_stop(model_with_rows(3)));  // no trigger matched
  SessionModel model = model_stopped_by_trigger("trigger matched status error");
  std::optional<TriggerStop> stop = describe_trigger_stop(model);
  // An assertion that ends the test, because the lines after it dereference the optional, which is
  // undefined when it is empty.
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->seq, 2u);
  EXPECT_EQ(stop->text, "STALL on 0x81 IN, row 2");

  // A match on other criteria names them.
  model.rows[1].status = 0;
  model.snapshot.diagnostics.back().evidence = "trigger matched text 'AT'";
  EXPECT_EQ(describe_trigger_stop(model)->text, "text 'AT' on 0x81 IN, row 2");
  // A packet no row holds: nothing to point at.
  model.snapshot.diagnostics.back().related = {EvidenceRef{"packet", "packet-99"}};
  EXPECT_FALSE(describe_trigger_stop(model));
}

TEST(ActiveFiltersTest, ListsWhatHidesRows) {
  SessionModel model = initial_session_state();
  EXPECT_EQ(describe_active_filters(model), "");
  model.filter.text = "";  // an empty text hides nothing
  EXPECT_EQ(describe_active_filters(model), "");
  // Sets the filters in a different order from the one expected below: text is assigned second but
  // listed after the type. The order of the list belongs to describe_active_filters.
  model.preset = QuickFilterPreset::Cdc;
  model.filter.text = "AT";
  model.filter.endpoint = "0x81";
  model.filter.direction = UsbDirection::In;
  model.filter.transferType = UsbTransferType::Bulk;
  model.filter.hex = "01 02";
  EXPECT_EQ(describe_active_filters(model),
            "CDC Serial / AT, endpoint 0x81, direction in, type bulk, text 'AT', hex '01 02'");
}

TEST(SummaryLabelTest, ByteCounts) {
  // Units step by 1024, and bytes are shown whole. The unit is chosen before rounding, so 1048575,
  // one byte short of a megabyte, reads "1024.0 KB". MB is the largest unit: 5ull << 30 is 5 *
  // 1024 MB, and the ull keeps the shift from overflowing an int.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1572864, "1.5 MB"},
      {5ull << 30, "5120.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_count(bytes), text) << bytes;
}

TEST(SummaryLabelTest, RatesNeverUseExponents) {
  // Units step by 1000 and, unlike byte counts, are chosen after rounding. 999.96 would round to
  // 1000.0, so it becomes "1.0 kb/s"; 999949 is 999.949 kb/s and stays at "999.9", while 999996
  // moves on to "1.00 Mb/s". Zero and negative zero lose their decimals and sign, but 12.0 keeps
  // its ".0". The value 1e22 shows that even 17 digits are written out.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0 b/s"},
      {-0.0, "0 b/s"},
      {512.5, "512.5 b/s"},
      {999.5, "999.5 b/s"},
      {325.7016055345255, "325.7 b/s"},
      {12.0, "12.0 b/s"},
      {0.1, "0.1 b/s"},
      {0.00001, "0.0 b/s"},
      {999.96, "1.0 kb/s"},
      {1000.0, "1.0 kb/s"},
      {999949.0, "999.9 kb/s"},
      {999996.0, "1.00 Mb/s"},
      {1000000.0, "1.00 Mb/s"},
      {2.5e6, "2.50 Mb/s"},
      {4.8e8, "480.00 Mb/s"},
      {1e22, "10000000000000000.00 Mb/s"},
  };
  for (const auto& [rate, text] : cases) EXPECT_EQ(format_bit_rate(rate), text) << rate;
}

TEST(SummaryLabelTest, CountsBytesAndRate) {
  SessionModel model = model_with_rows(10, 3);  // rows 3, 6 and 9 are errors
  // 1572864 is 1.5 * 1048576, hence "1.5 MB". Bytes and rate come from the statistics, so they
  // stay the same when the filter below hides rows.
  model.snapshot.statistics.totalBytes = 1572864;
  model.snapshot.statistics.throughputBps = 2.5e6;
  EXPECT_EQ(summarize_session_labels(model), "10 tx · 1.5 MB · 2.50 Mb/s");

  model.errors_only = true;
  // The flag alone does not recount the visible rows; this call does. Three of the ten rows are
  // errors, which gives "3/10".
  refresh_trace_view(model);
  EXPECT_EQ(summarize_session_labels(model), "3/10 tx · 1.5 MB · 2.50 Mb/s");

  const SessionModel empty = model_with_rows(0);
  EXPECT_EQ(summarize_session_labels(empty), "0 tx · 0 B · 0 b/s");
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Refresh in the capture access dialog always says what it found.
TEST(SetupRefreshNotice, SaysWhatTheCheckFound) {
  SessionModel model = initial_session_state();
  // Two nodes exist but none is readable, so the warning gives their number and not their names.
  model.readiness.unreadableNodes = {"/dev/usbmon0", "/dev/usbmon1"};
  EXPECT_EQ(setup_refresh_notice(model), (Notice{"USB capture access", "No usbmon node can be read yet (2 found).",
                                                 NoticeSeverity::Warning}));
  // The unreadable nodes stay in the model, yet the expected notice is a success that lists just
  // the readable ones, joined with commas.
  model.readiness.anyReadable = true;
  model.readiness.readableNodes = {"/dev/usbmon0", "/dev/usbmon3"};
  EXPECT_EQ(setup_refresh_notice(model),
            (Notice{"USB capture ready", "Readable: /dev/usbmon0, /dev/usbmon3", NoticeSeverity::Success}));
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Every notice and busy text the program composes reads in one language in
// the Chinese status line, with the values it carries (file names, nodes,
// endpoints, system errors) as they are; English shows them as composed.
TEST(StatusLineTest, EveryNoticeAndBusyTextReadsInChinese) {
  // The evidence names several kinds of criteria at once, so that each of their words has to be
  // translated.
  SessionModel model =
      model_stopped_by_trigger("trigger matched endpoint 0x81, direction in, type bulk, status error, text 'AT'");
  // Must be read while the row still has its failed status. The next line clears that status, and
  // the same model then yields the text built from the criteria.
  const std::string stall_stop = describe_trigger_stop(model)->text;
  model.rows[1].status = 0;
  const std::string criteria_stop = describe_trigger_stop(model)->text;
  // Sets the preset, the errors switch and the individual filters together, so one notice covers
  // all these parts of the list.
  SessionModel filtered = initial_session_state();
  filtered.preset = QuickFilterPreset::Cdc;
  filtered.errors_only = true;
  filtered.filter.deviceKey = "linux:1:7";
  filtered.filter.endpoint = "0x81";
  filtered.filter.direction = UsbDirection::Out;
  filtered.filter.transferType = UsbTransferType::Isochronous;
  filtered.filter.text = "AT+VER";
  filtered.filter.hex = "01 02";
  // One model passes through three states: no node found, readable but with no node listed, and
  // two nodes listed. Each notice is taken before the next change, so the order of these lines
  // matters.
  SessionModel setup = initial_session_state();
  const Notice none_readable = setup_refresh_notice(setup);
  setup.readiness.anyReadable = true;
  const Notice one_readable = setup_refresh_notice(setup);
  setup.readiness.readableNodes = {"/dev/usbmon0", "/dev/usbmon1"};
  const Notice readable = setup_refresh_notice(setup);

  // Words that may stay as they are in the Chinese line because they are data. A new notice below
  // that carries another file name or system message needs its value added here if the checker
  // reports it.
  const std::vector<std::string> values{"session.qtrace", "stall.pcapng", "/dev/usbmon0", "/dev/usbmon1", "linux:1:7",
                                        "AT+VER", "Python", "pyusb", "denied", "broken pipe", "Bench Gadget"};
  // The first entries are composed by the functions under test. The literal ones are copies of
  // texts composed elsewhere, and nothing links the two, so a change to such a text has to be made
  // here as well.
  const std::vector<Notice> notices{
      none_readable,
      one_readable,
      readable,
      make_warning_notice_with_text(kStoppedByTriggerTitle, stall_stop),
      make_warning_notice_with_text(kStoppedByTriggerTitle, criteria_stop),
      make_warning_notice_with_text(kKernelDroppedTitle, describe_kernel_drops(1, {})),
      make_warning_notice_with_text(kKernelDroppedTitle, describe_kernel_drops(142, {})),
      make_warning_notice_with_text(kKernelDroppedTitle, describe_kernel_drops(1, rows_maybe_lost(2))),
      make_warning_notice_with_text(kKernelDroppedTitle, describe_kernel_drops(142, rows_maybe_lost(143))),
      make_info_notice(kFiltersStillSetTitle, describe_active_filters(filtered)),
      // As the reducer, the worker and the event handling compose them.
      make_warning_notice("Background queue busy", "Wait for the active file or adapter task to finish."),
      make_error_notice("Worker restarted", "The background worker stopped unexpectedly and is restarting."),
      make_error_notice("Background worker error", "An unexpected error occurred while processing the request."),
      make_success_notice_with_text("USB capture ready", "USB capture enabled (/dev/usbmon ready). Persisted across reboots."),
      make_warning_notice_with_text("USB capture setup", "Authorization was cancelled."),
      make_warning_notice_with_text("USB capture setup", "Failed to launch pkexec: denied"),
      make_warning_notice_with_text("USB capture setup", "pkexec exited with status 3"),
      make_warning_notice_with_text("USBPcap setup", "Windows USBPcap repair is only supported on Windows."),
      make_warning_notice_with_text("Capture cut short", "Bench Gadget (12 transactions): broken pipe"),
      make_success_notice_with_text("Capture loaded", "Bench Gadget (12 transactions)"),
      make_error_notice_with_text("Live capture failed", "Could not start live USB capture."),
      make_error_notice_with_text("Live capture failed",
                                  "Permission denied reading /dev/usbmon0. Authorize USB capture to grant read access."),
      make_success_notice_with_text("Session saved", "session.qtrace"),
      make_success_notice_with_text("Saved", "Exported stall.pcapng"),
      make_error_notice_with_text("Could not open capture", "broken pipe"),
      make_error_notice_with_text("Save session failed", "broken pipe"),
      make_error_notice_with_text("Export failed", "broken pipe"),
      make_error_notice_with_text("Capture failed to start", "broken pipe"),
      make_warning_notice_with_text("File dialog unavailable",
                                    "The desktop's file chooser failed (broken pipe) \u2014 type a path instead."),
      make_info_notice("Capture trigger updated", "Stop trigger armed."),
      make_info_notice("Capture trigger updated", "Stop trigger disabled."),
      make_info_notice("Cleared", "Trace buffer cleared."),
      make_info_notice("Nothing to save", "The trace is empty."),
      make_info_notice("Filtered endpoint", "Showing 0x81 IN"),
      make_info_notice("No errors shown", "The filter hides every USB error transfer."),
      make_info_notice("Clean capture", "No USB error transfers found."),
      make_success_notice_with_text("Bookmark updated", "frame 18"),
      make_success_notice_with_text("Bookmark removed", "frame 18"),
      make_success_notice("Trace summary copied", "Formatted Markdown trace summary copied to clipboard."),
      make_success_notice_with_text("Snippet copied", "Python (pyusb) reproducer copied to clipboard."),
      make_success_notice_with_text("Copied", "Hex bytes copied to clipboard."),
      make_success_notice_with_text("Copied", "C byte array copied to clipboard."),
      make_success_notice_with_text("Copied", "usbmon commands copied to clipboard."),
      make_warning_notice_with_text("Could not save settings", "denied"),
      make_warning_notice_with_text("Settings could not be loaded",
                                    "denied. Using defaults in memory; existing file was preserved. It is kept as "
                                    "\"session.qtrace\" when the settings are next saved."),
  };
  for (const Notice& notice : notices) {
    // A fresh model for each notice, so that no busy text or earlier notice can take its place in
    // the line.
    SessionModel shown = initial_session_state();
    shown.notice = notice;
    EXPECT_EQ(status_line_text(shown, kEnglish), notice.title + " \u2014 " + notice.body);
    const std::string chinese = status_line_text(shown, kSimplifiedChinese);
    const std::vector<std::string> left = testing::foreign_words(chinese, values);
    // left.front() is safe to write here: the message after the macro is evaluated only when the
    // check fails, and then the list has at least one word.
    EXPECT_TRUE(left.empty()) << chinese << ": " << left.front();
  }
  for (const std::string busy :
       {"Loading USB capture\u2026", "Enabling Linux usbmon capture\u2026", "Repairing USBPcap setup\u2026",
        "Saving .qtrace session\u2026", "Exporting .pcapng\u2026",
        "Finishing the file being written; Quillon closes when it is done\u2026"}) {
    SessionModel shown = initial_session_state();
    shown.busy_text = busy;
    EXPECT_EQ(status_line_text(shown, kEnglish), busy);
    const std::string chinese = status_line_text(shown, kSimplifiedChinese);
    // No list of values is passed, since these busy texts carry no file name or system message.
    EXPECT_TRUE(testing::foreign_words(chinese).empty()) << chinese;
  }
  // Worked cases: a value inside a value, and a list of filters.
  SessionModel shown = initial_session_state();
  shown.notice = make_success_notice_with_text("Bookmark updated", "frame 18");
  EXPECT_EQ(status_line_text(shown, kSimplifiedChinese), "书签已更新 \u2014 帧 18");
  // Chinese puts the endpoint before the failure and the row last, so the sentence is taken apart
  // and rebuilt in another order, with "0x81 IN", "STALL" and 2 carried over.
  shown.notice = make_warning_notice_with_text(kStoppedByTriggerTitle, "STALL on 0x81 IN, row 2");
  EXPECT_EQ(status_line_text(shown, kSimplifiedChinese), "已由触发器停止 \u2014 0x81 IN 上出现 STALL，第 2 行");
  // Made from the untouched initial state, which lists no nodes, hence the 0 in the expected text.
  shown.notice = none_readable;
  EXPECT_EQ(status_line_text(shown, kSimplifiedChinese),
            "USB 抓包权限 \u2014 尚无可读取的 usbmon 节点（共找到 0 个）。");
  // A body the program did not compose (a system's message) shows as it came.
  shown.notice = make_warning_notice_with_text("Could not save settings", "No space left on device");
  EXPECT_EQ(status_line_text(shown, kSimplifiedChinese), "无法保存设置 \u2014 No space left on device");
}

}  // namespace
}  // namespace quillon
