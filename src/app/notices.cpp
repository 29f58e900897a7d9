/*
 * Turns the state of a session into short texts for the user: notices, the status line, the
 * trigger and kernel drop messages, the filter list and the row summary. The functions only read
 * the model and keep no state of their own. The status line picks one text by priority: work in
 * progress, then a notice, then an invalid hex filter, then the capture's status, and last where
 * the session came from. Its templates come from an English or a Chinese table, chosen by a
 * language index such as the tag lookup returns.
 */
#include "app/notices.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "domain/detail/packet_detail.h"
#include "domain/session/session_model.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/status_explanation.h"
#include "ui/message_texts.h"
#include "usb-core/text/hex_pattern.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

// The status line's own templates; each "{}" is filled in order.
struct StatusTemplates {
  std::string_view notice;
  std::string_view invalid_hex;
  std::string_view starting;
  std::string_view running;
  std::string_view paused;
  std::string_view failed;
  std::string_view example;
  std::string_view live_stopped;
  std::string_view opened;
  std::string_view ready;
  std::string_view dropped;
  std::string_view kernel_dropped;
};

// Filled by position: the entries here and in the Chinese table must follow the member order of
// StatusTemplates, or texts end up under the wrong status.
constexpr StatusTemplates kEnglish{
    "{} — {}",
    "Invalid hex \"{}\" — use 2-digit hex bytes 0-9, A-F (e.g. 01 06 00 01)",
    "Starting live USB capture…",
    "Capturing live · {} · {} transactions",
    "Capture paused",
    "Capture failed: {}",
    "Example: {} · {} tx · {} errors",
    "Stopped · {} tx · {} raw URBs",
    "Opened: {} · {} tx",
    "Ready · {} USB devices detected · Click Capture or drop a file",
    " · {} batches dropped",
    " · kernel drops: {}",
};

// Each entry needs the same placeholders in the same order as its English one, since the callers
// pass the same arguments for both.
constexpr StatusTemplates kChinese{
    "{} — {}",
    "十六进制无效“{}” — 需为完整两位字节 0-9、A-F（如 01 06 00 01）",
    "正在启动实时 USB 抓包…",
    "实时抓包中 · {} · {} 事务",
    "抓包已暂停",
    "抓包失败: {}",
    "示例抓包: {} · {} 事务 · {} 错误",
    "已停止 · {} 事务 · {} 原始包",
    "已打开: {} · {} 事务",
    "就绪 · 检测到 {} 台 USB 设备 · 点击“抓包”或拖入文件",
    " · 已丢弃 {} 批",
    " · 内核丢弃: {}",
};

// A failed capture that carries no message of its own.
constexpr std::string_view kCaptureErrorFallback = "Capture error";

template <class... Args>
std::string fill(std::string_view tmpl, const Args&... args) {
  // The template is picked at run time, so fmt cannot check it while compiling. One with more
  // placeholders than arguments throws fmt::format_error when it is used.
  return fmt::format(fmt::runtime(tmpl), args...);
}

Notice make_notice(NoticeSeverity severity, std::string_view title, std::string body) {
  return Notice{std::string(title), std::move(body), severity};
}

// The trimmed hex filter when it is set and does not parse.
std::optional<std::string_view> invalid_hex_filter(const SessionModel& model) {
  if (!model.filter.hex) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*model.filter.hex);
  // Blank text counts as no filter, so spaces alone give no complaint.
  if (trimmed.empty() || parse_hex_pattern(trimmed).kind != HexPatternKind::Invalid) return std::nullopt;
  return trimmed;
}

// Live events the capture had to drop because the window fell too far
// behind; never hidden from the user.
std::string dropped_note(const StatusTemplates& t, const SessionModel& model) {
  std::string note;
  // Kernel losses come first, then batches: 5 and 2 give " · kernel drops: 5 · 2 batches dropped"
  // in English. Zero counts add nothing, so callers can append the note without a check.
  if (const std::uint64_t dropped = model.snapshot.statistics.droppedEvents; dropped != 0) {
    note = fill(t.kernel_dropped, dropped);
  }
  if (model.dropped_batch_total != 0) note += fill(t.dropped, model.dropped_batch_total);
  return note;
}

}  // namespace

Notice make_info_notice(std::string_view title, std::string_view body) {
  return make_notice(NoticeSeverity::Info, title, std::string(body));
}
Notice make_success_notice(std::string_view title, std::string_view body) {
  return make_notice(NoticeSeverity::Success, title, std::string(body));
}
// The forms ending in _with_text take over a string the caller has built; the plain ones copy from
// a view.
Notice make_success_notice_with_text(std::string_view title, std::string body) {
  return make_notice(NoticeSeverity::Success, title, std::move(body));
}
Notice make_warning_notice(std::string_view title, std::string_view body) {
  return make_notice(NoticeSeverity::Warning, title, std::string(body));
}
Notice make_warning_notice_with_text(std::string_view title, std::string body) {
  return make_notice(NoticeSeverity::Warning, title, std::move(body));
}
Notice make_error_notice(std::string_view title, std::string_view body) {
  return make_notice(NoticeSeverity::Error, title, std::string(body));
}
Notice make_error_notice_with_text(std::string_view title, std::string body) {
  return make_notice(NoticeSeverity::Error, title, std::move(body));
}

// Matches the whole tag, case included: zh-CN gives 1, while en, de-AT or an unknown tag gives 0.
std::uint8_t resolve_language_index(std::string_view tag) {
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 12> kTags{{
      {"zh", 1},
      {"zh-CN", 1},
      {"zh-Hans", 1},
      {"zh-TW", 2},
      {"zh-Hant", 2},
      {"ja", 3},
      {"ko", 4},
      {"de", 5},
      {"fr", 6},
      {"es", 7},
      {"pt", 8},
      {"ru", 9},
  }};
  for (const auto& [known, index] : kTags) {
    if (tag == known) return index;
  }
  return 0;
}

// Indexes 1 and 2 are what resolve_language_index returns for the zh tags, so this test must be
// kept in step with that table.
bool uses_chinese_status_texts(std::uint8_t language) { return language == 1 || language == 2; }

std::string status_line_text(const SessionModel& model, std::uint8_t language) {
  const bool chinese = uses_chinese_status_texts(language);
  const StatusTemplates& t = chinese ? kChinese : kEnglish;
  // The program's own messages are kept in English and shown in the
  // window's language; whatever they carry (names, system errors) as it is.
  const orvik::Catalog messages =
      message_catalog_in(chinese ? orvik::Language::SimplifiedChinese : orvik::Language::English);
  // Busy text hides everything below it, even a pending notice.
  if (model.busy_text) return localize_message(messages, *model.busy_text);
  if (model.notice) {
    const Notice& notice = *model.notice;
    const std::string title = localize_message(messages, notice.title);
    // The title is compared in its stored English form; a translated one would not match in a
    // Chinese window.
    const std::string body = notice.title == kFiltersStillSetTitle ? localize_message_list(messages, notice.body)
                                                                    : localize_message(messages, notice.body);
    return fill(t.notice, title, body);
  }
  if (const auto hex = invalid_hex_filter(model)) return fill(t.invalid_hex, *hex);

  const CaptureState& state = model.snapshot.state;
  switch (state.status) {
    case CaptureStatus::Starting:
      return std::string(t.starting);
    case CaptureStatus::Running:
      return fill(t.running, model.selected_adapter, model.rows.size()) + dropped_note(t, model);
    case CaptureStatus::Paused:
      return std::string(t.paused) + dropped_note(t, model);
    case CaptureStatus::Failed:
      // Both a missing and an empty error take the fallback, so the template is not left with
      // nothing after its colon.
      return fill(t.failed, localize_message(messages, state.error && !state.error->empty()
                                                            ? std::string_view(*state.error)
                                                            : kCaptureErrorFallback));
    // No capture is active in these states, so the text depends on the session's source instead.
    case CaptureStatus::Idle:
    case CaptureStatus::Stopped:
    case CaptureStatus::Finished:
      break;
  }
  switch (model.source.kind) {
    case SessionSource::Kind::Lab:
      return fill(t.example, model.title, model.rows.size(), model.snapshot.statistics.errorCount);
    case SessionSource::Kind::Live:
      // Rows count transactions and records count raw URBs, so the two numbers can differ. The
      // drop note stays visible after the capture has ended.
      return fill(t.live_stopped, model.rows.size(), model.records.size()) + dropped_note(t, model);
    case SessionSource::Kind::File:
      return fill(t.opened, model.title, model.rows.size());
    case SessionSource::Kind::Ready:
      break;
  }
  return fill(t.ready, model.environment_devices.size());
}

// Names the row that stopped the capture and what was matched there. Gives nullopt if there is no
// such diagnostic or no row is found for its packet.
std::optional<TriggerStop> describe_trigger_stop(const SessionModel& model) {
  constexpr std::string_view kRule = "capture.trigger.matched";
  constexpr std::string_view kReasonPrefix = "trigger matched ";
  const std::vector<Diagnostic>& diagnostics = model.snapshot.diagnostics;
  // The trigger stops the capture at its first match: its diagnostic is among the last.
  const auto found = std::find_if(diagnostics.rbegin(), diagnostics.rend(),
                                  [&](const Diagnostic& d) { return d.ruleId == kRule && !d.related.empty(); });
  if (found == diagnostics.rend()) return std::nullopt;
  // The search accepted only a diagnostic with related entries, so front() is valid here.
  const TransactionRow* row = row_of_packet(model, found->related.front().id);
  if (row == nullptr) return std::nullopt;
  std::string what;
  // A missing status counts as 0, so only a row with its own negative status is named by its error
  // label; the others use the trigger's evidence.
  if (own_status(*row).value_or(0) < 0) {  // not one borrowed across a kernel drop
    what = explain_row_status(*row).label;  // a control request that timed out reads TIMEOUT
  } else {
    std::string_view reason = found->evidence;
    // Leaves just the condition: "trigger matched X" becomes "X". Evidence without the prefix is
    // used whole.
    if (reason.starts_with(kReasonPrefix)) reason.remove_prefix(kReasonPrefix.size());
    what = reason;
  }
  return TriggerStop{row->seq, fmt::format("{} on {}, row {}", what, row->endpointLabel.view(), row->seq)};
}

// What describe_unnamed_lost returns follows the count as a second sentence, unless it is empty.
std::string describe_kernel_drops(std::uint64_t dropped, ChunkedSpan<TransactionRow> rows) {
  std::string text = fmt::format("The kernel dropped {} USB {}: its capture buffer overflowed", dropped,
                                 dropped == 1 ? "event" : "events");
  if (std::string unnamed = describe_unnamed_lost(dropped, rows); !unnamed.empty()) {
    text += ". ";
    text += unnamed;
  }
  return text;
}

// Joins the filters that are set with commas, for example "Errors & Stalls, endpoint 0x81, hex '01
// 06'". The result is empty when nothing is set.
std::string describe_active_filters(const SessionModel& model) {
  // The sidebar's names of the presets, in QuickFilterPreset order.
  constexpr std::array<std::string_view, kQuickFilterPresetCount> kPresetNames = {
      "All Transactions", "Errors & Stalls", "Control & Enum", "HID Reports",
      "CDC Serial / AT",  "Mass Storage",    "UVC Video",      "Bookmarked"};
  std::vector<std::string> parts;
  const auto preset = static_cast<std::size_t>(model.preset);
  // The size check keeps an out-of-range preset from reading past the table; such a value is left
  // out, as All is.
  if (model.preset != QuickFilterPreset::All && preset < kPresetNames.size()) parts.emplace_back(kPresetNames[preset]);
  // The Errors preset sets the errors-only switch too: named once.
  if (model.errors_only && model.preset != QuickFilterPreset::Errors) parts.emplace_back("errors only");
  const PacketFilter& f = model.filter;
  if (f.deviceKey) parts.push_back(fmt::format("device {}", *f.deviceKey));
  if (f.endpoint && !f.endpoint->empty()) parts.push_back(fmt::format("endpoint {}", *f.endpoint));
  if (f.direction) parts.push_back(fmt::format("direction {}", json_text(*f.direction)));
  if (f.transferType) parts.push_back(fmt::format("type {}", json_text(*f.transferType)));
  if (f.text && !f.text->empty()) parts.push_back(fmt::format("text '{}'", *f.text));
  if (f.hex && !f.hex->empty()) parts.push_back(fmt::format("hex '{}'", *f.hex));
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::string format_byte_count(std::uint64_t bytes) {
  // Units step by 1024: 1536 bytes read 1.5 KB and 1572864 read 1.5 MB.
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::string format_bit_rate(double bits_per_second) {
  // Rounded at every magnitude; the thresholds sit where the rounding of the
  // smaller unit would read 1000.
  if (bits_per_second >= 999995.0) return fmt::format("{:.2f} Mb/s", bits_per_second / 1000000.0);
  if (bits_per_second >= 999.95) return fmt::format("{:.1f} kb/s", bits_per_second / 1000.0);
  // Written as a negated comparison so that NaN gives 0 b/s too, along with zero and negative
  // rates.
  if (!(bits_per_second > 0.0)) return "0 b/s";
  return fmt::format("{:.1f} b/s", bits_per_second);
}

std::string summarize_session_labels(const SessionModel& model) {
  const std::size_t total = model.rows.size();
  const std::size_t visible = model.trace.visibleRows.size();
  const std::string bytes = format_byte_count(model.snapshot.statistics.totalBytes);
  const std::string rate = format_bit_rate(model.snapshot.statistics.throughputBps);
  // The fraction appears only when the counts differ: 12 visible of 340 gives "12/340 tx", all of
  // them "340 tx".
  if (visible == total) return fmt::format("{} tx · {} · {}", total, bytes, rate);
  return fmt::format("{}/{} tx · {} · {}", visible, total, bytes, rate);
}

Notice setup_refresh_notice(const SessionModel& model) {
  const std::vector<std::string>& readable = model.readiness.readableNodes;
  // Nodes are named if the list has any; if it is empty but something is readable, the success
  // notice below goes without names. Otherwise the warning gives the number of unreadable nodes.
  if (model.readiness.anyReadable && !readable.empty()) {
    std::string nodes;
    for (const std::string& node : readable) nodes += (nodes.empty() ? "" : ", ") + node;
    return make_success_notice_with_text("USB capture ready", fmt::format("Readable: {}", nodes));
  }
  if (model.readiness.anyReadable) return make_success_notice("USB capture ready", "A usbmon node can be read.");
  return make_warning_notice_with_text(
      "USB capture access",
      fmt::format("No usbmon node can be read yet ({} found).", model.readiness.unreadableNodes.size()));
}

}  // namespace quillon
