/*
 * Holds the descriptor view's texts in English and Simplified Chinese and wraps them in a
 * catalogue for one language. The English table is the base, and the Chinese one is reached
 * through kTables. descriptor_catalog reads the active language from the context and hands it to
 * descriptor_catalog_in, which joins the base, the tables and the language. The arrays are
 * constants with static storage, so views over them hold for the life of the program.
 */
#include "ui/descriptor_texts.h"

#include <array>

#include "orvik-core/i18n/window.h"

namespace quillon {
namespace {

using orvik::CatalogEntry;

// The size is written out: an entry too many fails to compile, but a missing one may go unnoticed,
// so change 47 together with the list. Names in braces are placeholders and must keep their
// spelling. The desc.stat_ keys for vid_pid, bus_addr, speed and interfaces are the ones
// make_device_row writes into its stats, so a rename has to happen in both places.
constexpr std::array<CatalogEntry, 47> kEnglish{{
    {"desc.tree_title", "USB Topology & Descriptors"},
    {"desc.empty",
     "No USB descriptors captured in this session yet. Capture device enumeration or open a trace with "
     "GET_DESCRIPTOR responses."},
    {"desc.stat_vid_pid", "VID : PID"},
    {"desc.stat_bus_addr", "BUS / ADDR"},
    {"desc.stat_speed", "LINK SPEED"},
    {"desc.stat_interfaces", "INTERFACES"},
    {"desc.stat_fields", "FIELDS"},
    {"desc.stat_children", "CHILDREN"},
    {"desc.stat_wire", "WIRE BYTES"},
    {"desc.stat_packet", "SOURCE PACKET"},
    {"desc.frame", "frame {}"},
    {"desc.jump_packet", "Jump to Transfer"},
    {"desc.copy_fields", "Copy Fields"},
    {"desc.spec_card", "Descriptor Specification"},
    {"desc.findings", "{count} fields"},
    {"desc.col_field", "Field"},
    {"desc.col_value", "Value"},
    {"desc.no_fields_title", "No parsed fields"},
    {"desc.no_fields_desc", "Select a device or descriptor node on the left to inspect its fields."},
    {"desc.children_card", "Child Descriptors & Endpoints"},
    {"desc.diag_card", "Enumeration & Descriptor Findings"},
    {"desc.firmware_fix", "Note: {fix}"},
    {"desc.raw_hex_title", "Raw Descriptor Wire Bytes"},
    {"inspector.copy_hex", "Copy Hex"},
    {"desc.f_device_name", "Device Name"},
    {"desc.f_vid_pid", "VID : PID"},
    {"desc.f_bus_addr", "Bus / Address"},
    {"desc.f_speed", "Link Speed"},
    {"desc.f_device_class", "Device Class"},
    {"desc.f_manufacturer", "Manufacturer"},
    {"desc.f_serial", "Serial Number"},
    {"desc.f_interface_n", "Interface #{n}"},
    {"desc.f_read_in", "Read in"},
    {"desc.kind_device", "USB Device"},
    {"desc.v_bus_addr", "Bus {bus} \u00b7 Address {address}"},
    {"desc.v_bus_addr_short", "Bus {bus} \u00b7 Addr {address}"},
    {"desc.v_unspecified", "Unspecified"},
    {"desc.v_unbound", "unbound"},
    {"desc.v_low_speed", "Low-Speed"},
    {"desc.v_full_speed", "Full-Speed"},
    {"desc.v_high_speed", "High-Speed"},
    {"desc.v_super_speed", "SuperSpeed"},
    {"desc.v_super_speed_plus", "SuperSpeed+"},
    {"finding.failed_title", "USB transfer failed on {endpoint}"},
    {"finding.failed_cause",
     "The host controller or class driver rejected the transfer or the device returned an error."},
    {"finding.failed_action",
     "Inspect the setup packet, endpoint state, device firmware logs, and recent disconnect/reset events."},
    // A device row's summary line.
    {"desc.v_bus_addr_compact", "Bus {bus} Addr {address}"},
}};

// Has the same 47 keys in the same order as kEnglish, so a new text goes into both lists.
// Placeholders keep their names but may move within the sentence: {endpoint} ends the English
// failure title and opens the Chinese one.
constexpr std::array<CatalogEntry, 47> kSimplifiedChinese{{
    {"desc.tree_title", "USB 拓扑与描述符树"},
    {"desc.empty", "当前会话尚未捕获 USB 描述符。请抓取设备枚举过程或打开包含 GET_DESCRIPTOR 的抓包。"},
    {"desc.stat_vid_pid", "厂商 : 产品 ID"},
    {"desc.stat_bus_addr", "总线 / 地址"},
    {"desc.stat_speed", "协商速率"},
    {"desc.stat_interfaces", "接口数量"},
    {"desc.stat_fields", "解析字段"},
    {"desc.stat_children", "子节点数"},
    {"desc.stat_wire", "原始字节"},
    {"desc.stat_packet", "来源数据包"},
    {"desc.frame", "帧 {}"},
    {"desc.jump_packet", "跳转到抓包事务"},
    {"desc.copy_fields", "复制字段"},
    {"desc.spec_card", "描述符规格字段"},
    {"desc.findings", "{count} 个字段"},
    {"desc.col_field", "字段"},
    {"desc.col_value", "解析值"},
    {"desc.no_fields_title", "暂无解析字段"},
    {"desc.no_fields_desc", "在左侧选择设备或描述符节点以查看详细字段。"},
    {"desc.children_card", "下级描述符与端点"},
    {"desc.diag_card", "枚举与描述符诊断"},
    {"desc.firmware_fix", "说明：{fix}"},
    {"desc.raw_hex_title", "原始描述符字节 (Hex / ASCII)"},
    {"inspector.copy_hex", "复制 Hex"},
    {"desc.f_device_name", "设备名称"},
    {"desc.f_vid_pid", "厂商 : 产品 ID"},
    {"desc.f_bus_addr", "总线 / 地址"},
    {"desc.f_speed", "连接速率"},
    {"desc.f_device_class", "设备类别"},
    {"desc.f_manufacturer", "制造商"},
    {"desc.f_serial", "设备序列号"},
    {"desc.f_interface_n", "接口 #{n}"},
    {"desc.f_read_in", "读取于"},
    {"desc.kind_device", "USB 设备"},
    {"desc.v_bus_addr", "总线 {bus} \u00b7 地址 {address}"},
    {"desc.v_bus_addr_short", "总线 {bus} \u00b7 地址 {address}"},
    {"desc.v_unspecified", "未指定"},
    {"desc.v_unbound", "未绑定驱动"},
    {"desc.v_low_speed", "低速"},
    {"desc.v_full_speed", "全速"},
    {"desc.v_high_speed", "高速"},
    {"desc.v_super_speed", "超高速"},
    {"desc.v_super_speed_plus", "超高速+"},
    {"finding.failed_title", "{endpoint} 上的 USB 传输失败"},
    {"finding.failed_cause", "主机控制器或类驱动拒绝了该传输，或设备返回了错误。"},
    {"finding.failed_action", "请检查 SETUP 包、端点状态、设备固件日志以及最近的断开/复位事件。"},
    // A device row's summary line.
    {"desc.v_bus_addr_compact", "总线 {bus} 地址 {address}"},
}};

// Lists translations; English is not among them, as it is passed separately as the base. A further
// language needs its own array, an entry here and a larger count. The span refers to the array
// above, which must be declared first.
constexpr std::array<orvik::LanguageTable, 1> kTables{{
    {std::span<const CatalogEntry>(kSimplifiedChinese), orvik::Language::SimplifiedChinese},
}};

}  // namespace

std::span<const CatalogEntry> descriptor_catalog_base() { return kEnglish; }

// Needs no context, so a catalogue can be had for a given language whatever the active one is.
orvik::Catalog descriptor_catalog_in(orvik::Language language) {
  return orvik::Catalog{descriptor_catalog_base(), kTables, language};
}

// The language is read at the time of the call, so a catalogue made before a language switch was
// given the earlier one.
orvik::Catalog descriptor_catalog(const orvik::Context& ctx) {
  return descriptor_catalog_in(orvik::get_active_language(ctx));
}

}  // namespace quillon
