#include "ui/inspector_catalog.h"

#include <array>

#include "orvik-core/i18n/window.h"

namespace quillon {
namespace {

using orvik::CatalogEntry;
using orvik::Language;
using orvik::LanguageTable;

constexpr std::array kBase = {
    CatalogEntry{"inspector.decoded", "Decoded Fields"},
    CatalogEntry{"inspector.hex", "Hex / ASCII"},
    CatalogEntry{"inspector.codegen", "Codegen"},
    CatalogEntry{"inspector.notes", "Notes"},
    CatalogEntry{"inspector.copy_code", "Copy Snippet"},
    CatalogEntry{"inspector.filter_ep", "Filter EP"},
    CatalogEntry{"inspector.bookmark", "Bookmark"},
    CatalogEntry{"inspector.bookmarked", "Bookmarked"},
    CatalogEntry{"inspector.empty",
                 "Select any USB transaction to inspect setup fields, decoded class events, raw hex, and reproducer "
                 "code."},
    CatalogEntry{"inspector.metadata", "TRANSACTION METADATA"},
    CatalogEntry{"inspector.setup", "USB SETUP PACKET"},
    CatalogEntry{"inspector.evidence", "DECODED EVIDENCE & DESCRIPTORS"},
    CatalogEntry{"inspector.zero_payload", "Zero-length payload (status or control-only transfer)."},
    CatalogEntry{"inspector.bytes_captured", "{count} bytes captured"},
    CatalogEntry{"inspector.byte_captured", "{count} byte captured"},
    CatalogEntry{"inspector.copy_hex", "Copy Hex"},
    CatalogEntry{"inspector.copy_c", "Copy C Array"},
    CatalogEntry{"inspector.note_placeholder", "Annotate this USB transfer for team handoff or reports\u2026"},
    CatalogEntry{"inspector.save_note", "Save Note"},
    CatalogEntry{"inspector.placeholder_ids",
                 "Vendor and product id 0000:0000 are placeholders: the capture holds no device descriptor."},
    CatalogEntry{"insp.kv_packet_id", "Packet ID"},
    CatalogEntry{"insp.kv_urb_id", "URB ID"},
    CatalogEntry{"insp.kv_event", "Event"},
    CatalogEntry{"insp.kv_endpoint", "Endpoint"},
    CatalogEntry{"insp.kv_length", "Length"},
    CatalogEntry{"insp.kv_turnaround", "Turnaround"},
    CatalogEntry{"insp.kv_status", "Status"},
    CatalogEntry{"insp.kv_frames", "Frames"},
    CatalogEntry{"insp.kv_frame", "Frame"},
};

constexpr std::array kSimplifiedChinese = {
    CatalogEntry{"inspector.decoded", "字段解码"},
    CatalogEntry{"inspector.hex", "十六进制 / ASCII"},
    CatalogEntry{"inspector.codegen", "代码复现"},
    CatalogEntry{"inspector.notes", "笔记"},
    CatalogEntry{"inspector.copy_code", "复制代码"},
    CatalogEntry{"inspector.filter_ep", "仅看此端点"},
    CatalogEntry{"inspector.bookmark", "添加书签"},
    CatalogEntry{"inspector.bookmarked", "已加书签"},
    CatalogEntry{"inspector.empty", "点击任意 USB 事务即可查看 Setup 位域、类解码事件、原始字节与可运行代码。"},
    CatalogEntry{"inspector.metadata", "事务元数据"},
    CatalogEntry{"inspector.setup", "USB SETUP 控制包"},
    CatalogEntry{"inspector.evidence", "类解码证据与描述符"},
    CatalogEntry{"inspector.zero_payload", "零字节载荷（状态阶段或无数据控制传输）。"},
    CatalogEntry{"inspector.bytes_captured", "已捕获 {count} 字节"},
    CatalogEntry{"inspector.byte_captured", "已捕获 {count} 字节"},
    CatalogEntry{"inspector.copy_hex", "复制 Hex"},
    CatalogEntry{"inspector.copy_c", "复制 C 数组"},
    CatalogEntry{"inspector.note_placeholder", "为此 USB 传输添加排查笔记或交接说明…"},
    CatalogEntry{"inspector.save_note", "保存笔记"},
    CatalogEntry{"inspector.placeholder_ids", "厂商与产品 ID 0000:0000 为占位值：抓包中没有设备描述符。"},
    CatalogEntry{"insp.kv_packet_id", "数据包 ID"},
    CatalogEntry{"insp.kv_urb_id", "URB 编号"},
    CatalogEntry{"insp.kv_event", "事件类型"},
    CatalogEntry{"insp.kv_endpoint", "USB 端点"},
    CatalogEntry{"insp.kv_length", "数据长度"},
    CatalogEntry{"insp.kv_turnaround", "响应耗时"},
    CatalogEntry{"insp.kv_status", "传输状态"},
    CatalogEntry{"insp.kv_frames", "帧号"},
    CatalogEntry{"insp.kv_frame", "帧号"},
};

constexpr std::array kTables = {
    LanguageTable{kSimplifiedChinese, Language::SimplifiedChinese},
};

}  // namespace

std::span<const CatalogEntry> inspector_catalog_base() { return kBase; }

orvik::Catalog make_inspector_catalog(const orvik::Context& ctx) {
  return inspector_catalog_in(orvik::get_active_language(ctx));
}

orvik::Catalog inspector_catalog_in(orvik::Language language) { return orvik::Catalog{kBase, kTables, language}; }

}  // namespace quillon
