/*
 * Supplies the program's interface text in English and Simplified Chinese. Both arrays map the
 * same dotted keys to strings, and a catalog is built from the English base, the list of
 * translated tables and a chosen language. That language is either passed in directly or read from
 * a UI context, and the second route ends in the first. The finished catalog is also used in
 * reverse, to turn a session's stored English title into the text to display.
 */
#include "ui/app_catalog.h"

#include <array>

#include "domain/session/session_model.h"
#include "orvik-core/i18n/window.h"

namespace quillon {
namespace {

using orvik::CatalogEntry;

// The array's length and element type are deduced from the initializers, so each row has to spell
// out CatalogEntry, and adding a row needs no count to be updated. Keys are unique but texts are
// not: "Capture" belongs to both menu.capture and tool.record, so English text alone does not
// identify a key. Keep {file} intact in drop.overlay, since the translation carries the same
// placeholder.
constexpr std::array kBase{
    CatalogEntry{"drop.overlay", "Drop {file} to inspect in Quillon"},
    CatalogEntry{"menu.capture", "Capture"},
    CatalogEntry{"menu.view", "View"},
    CatalogEntry{"menu.export", "Export"},
    CatalogEntry{"menu.tools", "Tools"},
    CatalogEntry{"menu.open_capture", "Open Capture (.qtrace / .pcap / .pcapng)\u2026"},
    CatalogEntry{"menu.launcher", "Quick Start & Recents"},
    CatalogEntry{"menu.examples", "Example Captures"},
    CatalogEntry{"menu.save_session", "Save Session (.qtrace)\u2026"},
    CatalogEntry{"menu.start_capture", "Start Live Capture"},
    CatalogEntry{"menu.pause_capture", "Pause Capture"},
    CatalogEntry{"menu.resume_capture", "Resume Capture"},
    CatalogEntry{"menu.stop_capture", "Stop Capture"},
    CatalogEntry{"menu.clear_session", "Clear Trace"},
    CatalogEntry{"menu.trigger_config", "Capture Stop Trigger\u2026"},
    CatalogEntry{"menu.refresh_env", "Refresh Adapters & Devices"},
    CatalogEntry{"menu.linux_access", "Linux usbmon Access\u2026"},
    CatalogEntry{"tab.trace", "Trace"},
    CatalogEntry{"tab.descriptors", "Descriptors"},
    CatalogEntry{"menu.toggle_sidebar", "Toggle Devices Sidebar"},
    CatalogEntry{"menu.toggle_scope", "Toggle Bus Oscilloscope"},
    CatalogEntry{"menu.export_pcapng", "Export Wireshark Capture (.pcapng)\u2026"},
    CatalogEntry{"menu.export_csv", "Export CSV Table (.csv)\u2026"},
    CatalogEntry{"menu.export_json", "Export JSON (.json)\u2026"},
    CatalogEntry{"menu.export_txt", "Export Plain Text (.txt)\u2026"},
    CatalogEntry{"menu.export_pdf", "Export Capture Report (.pdf)\u2026"},
    CatalogEntry{"menu.export_html", "Export HTML Report (.html)\u2026"},
    CatalogEntry{"menu.export_brief", "Export Capture Summary (.md)\u2026"},
    CatalogEntry{"menu.copy_summary", "Copy Capture Summary"},
    CatalogEntry{"menu.jump_error", "Jump to Next Error"},
    CatalogEntry{"menu.find_trace", "Find in Trace\u2026"},
    CatalogEntry{"menu.shortcuts", "Keyboard Shortcuts"},
    CatalogEntry{"tool.record", "Capture"},
    CatalogEntry{"tool.setup_capture", "Enable Capture"},
    CatalogEntry{"tool.repair_usbpcap", "Setup USBPcap"},
    CatalogEntry{"tool.stop", "Stop"},
    CatalogEntry{"tool.pause", "Pause"},
    CatalogEntry{"tool.resume", "Resume"},
    CatalogEntry{"tool.clear", "Clear"},
    CatalogEntry{"tool.trigger", "Trigger"},
    // The titles the program gives a session of its own.
    CatalogEntry{"session.initial_title", "USB Live Capture"},
    CatalogEntry{"session.live_title", "Live USB Capture"},
};

// Holds the same keys as kBase, in the same order, which makes the two easy to compare by eye. A
// key added, renamed or removed in one array needs the same change in the other, because nothing
// here checks that they agree.
constexpr std::array kSimplifiedChinese{
    CatalogEntry{"drop.overlay", "松开以在 Quillon 中分析 {file}"},
    CatalogEntry{"menu.capture", "抓包"},
    CatalogEntry{"menu.view", "视图"},
    CatalogEntry{"menu.export", "导出"},
    CatalogEntry{"menu.tools", "工具"},
    CatalogEntry{"menu.open_capture", "打开抓包文件 (.qtrace / .pcap / .pcapng)\u2026"},
    CatalogEntry{"menu.launcher", "快速开始与最近文件"},
    CatalogEntry{"menu.examples", "示例抓包"},
    CatalogEntry{"menu.save_session", "保存会话 (.qtrace)\u2026"},
    CatalogEntry{"menu.start_capture", "开始实时抓包"},
    CatalogEntry{"menu.pause_capture", "暂停抓包"},
    CatalogEntry{"menu.resume_capture", "继续抓包"},
    CatalogEntry{"menu.stop_capture", "停止抓包"},
    CatalogEntry{"menu.clear_session", "清空记录"},
    CatalogEntry{"menu.trigger_config", "抓包停止触发器\u2026"},
    CatalogEntry{"menu.refresh_env", "刷新适配器与 USB 设备"},
    CatalogEntry{"menu.linux_access", "Linux usbmon 权限配置\u2026"},
    CatalogEntry{"tab.trace", "抓包追踪"},
    CatalogEntry{"tab.descriptors", "描述符树"},
    CatalogEntry{"menu.toggle_sidebar", "切换设备侧栏"},
    CatalogEntry{"menu.toggle_scope", "切换总线示波器"},
    CatalogEntry{"menu.export_pcapng", "导出 Wireshark 抓包 (.pcapng)\u2026"},
    CatalogEntry{"menu.export_csv", "导出 CSV 表格 (.csv)\u2026"},
    CatalogEntry{"menu.export_json", "导出 JSON (.json)\u2026"},
    CatalogEntry{"menu.export_txt", "导出纯文本 (.txt)\u2026"},
    CatalogEntry{"menu.export_pdf", "导出抓包报告 (.pdf)\u2026"},
    CatalogEntry{"menu.export_html", "导出 HTML 报告 (.html)\u2026"},
    CatalogEntry{"menu.export_brief", "导出抓包摘要 (.md)\u2026"},
    CatalogEntry{"menu.copy_summary", "复制抓包摘要"},
    CatalogEntry{"menu.jump_error", "跳至下一处错误"},
    CatalogEntry{"menu.find_trace", "在抓包中查找\u2026"},
    CatalogEntry{"menu.shortcuts", "快捷键一览"},
    CatalogEntry{"tool.record", "抓包"},
    CatalogEntry{"tool.setup_capture", "启用抓包"},
    CatalogEntry{"tool.repair_usbpcap", "配置 USBPcap"},
    CatalogEntry{"tool.stop", "停止"},
    CatalogEntry{"tool.pause", "暂停"},
    CatalogEntry{"tool.resume", "继续"},
    CatalogEntry{"tool.clear", "清空"},
    CatalogEntry{"tool.trigger", "触发器"},
    // The titles the program gives a session of its own.
    CatalogEntry{"session.initial_title", "USB 实时抓包"},
    CatalogEntry{"session.live_title", "实时 USB 抓包"},
};

// Pairs each translated array with its language. English has no row because kBase is handed to the
// catalog separately; a further language needs its own array and one more row here.
const std::array kTables{
    orvik::LanguageTable{kSimplifiedChinese, orvik::Language::SimplifiedChinese},
};

}  // namespace

// The span refers to a constexpr array with static storage, so it stays valid for the whole run
// and callers need not copy the entries.
std::span<const orvik::CatalogEntry> app_catalog_base() { return kBase; }

orvik::Catalog app_catalog_in(orvik::Language language) { return orvik::Catalog{kBase, kTables, language}; }

// The language is read once, at the call, and passed on as a plain value.
orvik::Catalog make_app_catalog(const orvik::Context& ctx) { return app_catalog_in(orvik::get_active_language(ctx)); }

// The result is a view that owns no characters. When the title comes back unchanged it still
// refers to model.title's text, so use or copy it before the model is changed or destroyed.
std::string_view shown_session_title(const orvik::Catalog& app, const SessionModel& model) {
  const std::string_view title = model.title;
  const SessionSource::Kind source = model.source.kind;
  // Only Ready and Live sessions go on to the lookup. Any other kind keeps its title exactly, even
  // one that happens to read "USB Live Capture" like a built-in title.
  if (source != SessionSource::Kind::Ready && source != SessionSource::Kind::Live) return title;
  // The "session." prefix goes with the lookup because these titles sit under that group of keys.
  // For example, "Live USB Capture" is the base text of session.live_title, whose Chinese entry is
  // "实时 USB 抓包". If the lookup yields no value, the stored title is shown as it is.
  return orvik::translate_english(app, "session.", title).value_or(title);
}

}  // namespace quillon
