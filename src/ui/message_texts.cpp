#include "ui/message_texts.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "ui/bilingual_catalog.h"
#include "ui/trace_catalog.h"

namespace quillon {
namespace {

using orvik::CatalogEntry;

// A placeholder takes any text; one named "list" takes a list of the
// program's words (see localize_message_list), and every other value is
// looked up again, so that a message made of messages ("frame 12" in a
// notice) reads in one language.
constexpr BilingualText kMessages[] = {
    // Notice titles.
    {"msg.title.background_queue_busy", "Background queue busy", "后台队列繁忙"},
    {"msg.title.bookmark_updated", "Bookmark updated", "书签已更新"},
    {"msg.title.capture_failed_to_start", "Capture failed to start", "抓包启动失败"},
    {"msg.title.capture_trigger_updated", "Capture trigger updated", "抓包触发器已更新"},
    {"msg.title.clean_capture", "Clean capture", "抓包无错误"},
    {"msg.title.cleared", "Cleared", "已清空"},
    {"msg.title.copied", "Copied", "已复制"},
    {"msg.title.could_not_save_settings", "Could not save settings", "无法保存设置"},
    {"msg.title.filtered_endpoint", "Filtered endpoint", "已筛选端点"},
    {"msg.title.filters_still_set", "Filters still set", "筛选条件仍然生效"},
    {"msg.title.live_capture_failed", "Live capture failed", "实时抓包失败"},
    {"msg.title.saved", "Saved", "已保存"},
    {"msg.title.session_saved", "Session saved", "会话已保存"},
    {"msg.title.stopped_by_trigger", "Stopped by trigger", "已由触发器停止"},
    {"msg.title.trace_summary_copied", "Trace summary copied", "抓包摘要已复制"},
    {"msg.title.usb_capture_access", "USB capture access", "USB 抓包权限"},
    {"msg.title.usb_capture_ready", "USB capture ready", "USB 抓包已就绪"},
    {"msg.title.usb_capture_setup", "USB capture setup", "USB 抓包配置"},
    {"msg.title.usbpcap_ready", "USBPcap ready", "USBPcap 已就绪"},
    {"msg.title.usbpcap_setup", "USBPcap setup", "USBPcap 配置"},
    {"msg.title.worker_restarted", "Worker restarted", "后台进程已重启"},
    {"msg.title.capture_loaded", "Capture loaded", "抓包已加载"},
    {"msg.title.capture_cut_short", "Capture cut short", "抓包不完整"},
    {"msg.title.no_errors_shown", "No errors shown", "未显示错误"},
    {"msg.title.nothing_to_save", "Nothing to save", "没有可保存的内容"},
    {"msg.title.bookmark_removed", "Bookmark removed", "书签已移除"},
    {"msg.title.snippet_copied", "Snippet copied", "复现代码已复制"},
    {"msg.title.dialog_unavailable", "File dialog unavailable", "文件选择器不可用"},
    {"msg.title.settings_not_loaded", "Settings could not be loaded", "无法加载设置"},
    {"msg.title.events_lost", "USB events lost", "USB 事件丢失"},
    {"msg.title.open_failed", "Could not open capture", "无法打开抓包文件"},
    {"msg.title.worker_error", "Background worker error", "后台进程出错"},
    {"msg.title.save_failed", "Save session failed", "保存会话失败"},
    {"msg.title.export_failed", "Export failed", "导出失败"},
    // Notice bodies.
    {"msg.queue_busy", "Wait for the active file or adapter task to finish.", "请等待当前的文件或适配器任务完成。"},
    {"msg.worker_restarted", "The background worker stopped unexpectedly and is restarting.",
     "后台进程意外停止，正在重新启动。"},
    {"msg.worker_error", "An unexpected error occurred while processing the request.", "处理请求时发生意外错误。"},
    {"msg.loaded_cut", "{title} ({count} transactions): {why}", "{title}（{count} 个事务）：{why}"},
    {"msg.loaded", "{title} ({count} transactions)", "{title}（{count} 个事务）"},
    {"msg.live_failed", "Could not start live USB capture.", "无法启动实时 USB 抓包。"},
    {"msg.trigger_stop", "{list} on {endpoint}, row {row}", "{endpoint} 上出现 {list}，第 {row} 行"},
    {"msg.kernel_drops", "The kernel dropped {count} USB events: its capture buffer overflowed",
     "内核丢弃了 {count} 个 USB 事件：其抓包缓冲区已溢出"},
    {"msg.kernel_drop", "The kernel dropped {count} USB event: its capture buffer overflowed",
     "内核丢弃了 {count} 个 USB 事件：其抓包缓冲区已溢出"},
    {"msg.kernel_drops_unnamed", "The kernel dropped {count} USB events: its capture buffer overflowed. {unnamed}",
     "内核丢弃了 {count} 个 USB 事件：其抓包缓冲区已溢出。{unnamed}"},
    {"msg.kernel_drop_unnamed", "The kernel dropped {count} USB event: its capture buffer overflowed. {unnamed}",
     "内核丢弃了 {count} 个 USB 事件：其抓包缓冲区已溢出。{unnamed}"},
    {"msg.unnamed_lost",
     "Up to {count} of the {total} transfers whose completion went missing lost it to the drops; the capture does "
     "not tell which",
     "在完成事件缺失的 {total} 个传输中，至多 {count} 个的完成事件随被丢弃的事件丢失；抓包无法判断是哪几个"},
    {"msg.exported", "Exported {file}", "已导出 {file}"},
    {"msg.dialog_failed", "The desktop's file chooser failed ({why}) \u2014 type a path instead.",
     "桌面文件选择器出错（{why}）\u2014 请直接输入路径。"},
    {"msg.trigger_armed", "Stop trigger armed.", "停止触发器已启用。"},
    {"msg.trigger_unusable", "The stop trigger cannot be armed: {why}.", "无法启用停止触发器：{why}。"},
    {"msg.trigger.endpoint", "endpoint '{endpoint}' is not an endpoint: use 0x81, 0x81 IN or 129",
     "端点“{endpoint}”不是端点：请用 0x81、0x81 IN 或 129"},
    {"msg.trigger.zero_limit", "a packet limit of 0 stops nothing: use 1 or more", "包数上限 0 不会停止抓包：请填 1 或以上"},
    {"msg.trigger.hex", "payload hex '{hex}' does not read as bytes: use 55 53 42 43 or 0x55, 0x53",
     "载荷 Hex“{hex}”不是字节：请用 55 53 42 43 或 0x55, 0x53"},
    {"msg.trigger_disabled", "Stop trigger disabled.", "停止触发器已停用。"},
    {"msg.cleared", "Trace buffer cleared.", "抓包缓冲区已清空。"},
    {"msg.trace_empty", "The trace is empty.", "抓包记录为空。"},
    {"msg.showing", "Showing {endpoint}", "仅显示 {endpoint}"},
    {"msg.no_errors_shown", "The filter hides every USB error transfer.", "当前筛选隐藏了所有 USB 错误传输。"},
    {"msg.clean", "No USB error transfers found.", "未发现 USB 错误传输。"},
    {"msg.summary_copied", "Formatted Markdown trace summary copied to clipboard.",
     "已将 Markdown 格式的抓包摘要复制到剪贴板。"},
    {"msg.snippet_copied", "{language} reproducer copied to clipboard.", "{language} 复现代码已复制到剪贴板。"},
    {"msg.copied", "{what} copied to clipboard.", "{what}已复制到剪贴板。"},
    {"msg.settings_not_loaded",
     "{why}. Using defaults in memory; existing file was preserved. It is kept as \"{file}\" when the settings are "
     "next saved.",
     "{why}。当前使用内存中的默认设置；原文件已保留，下次保存设置时将另存为“{file}”。"},
    {"msg.readable", "Readable: {nodes}", "可读取：{nodes}"},
    {"msg.one_readable", "A usbmon node can be read.", "有一个 usbmon 节点可以读取。"},
    {"msg.none_readable", "No usbmon node can be read yet ({count} found).",
     "尚无可读取的 usbmon 节点（共找到 {count} 个）。"},
    {"msg.frame", "frame {n}", "帧 {n}"},
    // What Copy puts on the clipboard, as its notice names it.
    {"msg.copy.hex", "Hex bytes", "十六进制字节"},
    {"msg.copy.c_array", "C byte array", "C 字节数组"},
    {"msg.copy.commands", "usbmon commands", "usbmon 命令"},
    // The filters a capture starts with, and what a stop trigger matched.
    {"msg.filter.errors_only", "errors only", "仅错误"},
    {"msg.filter.device", "device {device}", "设备 {device}"},
    {"msg.filter.endpoint", "endpoint {endpoint}", "端点 {endpoint}"},
    {"msg.filter.in", "direction in", "方向 IN"},
    {"msg.filter.out", "direction out", "方向 OUT"},
    {"msg.filter.control", "type control", "类型 Control"},
    {"msg.filter.bulk", "type bulk", "类型 Bulk"},
    {"msg.filter.interrupt", "type interrupt", "类型 Interrupt"},
    {"msg.filter.isochronous", "type isochronous", "类型 Isochronous"},
    {"msg.filter.status_error", "status error", "错误状态"},
    {"msg.filter.text", "text '{text}'", "文本“{text}”"},
    {"msg.filter.hex", "hex '{hex}'", "十六进制“{hex}”"},
    {"msg.filter.limit", "packet limit {count} reached", "已达到 {count} 个包的上限"},
    // Busy texts.
    {"msg.busy.loading", "Loading USB capture\u2026", "正在加载 USB 抓包\u2026"},
    {"msg.busy.enabling", "Enabling Linux usbmon capture\u2026", "正在启用 Linux usbmon 抓包\u2026"},
    {"msg.busy.usbpcap", "Repairing USBPcap setup\u2026", "正在修复 USBPcap 配置\u2026"},
    {"msg.busy.saving", "Saving .qtrace session\u2026", "正在保存 .qtrace 会话\u2026"},
    {"msg.busy.exporting", "Exporting .{ending}\u2026", "正在导出 .{ending}\u2026"},
    {"msg.busy.closing", "Finishing the file being written; Quillon closes when it is done\u2026",
     "正在写完当前文件，完成后 Quillon 将关闭\u2026"},
    // The capture-access repair's replies and a live capture's failures.
    {"msg.repair.cancelled", "Authorization was cancelled.", "授权已取消。"},
    {"msg.repair.persisted", "USB capture enabled (/dev/usbmon ready). Persisted across reboots.",
     "USB 抓包已启用（/dev/usbmon 已就绪），重启后依然有效。"},
    {"msg.repair.session", "USB capture enabled (/dev/usbmon ready). Access was granted for this session only.",
     "USB 抓包已启用（/dev/usbmon 已就绪），权限仅在本次会话中有效。"},
    {"msg.repair.unreadable", "usbmon is loaded, but /dev/usbmon* is still unreadable by the current user.",
     "usbmon 已加载，但当前用户仍无法读取 /dev/usbmon*。"},
    {"msg.repair.no_module", "Kernel module usbmon could not be loaded on this kernel.",
     "无法在当前内核上加载 usbmon 内核模块。"},
    {"msg.repair.no_pkexec", "pkexec is not installed; copy and run the terminal command below instead.",
     "未安装 pkexec；请复制并在终端中运行下方命令。"},
    {"msg.repair.launch", "Failed to launch pkexec: {why}", "无法启动 pkexec：{why}"},
    {"msg.repair.exit", "pkexec exited with status {status}", "pkexec 退出，状态码 {status}"},
    {"msg.repair.signal", "pkexec exited with status unknown (ended by a signal)", "pkexec 被信号终止，状态未知"},
    {"msg.repair.helper", "Invalid helper output: {why}", "辅助程序输出无效：{why}"},
    {"msg.repair.windows", "Windows USBPcap repair is only supported on Windows.", "USBPcap 修复仅支持 Windows。"},
    {"msg.live.not_loaded", "{path} is not loaded yet. Grant permission or run: sudo modprobe usbmon.",
     "{path} 尚未加载。请授予权限或运行：sudo modprobe usbmon。"},
    {"msg.live.denied", "Permission denied reading {path}. Authorize USB capture to grant read access.",
     "读取 {path} 被拒绝。请授权 USB 抓包以获得读取权限。"},
    {"msg.capture_error", "Capture error", "抓包出错"},
};

constexpr auto kEnglish = catalog_column(kMessages, false);
constexpr auto kChinese = catalog_column(kMessages, true);
constexpr std::array kTables{
    orvik::LanguageTable{std::span<const CatalogEntry>(kChinese), orvik::Language::SimplifiedChinese},
};

using Captures = std::vector<orvik::TemplateValue>;

// Whether `text` reads as the template's segments from `at` on; each
// placeholder takes the shortest text that lets the rest match, and never
// nothing.
bool match(std::span<const orvik::TemplateSegment> segments, std::string_view text, Captures& captures) {
  if (segments.empty()) return text.empty();
  const orvik::TemplateSegment& first = segments.front();
  if (first.kind != orvik::TemplateSegment::Kind::Placeholder) {
    const std::string_view literal = first.kind == orvik::TemplateSegment::Kind::Brace ? first.source.substr(0, 1)
                                                                                        : first.source;
    return text.starts_with(literal) && match(segments.subspan(1), text.substr(literal.size()), captures);
  }
  const std::span<const orvik::TemplateSegment> rest = segments.subspan(1);
  if (rest.empty()) {
    if (text.empty()) return false;
    captures.push_back({first.name, text});
    return true;
  }
  // The next literal bounds the value: try each place it occurs.
  const std::string_view next = rest.front().kind == orvik::TemplateSegment::Kind::Brace
                                    ? rest.front().source.substr(0, 1)
                                    : rest.front().source;
  for (std::size_t at = text.find(next, 1); at != std::string_view::npos; at = text.find(next, at + 1)) {
    captures.push_back({first.name, text.substr(0, at)});
    if (match(rest, text.substr(at), captures)) return true;
    captures.pop_back();
  }
  return false;
}

// The message of the catalogue that `text` is, with the values it carries.
std::optional<std::pair<std::string_view, Captures>> recognise(std::string_view text) {
  for (const CatalogEntry& entry : kEnglish) {
    const std::string_view english = *entry.value;
    if (english.find('{') == std::string_view::npos) {
      if (english == text) return std::make_pair(entry.key, Captures{});
      continue;
    }
    const std::vector<orvik::TemplateSegment> segments = orvik::parse_template(english);
    Captures captures;
    if (match(segments, text, captures)) return std::make_pair(entry.key, std::move(captures));
  }
  return std::nullopt;
}

// A quick filter's name, as the sidebar shows it.
std::optional<std::string_view> preset_name(const orvik::Catalog& messages, std::string_view text) {
  return orvik::translate_english(trace_catalog_in(messages.active), "preset.", text);
}

}  // namespace

std::span<const CatalogEntry> message_catalog_base() { return kEnglish; }

orvik::Catalog message_catalog_in(orvik::Language language) { return orvik::Catalog{kEnglish, kTables, language}; }

std::string localize_message(const orvik::Catalog& messages, std::string_view text) {
  if (messages.active == orvik::Language::English) return std::string(text);
  std::optional<std::pair<std::string_view, Captures>> found = recognise(text);
  if (!found) return std::string(preset_name(messages, text).value_or(text));
  auto& [key, captures] = *found;
  // The values, each shown as it reads in the window's language.
  std::vector<std::string> shown;
  shown.reserve(captures.size());
  for (const orvik::TemplateValue& capture : captures) {
    shown.push_back(capture.name == "list" ? localize_message_list(messages, capture.value)
                                           : localize_message(messages, capture.value));
  }
  Captures values;
  for (std::size_t i = 0; i < captures.size(); ++i) values.push_back({captures[i].name, shown[i]});
  return orvik::translate_with(messages, key, std::span<const orvik::TemplateValue>(values));
}

std::string localize_message_list(const orvik::Catalog& messages, std::string_view text) {
  if (messages.active == orvik::Language::English) return std::string(text);
  std::string out;
  while (true) {
    const std::size_t comma = text.find(", ");
    if (!out.empty()) out += "\u3001";
    out += localize_message(messages, text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 2);
  }
  return out;
}

}  // namespace quillon
