/*
 * Holds the dialog and start-up texts as constant tables and builds catalogues over them. A text
 * is reached in one of two ways: by its key through a catalogue, or, for file dialog titles and
 * file types, by its English wording, which is searched for among the "path.kind." keys. The
 * second way makes those English strings lookup keys as well as texts, so rewording one here
 * without rewording the dialog's own description makes the lookup miss, and the English is shown
 * in each language. Nothing here changes at run time, and the only state read is the window's
 * active language.
 */
#include "ui/dialog_catalog.h"

#include <array>

#include "orvik-core/i18n/window.h"

namespace quillon {
namespace {

using orvik::CatalogEntry;

// The English text of each key, and the fallback when a translation lacks one. Names in braces,
// such as {path} or {count}, are places for values, so they must keep their spelling in each
// table. The same word may stand under several keys, as "Cancel" does for four dialogs, so one can
// be reworded alone. The "path.kind." texts must stay different from one another, since they are
// searched by wording: "USB Captures" has to lead to one key. Each element spells out CatalogEntry
// because std::array deduces its type from elements of one type.
constexpr std::array kBase{
    // Settings.
    CatalogEntry{"settings.title", "Settings"},
    CatalogEntry{"settings.appearance", "Appearance"},
    CatalogEntry{"settings.theme", "Color Theme"},
    CatalogEntry{"settings.theme_dark", "Dark"},
    CatalogEntry{"settings.theme_light", "Light"},
    CatalogEntry{"settings.theme_system", "System"},
    CatalogEntry{"settings.language", "Language"},
    CatalogEntry{"settings.capture", "Capture Defaults"},
    CatalogEntry{"settings.snaplen", "Snapshot Length (bytes)"},
    CatalogEntry{"settings.snap_4k", "4 KB (Fast)"},
    CatalogEntry{"settings.snap_64k", "64 KB (Default)"},
    CatalogEntry{"settings.snap_256k", "256 KB (Large)"},
    // Stop trigger.
    CatalogEntry{"trigger.title", "Capture Stop Trigger"},
    CatalogEntry{"trigger.subtitle",
                 "Automatically stop live USB capture when a hardware error, endpoint, payload, or count condition "
                 "matches."},
    CatalogEntry{"trigger.enable", "Arm automatic stop trigger"},
    CatalogEntry{"trigger.armed", "ARMED"},
    CatalogEntry{"trigger.standby", "STANDBY"},
    CatalogEntry{"trigger.section_event", "ERROR & STATUS CONDITION"},
    CatalogEntry{"trigger.status_err", "Stop on any USB error / STALL status (< 0)"},
    CatalogEntry{"trigger.status_hint",
                 "Stops immediately on -EPIPE (STALL), -EPROTO, -ETIMEDOUT, or host controller errors."},
    CatalogEntry{"trigger.section_filters", "MATCH FILTERS (OPTIONAL)"},
    CatalogEntry{"trigger.endpoint", "Endpoint (e.g. 0x02 or 0x81 IN)"},
    CatalogEntry{"trigger.endpoint_ph", "Any endpoint"},
    CatalogEntry{"trigger.limit", "Max packet count limit"},
    CatalogEntry{"trigger.limit_ph", "e.g. 5000"},
    CatalogEntry{"trigger.ascii", "Payload ASCII contains"},
    CatalogEntry{"trigger.ascii_ph", "e.g. ERROR or AT+RST"},
    CatalogEntry{"trigger.hex", "Payload Hex contains"},
    CatalogEntry{"trigger.hex_ph", "e.g. a5 5a ff"},
    CatalogEntry{"trigger.apply", "Apply Trigger"},
    CatalogEntry{"trigger.reset", "Reset"},
    CatalogEntry{"trigger.cancel", "Cancel"},
    CatalogEntry{"trigger.endpoint_invalid", "Not an endpoint: use 0x81, 0x81 IN or 129"},
    CatalogEntry{"trigger.limit_invalid", "Not a whole number, e.g. 5000"},
    CatalogEntry{"trigger.limit_zero", "0 stops nothing: use 1 or more"},
    CatalogEntry{"trigger.hex_invalid", "Not hex bytes, e.g. 55 53 42 43"},
    // Linux capture access.
    CatalogEntry{"linux.title", "Linux usbmon Capture Access"},
    CatalogEntry{"linux.ready_badge", "READY"},
    CatalogEntry{"linux.needed_badge", "ACCESS REQUIRED"},
    CatalogEntry{"linux.readable", "Capture ready \u00b7 readable adapters: {adapters}"},
    CatalogEntry{"linux.explain",
                 "Live Linux USB capture needs the usbmon kernel module loaded and read ACL permission on "
                 "/dev/usbmon*. Click below to enable automatically (never run the GUI with sudo)."},
    CatalogEntry{"linux.manual", "Manual terminal fallback:"},
    CatalogEntry{"linux.copy_cmds", "Copy Commands"},
    CatalogEntry{"linux.fix_btn", "Enable Access (pkexec)"},
    CatalogEntry{"linux.refresh", "Refresh"},
    CatalogEntry{"linux.close", "Close"},
    // Help dialogs.
    CatalogEntry{"menu.shortcuts", "Keyboard Shortcuts"},
    // Start-up screen.
    CatalogEntry{"startup.tagline",
                 "Native USB packet capture \u00b7 live usbmon/USBPcap \u00b7 class decoders \u00b7 descriptors"},
    CatalogEntry{"startup.live_title", "Start Live USB Capture"},
    CatalogEntry{"startup.live_hint", "usbmon \u00b7 USBPcap \u00b7 macOS XHC"},
    CatalogEntry{"sidebar.active_count", "{count} detected"},
    CatalogEntry{"startup.open_title", "Open Capture File"},
    CatalogEntry{"startup.open_hint", ".qtrace \u00b7 .pcap \u00b7 .pcapng \u00b7 drop"},
    CatalogEntry{"startup.recents_title", "Recent Captures"},
    CatalogEntry{"startup.recents_empty", "Saved .qtrace sessions and opened .pcap/.pcapng files appear here."},
    CatalogEntry{"startup.clear_recents", "Clear"},
    CatalogEntry{"startup.examples_hint", "Optional sample captures:"},
    CatalogEntry{"startup.inspect_btn", "Open Workbench"},
    CatalogEntry{"startup.offline_badge", "100% Local & Offline \u00b7 Native C++ engine"},
    // The typed-path dialog, where the desktop has no file chooser.
    // Unsaved changes.
    CatalogEntry{"unsaved.title", "Save changes to {name} before closing?"},
    CatalogEntry{"unsaved.title_open", "Save changes to {name} before opening another capture?"},
    CatalogEntry{"unsaved.title_clear", "Save changes to {name} before clearing the trace?"},
    CatalogEntry{"unsaved.title_live", "Save changes to {name} before starting a live capture?"},
    CatalogEntry{"unsaved.body", "Your bookmarks, notes and captured traffic are lost if you don't save them."},
    CatalogEntry{"unsaved.save", "Save"},
    CatalogEntry{"unsaved.discard", "Don't Save"},
    CatalogEntry{"unsaved.cancel", "Cancel"},
    // Taking off a bookmark that holds a note.
    CatalogEntry{"bookmark.remove_title", "Remove the bookmark and its note?"},
    CatalogEntry{"bookmark.remove", "Remove"},
    CatalogEntry{"bookmark.cancel", "Cancel"},
    CatalogEntry{"path.no_portal",
                 "No file chooser on this desktop (no desktop portal is running) \u2014 type a path instead."},
    CatalogEntry{"path.field", "File path"},
    CatalogEntry{"path.placeholder", "Type a path, e.g. ~/captures/device.pcapng"},
    CatalogEntry{"path.hint", "Tab completes names from the folder \u00b7 Enter confirms \u00b7 Esc cancels"},
    CatalogEntry{"path.matches", "Matches: {names}"},
    CatalogEntry{"path.open", "Open"},
    CatalogEntry{"path.save", "Save"},
    CatalogEntry{"path.export", "Export"},
    CatalogEntry{"path.cancel", "Cancel"},
    CatalogEntry{"path.replace", "Replace"},
    CatalogEntry{"path.ask_replace", "\u201c{name}\u201d already exists. Replace it?"},
    CatalogEntry{"path.err_empty", "Type the path of a file."},
    CatalogEntry{"path.err_not_capture", "Not a capture file: {path}"},
    CatalogEntry{"path.err_missing", "No file at {path}."},
    CatalogEntry{"path.err_folder", "{path} is a folder \u2014 type a file name."},
    CatalogEntry{"path.err_not_file", "{path} is not a regular file."},
    CatalogEntry{"path.err_unreadable", "{path} cannot be read."},
    CatalogEntry{"path.err_too_long", "{path}: path too long."},
    CatalogEntry{"path.err_parent_not_folder", "{path} is not a folder."},
    CatalogEntry{"path.err_folder_readonly", "The folder {path} cannot be written to."},
    CatalogEntry{"path.err_readonly", "{path} is read-only."},
    // Linux capture access once the pkexec repair is no longer offered.
    CatalogEntry{"linux.explain_manual",
                 "Live Linux USB capture needs the usbmon kernel module loaded and read ACL permission on "
                 "/dev/usbmon*. Run the commands below in a terminal, then Refresh (never run the GUI with sudo)."},
    // The file dialogs' titles and file types, as each kind of dialog names them.
    CatalogEntry{"path.kind.open_title", "Open USB Capture"},
    CatalogEntry{"path.kind.open_files", "USB Captures"},
    CatalogEntry{"path.kind.save_title", "Save Quillon Session"},
    CatalogEntry{"path.kind.save_files", "Quillon Session"},
    CatalogEntry{"path.kind.pcapng_title", "Export Wireshark PCAPNG Capture"},
    CatalogEntry{"path.kind.pcapng_files", "PCAPNG Capture"},
    CatalogEntry{"path.kind.csv_title", "Export Transaction CSV"},
    CatalogEntry{"path.kind.csv_files", "CSV Spreadsheet"},
    CatalogEntry{"path.kind.json_title", "Export JSON Report"},
    CatalogEntry{"path.kind.json_files", "JSON"},
    CatalogEntry{"path.kind.text_title", "Export Plain-Text Report"},
    CatalogEntry{"path.kind.text_files", "Text"},
    CatalogEntry{"path.kind.html_title", "Export HTML Lab Report"},
    CatalogEntry{"path.kind.html_files", "HTML Report"},
    CatalogEntry{"path.kind.pdf_title", "Export PDF Lab Report"},
    CatalogEntry{"path.kind.pdf_files", "PDF Document"},
    CatalogEntry{"path.kind.markdown_title", "Export Capture Summary (Markdown)"},
    CatalogEntry{"path.kind.markdown_files", "Markdown"},
    // The about box's maker line.
    CatalogEntry{"about.maker", "Made by {maker} \u00b7 {address}"},
};

// Carries a row for every key of kBase, in the same order, which makes a gap easy to spot when a
// key is added. Placeholders are found by name, so a translation may move them: "Made by {maker}"
// becomes "{maker} 出品", with the name first. Texts that are the same in both languages, such as
// "startup.live_hint", are listed too. "linux.explain_manual" quotes the label of the
// "linux.refresh" button, “刷新状态”, so change those two together or the instruction will name a
// button that is not there.
constexpr std::array kSimplifiedChinese{
    CatalogEntry{"settings.title", "设置"},
    CatalogEntry{"settings.appearance", "外观"},
    CatalogEntry{"settings.theme", "色彩主题"},
    CatalogEntry{"settings.theme_dark", "深色"},
    CatalogEntry{"settings.theme_light", "浅色"},
    CatalogEntry{"settings.theme_system", "跟随系统"},
    CatalogEntry{"settings.language", "界面语言"},
    CatalogEntry{"settings.capture", "抓包默认参数"},
    CatalogEntry{"settings.snaplen", "最大抓取字节数（快照长度）"},
    CatalogEntry{"settings.snap_4k", "4 KB (高速)"},
    CatalogEntry{"settings.snap_64k", "64 KB (默认)"},
    CatalogEntry{"settings.snap_256k", "256 KB (完整载荷)"},
    CatalogEntry{"trigger.title", "抓包停止触发器"},
    CatalogEntry{"trigger.subtitle", "实时抓包命中错误、端点、载荷或包数上限时自动停止采集。"},
    CatalogEntry{"trigger.enable", "启用自动停止触发器"},
    CatalogEntry{"trigger.armed", "已就绪"},
    CatalogEntry{"trigger.standby", "未启用"},
    CatalogEntry{"trigger.section_event", "错误与异常状态条件"},
    CatalogEntry{"trigger.status_err", "出现任意 USB 错误 / STALL 状态 (< 0) 时停止"},
    CatalogEntry{"trigger.status_hint", "出现 -EPIPE (STALL)、-EPROTO、-ETIMEDOUT 等主机控制器错误时立即停止。"},
    CatalogEntry{"trigger.section_filters", "匹配过滤条件（可选）"},
    CatalogEntry{"trigger.endpoint", "指定端点（如 0x02 或 0x81 IN）"},
    CatalogEntry{"trigger.endpoint_ph", "任意端点"},
    CatalogEntry{"trigger.limit", "最大抓包数量上限"},
    CatalogEntry{"trigger.limit_ph", "例如 5000"},
    CatalogEntry{"trigger.ascii", "载荷 ASCII 包含"},
    CatalogEntry{"trigger.ascii_ph", "例如 ERROR 或 AT+RST"},
    CatalogEntry{"trigger.hex", "载荷 Hex 包含"},
    CatalogEntry{"trigger.hex_ph", "例如 a5 5a ff"},
    CatalogEntry{"trigger.apply", "应用触发器"},
    CatalogEntry{"trigger.reset", "重置条件"},
    CatalogEntry{"trigger.cancel", "取消"},
    CatalogEntry{"trigger.endpoint_invalid", "不是端点：请用 0x81、0x81 IN 或 129"},
    CatalogEntry{"trigger.limit_invalid", "不是整数，例如 5000"},
    CatalogEntry{"trigger.limit_zero", "0 不会停止抓包：请填 1 或以上"},
    CatalogEntry{"trigger.hex_invalid", "不是十六进制字节，例如 55 53 42 43"},
    CatalogEntry{"linux.title", "Linux usbmon 抓包权限配置"},
    CatalogEntry{"linux.ready_badge", "已就绪"},
    CatalogEntry{"linux.needed_badge", "需要授权"},
    CatalogEntry{"linux.readable", "抓包已就绪 \u00b7 可用适配器：{adapters}"},
    CatalogEntry{"linux.explain",
                 "Linux 实时 USB 抓包需要加载 usbmon 内核模块并授予 /dev/usbmon* "
                 "读取权限。点击下方按钮自动完成授权（请勿使用 sudo 直接启动图形界面）。"},
    CatalogEntry{"linux.manual", "手动终端备选命令："},
    CatalogEntry{"linux.copy_cmds", "复制命令"},
    CatalogEntry{"linux.fix_btn", "一键启用抓包权限 (pkexec)"},
    CatalogEntry{"linux.refresh", "刷新状态"},
    CatalogEntry{"linux.close", "关闭"},
    CatalogEntry{"menu.shortcuts", "快捷键一览"},
    CatalogEntry{"startup.tagline",
                 "原生 USB 抓包与协议分析仪 \u00b7 实时抓包 \u00b7 类协议解码 \u00b7 描述符树"},
    CatalogEntry{"startup.live_title", "开始实时 USB 抓包"},
    CatalogEntry{"startup.live_hint", "usbmon \u00b7 USBPcap \u00b7 macOS XHC"},
    CatalogEntry{"sidebar.active_count", "已检测 {count} 台"},
    CatalogEntry{"startup.open_title", "打开抓包文件"},
    CatalogEntry{"startup.open_hint", ".qtrace \u00b7 .pcap \u00b7 .pcapng \u00b7 拖入"},
    CatalogEntry{"startup.recents_title", "最近打开"},
    CatalogEntry{"startup.recents_empty", "保存的 .qtrace 会话与打开的 .pcap/.pcapng 文件会显示在这里。"},
    CatalogEntry{"startup.clear_recents", "清除"},
    CatalogEntry{"startup.examples_hint", "可选示例抓包："},
    CatalogEntry{"startup.inspect_btn", "进入工作台"},
    CatalogEntry{"startup.offline_badge", "100% 本地离线 \u00b7 原生 C++ 引擎"},
    CatalogEntry{"unsaved.title", "关闭前保存对 {name} 的更改吗？"},
    CatalogEntry{"unsaved.title_open", "打开其他抓包前保存对 {name} 的更改吗？"},
    CatalogEntry{"unsaved.title_clear", "清空记录前保存对 {name} 的更改吗？"},
    CatalogEntry{"unsaved.title_live", "开始实时抓包前保存对 {name} 的更改吗？"},
    CatalogEntry{"unsaved.body", "如果不保存，书签、备注和已抓取的流量都会丢失。"},
    CatalogEntry{"unsaved.save", "保存"},
    CatalogEntry{"unsaved.discard", "不保存"},
    CatalogEntry{"unsaved.cancel", "取消"},
    CatalogEntry{"bookmark.remove_title", "删除书签及其笔记吗？"},
    CatalogEntry{"bookmark.remove", "删除"},
    CatalogEntry{"bookmark.cancel", "取消"},
    CatalogEntry{"path.no_portal", "此桌面没有文件选择器（未运行桌面门户）\u2014 请直接输入路径。"},
    CatalogEntry{"path.field", "文件路径"},
    CatalogEntry{"path.placeholder", "输入路径，例如 ~/captures/device.pcapng"},
    CatalogEntry{"path.hint", "Tab 按文件夹内容补全 \u00b7 Enter 确认 \u00b7 Esc 取消"},
    CatalogEntry{"path.matches", "匹配：{names}"},
    CatalogEntry{"path.open", "打开"},
    CatalogEntry{"path.save", "保存"},
    CatalogEntry{"path.export", "导出"},
    CatalogEntry{"path.cancel", "取消"},
    CatalogEntry{"path.replace", "替换"},
    CatalogEntry{"path.ask_replace", "\u201c{name}\u201d已存在。要替换它吗？"},
    CatalogEntry{"path.err_empty", "请输入文件路径。"},
    CatalogEntry{"path.err_not_capture", "不是抓包文件：{path}"},
    CatalogEntry{"path.err_missing", "{path} 处没有文件。"},
    CatalogEntry{"path.err_folder", "{path} 是文件夹 \u2014 请输入文件名。"},
    CatalogEntry{"path.err_not_file", "{path} 不是普通文件。"},
    CatalogEntry{"path.err_unreadable", "无法读取 {path}。"},
    CatalogEntry{"path.err_too_long", "{path}：路径过长。"},
    CatalogEntry{"path.err_parent_not_folder", "{path} 不是文件夹。"},
    CatalogEntry{"path.err_folder_readonly", "无法写入文件夹 {path}。"},
    CatalogEntry{"path.err_readonly", "{path} 是只读文件。"},
    // Linux capture access once the pkexec repair is no longer offered.
    CatalogEntry{"linux.explain_manual",
                 "Linux 实时 USB 抓包需要加载 usbmon 内核模块并授予 /dev/usbmon* "
                 "读取权限。请在终端中运行下方命令，然后点击“刷新状态”（请勿使用 sudo 直接启动图形界面）。"},
    // The file dialogs' titles and file types, as each kind of dialog names them.
    CatalogEntry{"path.kind.open_title", "打开 USB 抓包文件"},
    CatalogEntry{"path.kind.open_files", "USB 抓包文件"},
    CatalogEntry{"path.kind.save_title", "保存 Quillon 会话"},
    CatalogEntry{"path.kind.save_files", "Quillon 会话文件"},
    CatalogEntry{"path.kind.pcapng_title", "导出 Wireshark PCAPNG 抓包"},
    CatalogEntry{"path.kind.pcapng_files", "PCAPNG 抓包文件"},
    CatalogEntry{"path.kind.csv_title", "导出事务 CSV 表格"},
    CatalogEntry{"path.kind.csv_files", "CSV 表格"},
    CatalogEntry{"path.kind.json_title", "导出 JSON 报告"},
    CatalogEntry{"path.kind.json_files", "JSON 文件"},
    CatalogEntry{"path.kind.text_title", "导出纯文本报告"},
    CatalogEntry{"path.kind.text_files", "文本文件"},
    CatalogEntry{"path.kind.html_title", "导出 HTML 实验报告"},
    CatalogEntry{"path.kind.html_files", "HTML 报告"},
    CatalogEntry{"path.kind.pdf_title", "导出 PDF 实验报告"},
    CatalogEntry{"path.kind.pdf_files", "PDF 文档"},
    CatalogEntry{"path.kind.markdown_title", "导出抓包摘要 (Markdown)"},
    CatalogEntry{"path.kind.markdown_files", "Markdown 文件"},
    // The about box's maker line.
    CatalogEntry{"about.maker", "{maker} 出品 \u00b7 {address}"},
};

// One row per translated language, pairing its entries with the language they serve. English has
// no row because kBase already is the English text. A further language needs its own array above
// this point, since the row refers to it, and a row here; the functions below then take it up
// without a change.
constexpr std::array kTables{
    orvik::LanguageTable{kSimplifiedChinese, orvik::Language::SimplifiedChinese},
};

}  // namespace

// The span looks straight at kBase, which lives as long as the program, so a caller may keep it.
// It gives the English entries only; the translations are reached through a catalogue.
std::span<const CatalogEntry> dialog_catalog_base() { return kBase; }

// Joins the base, the translations and the wanted language into one catalogue. With
// SimplifiedChinese the key "path.open" gives "打开"; with English, which has no row in kTables, it
// gives "Open" from the base. The arrays have static storage, so they outlast any catalogue built
// over them. The language is fixed at this call, and another language takes another catalogue.
orvik::Catalog dialog_catalog_in(orvik::Language language) { return orvik::Catalog{kBase, kTables, language}; }

// Goes from English wording to translation, for callers that hold a text and no key. In Chinese
// "PDF Document" gives "PDF 文档", found through "path.kind.pdf_files". The wording has to match the
// base entry, so "PDF Documents" is not found and comes back unchanged. In that case the returned
// view is the caller's own `english`, so the characters behind it must live as long as the result
// is used.
std::string_view localize_file_dialog_text(const orvik::Catalog& catalog, std::string_view english) {
  // The prefix keeps the search to the file dialog texts, so an equal wording under some other
  // group of keys cannot be picked. No match is an ordinary outcome, not an error: a title that is
  // absent from the catalogue is shown as it was given.
  return orvik::translate_english(catalog, "path.kind.", english).value_or(english);
}

// Splits the line in two, translates the front and joins the parts again. "JSON (*.json)" is cut
// at position 4 into "JSON" and " (*.json)", and in Chinese becomes "JSON 文件 (*.json)". The split
// is needed because the catalogue holds labels without endings, so looking up the whole line would
// find nothing. The result is a new string and does not depend on the life of `filter`.
std::string localize_file_dialog_filter(const orvik::Catalog& catalog, std::string_view filter) {
  // "USB Captures (*.cap, *.pcap)": the label, then the endings as they are.
  const std::size_t endings = filter.find(" (*.");
  // A line with no endings is looked up whole, so a bare "JSON" is translated too. This return
  // also guards the code below: substr would throw std::out_of_range if it were told to start at
  // npos.
  if (endings == std::string_view::npos) return std::string(localize_file_dialog_text(catalog, filter));
  // The label is copied into a string first, as two string views cannot be joined with +. The
  // second part still starts with its space, so none is added between them.
  return std::string(localize_file_dialog_text(catalog, filter.substr(0, endings))) +
         std::string(filter.substr(endings));
}

// Reads the language afresh at each call, so a catalogue made after the user switches language
// follows the switch, while one kept from before still answers in the old language. Make it where
// it is used instead of storing it.
orvik::Catalog make_dialog_catalog(const orvik::Context& ctx) {
  return dialog_catalog_in(orvik::get_active_language(ctx));
}

}  // namespace quillon
