/*
 * Holds the interface texts of the trace views as constant arrays of key and text, and builds
 * catalogues from them. The English array is the base, and kTables ties each translated array to
 * its language. make_trace_catalog reads the language from a context and hands it to
 * trace_catalog_in, which joins base, tables and language into one catalogue. The arrays never
 * change, so the language is the one thing that differs between two catalogues built here.
 */
#include "ui/trace_catalog.h"

#include <array>

#include "orvik-core/i18n/window.h"

namespace quillon {
namespace {

using orvik::CatalogEntry;

// The element type and the size are deduced from the initialisers, so each line has to name
// CatalogEntry in full and a new entry needs no count changed. Names in braces are a contract with
// the code that fills them: scope_bucket_readout passes from, to, count, errors and bytes, and a
// renamed placeholder would no longer match. Units differ by placeholder: in scope.readout the
// text itself writes "ms" after {to}, while {bytes} arrives with its unit, as in "10.0–12.5 ms · 0
// tx (0 err) · 0 B".
constexpr std::array kBase{
    CatalogEntry{"sidebar.adapters", "CAPTURE ADAPTER"},
    CatalogEntry{"sidebar.no_adapters", "No OS adapters scanned yet"},
    CatalogEntry{"menu.refresh_env", "Refresh Adapters & Devices"},
    CatalogEntry{"sidebar.devices", "USB DEVICES"},
    CatalogEntry{"sidebar.all_devices", "All USB Devices"},
    CatalogEntry{"sidebar.active_count", "{count} detected"},
    CatalogEntry{"sidebar.disconnected", "{device} \u00b7 disconnected"},
    CatalogEntry{"sidebar.presets", "QUICK FILTERS"},
    CatalogEntry{"preset.all", "All Transactions"},
    CatalogEntry{"preset.errors", "Errors & Stalls"},
    CatalogEntry{"preset.control", "Control & Enum"},
    CatalogEntry{"preset.hid", "HID Reports"},
    CatalogEntry{"preset.cdc", "CDC Serial / AT"},
    CatalogEntry{"preset.msc", "Mass Storage"},
    CatalogEntry{"preset.uvc", "UVC Video"},
    CatalogEntry{"preset.bookmarked", "Bookmarked"},
    CatalogEntry{"sidebar.bookmarks", "BOOKMARKS"},
    CatalogEntry{"sidebar.frame", "frame {}"},
    CatalogEntry{"scope.title", "BUS ACTIVITY OSCILLOSCOPE"},
    CatalogEntry{"scope.span", "Span: {ms} ms"},
    CatalogEntry{"scope.empty", "Ready · Start live USB capture or drop a .pcap / .pcapng / .qtrace file."},
    CatalogEntry{"col.summary", "Decoded Transaction / Summary"},
    CatalogEntry{"col.raw_event", "Event"},
    CatalogEntry{"col.raw_type", "Type"},
    CatalogEntry{"col.raw_summary", "URB ID & Payload Preview"},
    CatalogEntry{"col.raw_dev", "Bus:Dev"},
    CatalogEntry{"col.len", "Len"},
    CatalogEntry{"col.lat", "Lat"},
    CatalogEntry{"col.result", "Result"},
    CatalogEntry{"col.class", "Class"},
    CatalogEntry{"col.dev_ep", "Dev / EP"},
    CatalogEntry{"filter.search_placeholder", "Search summary, ASCII, endpoint (0x02), URB…"},
    CatalogEntry{"filter.hex_placeholder", "Hex bytes (e.g. a5 5a 01 ff)…"},
    CatalogEntry{"filter.mode_text", "Text"},
    CatalogEntry{"filter.all_dirs", "IN + OUT"},
    CatalogEntry{"filter.all_types", "All Types"},
    CatalogEntry{"tool.errors", "Errors"},
    CatalogEntry{"filter.clear", "Reset"},
    CatalogEntry{"tool.paired", "Paired"},
    CatalogEntry{"tool.raw", "Raw URBs"},
    CatalogEntry{"tool.paired_short", "Paired"},
    CatalogEntry{"tool.raw_short", "Raw"},
    CatalogEntry{"filter.invalid_hex_title", "Invalid hex pattern"},
    CatalogEntry{"filter.invalid_hex_hint", "Enter 2-digit hex bytes 0-9, A-F (e.g. 01 06 00 01), or switch to Text mode."},
    CatalogEntry{"filter.switch_to_text", "Search as Text"},
    CatalogEntry{"tool.stop", "Stop"},
    CatalogEntry{"table.empty_ready_title", "Ready to capture live USB traffic"},
    CatalogEntry{"table.empty_ready_desc", "Select a USB device on the left and press Capture (F5), or drop any .pcap, .pcapng, or .qtrace trace."},
    CatalogEntry{"startup.live_title", "Start Live USB Capture"},
    CatalogEntry{"startup.open_title", "Open Capture File"},
    CatalogEntry{"table.empty_filtered", "No USB transfers match the active filters."},
    // The live empty state.
    CatalogEntry{"status.capturing_live", "Capturing live USB traffic\u2026"},
    // The scope's endpoint lanes and its hover read-out.
    CatalogEntry{"scope.lane_errors", "{count} err \u00b7 {bytes}"},
    CatalogEntry{"scope.lane_packets", "{count} tx \u00b7 {bytes}"},
    CatalogEntry{"scope.readout", "{from}\u2013{to} ms \u00b7 {count} tx ({errors} err) \u00b7 {bytes}"},
};

// Keys and placeholder names must match the base exactly, since they are identifiers and not text;
// only the words around them are translated, and a placeholder may move, as {count} does in
// sidebar.active_count. The entries follow the base's order, which makes the two arrays easy to
// compare side by side. Keys that read the same in English still need their own entries:
// tool.paired and tool.paired_short are both "Paired" there, but a long and a short form here.
constexpr std::array kSimplifiedChinese{
    CatalogEntry{"sidebar.adapters", "抓包适配器"},
    CatalogEntry{"sidebar.no_adapters", "尚未检测到抓包适配器"},
    CatalogEntry{"menu.refresh_env", "刷新适配器与 USB 设备"},
    CatalogEntry{"sidebar.devices", "USB 设备列表"},
    CatalogEntry{"sidebar.all_devices", "全部 USB 设备"},
    CatalogEntry{"sidebar.active_count", "已检测 {count} 台"},
    CatalogEntry{"sidebar.disconnected", "{device} \u00b7 已断开"},
    CatalogEntry{"sidebar.presets", "快速筛选"},
    CatalogEntry{"preset.all", "全部事务"},
    CatalogEntry{"preset.errors", "错误与 STALL"},
    CatalogEntry{"preset.control", "控制与枚举"},
    CatalogEntry{"preset.hid", "HID 报告"},
    CatalogEntry{"preset.cdc", "CDC 串口 / AT"},
    CatalogEntry{"preset.msc", "大容量存储"},
    CatalogEntry{"preset.uvc", "UVC 视频"},
    CatalogEntry{"preset.bookmarked", "已加书签"},
    CatalogEntry{"sidebar.bookmarks", "书签笔记"},
    CatalogEntry{"sidebar.frame", "帧 {}"},
    CatalogEntry{"scope.title", "总线活动示波器"},
    CatalogEntry{"scope.span", "时间跨度: {ms} ms"},
    CatalogEntry{"scope.empty", "就绪 · 点击“抓包”或拖入 .pcap / .pcapng / .qtrace 文件查看总线波形。"},
    CatalogEntry{"col.summary", "解码事务与摘要"},
    CatalogEntry{"col.raw_event", "事件"},
    CatalogEntry{"col.raw_type", "类型"},
    CatalogEntry{"col.raw_summary", "URB ID 与载荷预览"},
    CatalogEntry{"col.raw_dev", "总线:设备"},
    CatalogEntry{"col.len", "长度"},
    CatalogEntry{"col.lat", "耗时"},
    CatalogEntry{"col.result", "结果"},
    CatalogEntry{"col.class", "类别"},
    CatalogEntry{"col.dev_ep", "设备 / 端点"},
    CatalogEntry{"filter.search_placeholder", "搜索摘要、ASCII、端点 (0x02)、URB…"},
    CatalogEntry{"filter.hex_placeholder", "输入十六进制字节 (如 a5 5a 01 ff)…"},
    CatalogEntry{"filter.mode_text", "文本"},
    CatalogEntry{"filter.all_dirs", "IN + OUT"},
    CatalogEntry{"filter.all_types", "全部类型"},
    CatalogEntry{"tool.errors", "仅错误"},
    CatalogEntry{"filter.clear", "重置"},
    CatalogEntry{"tool.paired", "配对事务"},
    CatalogEntry{"tool.raw", "原始 URB"},
    CatalogEntry{"tool.paired_short", "配对"},
    CatalogEntry{"tool.raw_short", "原始"},
    CatalogEntry{"filter.invalid_hex_title", "十六进制格式无效"},
    CatalogEntry{"filter.invalid_hex_hint", "请输入完整两位十六进制字节 0-9、A-F（如 01 06 00 01），或切换到「文本」模式。"},
    CatalogEntry{"filter.switch_to_text", "改用文本搜索"},
    CatalogEntry{"tool.stop", "停止"},
    CatalogEntry{"table.empty_ready_title", "已就绪，可开始实时 USB 抓包"},
    CatalogEntry{"table.empty_ready_desc", "在左侧选择 USB 设备并点击“抓包”(F5)，或直接拖入 .pcap / .pcapng / .qtrace 抓包文件。"},
    CatalogEntry{"startup.live_title", "开始实时 USB 抓包"},
    CatalogEntry{"startup.open_title", "打开抓包文件"},
    CatalogEntry{"table.empty_filtered", "当前筛选条件下没有匹配的 USB 传输记录。"},
    // The live empty state.
    CatalogEntry{"status.capturing_live", "正在实时抓取 USB 数据\u2026"},
    // The scope's endpoint lanes and its hover read-out.
    CatalogEntry{"scope.lane_errors", "{count} 错误 \u00b7 {bytes}"},
    CatalogEntry{"scope.lane_packets", "{count} 事务 \u00b7 {bytes}"},
    CatalogEntry{"scope.readout", "{from}\u2013{to} ms \u00b7 {count} 事务（{errors} 错误）\u00b7 {bytes}"},
};

// A translated array takes effect only through its row here, so a further language needs both the
// array and a row with its Language value. English has no row because its texts are the base: a
// catalogue asked for English finds no table of its own and reads kBase.
const std::array kTables{
    orvik::LanguageTable{kSimplifiedChinese, orvik::Language::SimplifiedChinese},
};

}  // namespace

// The span points at an array with static storage, so it stays valid for the whole run and the
// caller has nothing to free. It shows the English entries alone, whatever language is active.
std::span<const orvik::CatalogEntry> trace_catalog_base() { return kBase; }

// Takes the language as an argument and needs no context, which lets the tests ask for a fixed
// language and compare whole strings. The same empty bucket then reads "0 tx (0 err)" in English
// and "0 事务（0 错误）" in Simplified Chinese.
orvik::Catalog trace_catalog_in(orvik::Language language) { return orvik::Catalog{kBase, kTables, language}; }

// The context serves only to find the language and is not handed on to the catalogue.
orvik::Catalog make_trace_catalog(const orvik::Context& ctx) {
  // The language is read at the moment of the call, so a catalogue built earlier keeps the
  // language it was given; call again after a switch to get the new texts.
  return trace_catalog_in(orvik::get_active_language(ctx));
}

}  // namespace quillon
