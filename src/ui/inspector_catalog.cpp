/*
 * Holds the inspector's texts in English and Simplified Chinese and builds the catalog that looks
 * them up by key. The English table is the base; the Chinese one is attached to it through
 * kTables. Fixed labels are fetched by key, but setup words and status meanings reach this code as
 * finished English text, so the two localize functions search the base table for that text, take
 * its key and translate the key. Their result depends on exact wording: a text that differs from
 * the base entry passes through untranslated.
 */
#include "ui/inspector_catalog.h"

#include <array>

#include "orvik-core/i18n/window.h"

namespace quillon {
namespace {

using orvik::CatalogEntry;
using orvik::Language;
using orvik::LanguageTable;

// The base table, and also the search table of the two localize functions. Changing an English
// text under "insp.setup." or "insp.status." therefore changes what those functions recognise, and
// the code that produces the text has to change with it. Among the status keys, "_win" marks texts
// that quote a USBD_STATUS name and "_mac" those that quote an IOKit or USBHost name; most others
// quote a negative errno. Within each of the two groups no English text occurs twice, which keeps
// the search unambiguous. The array's size is deduced, so there is no count to maintain.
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
    CatalogEntry{"insp.frame", "frame {}"},
    CatalogEntry{"insp.lengths", "{actual} actual / {requested} req ({captured} cap)"},
    // What a completion status says, as the status table words it in English.
    CatalogEntry{"insp.status.ok", "Transfer completed normally."},
    CatalogEntry{"insp.status.stall", "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID)."},
    CatalogEntry{"insp.status.stall_mac", "Endpoint returned a STALL handshake (kIOUSBPipeStalled)."},
    CatalogEntry{"insp.status.stall_mac_host", "Endpoint returned a STALL handshake (kUSBHostReturnPipeStalled)."},
    CatalogEntry{"insp.status.crc_win", "USB packet CRC check failed (USBD_STATUS_CRC)."},
    CatalogEntry{"insp.status.no_resp_win", "Device did not respond to token (USBD_STATUS_DEV_NOT_RESPONDING)."},
    CatalogEntry{"insp.status.bad_pid_win", "PID check failure on USB wire (USBD_STATUS_PID_CHECK_FAILURE)."},
    CatalogEntry{"insp.status.babble_win", "Device transmitted past packet boundary (USBD_STATUS_BABBLE_DETECTED)."},
    CatalogEntry{"insp.status.xact_win", "Host transaction error (USBD_STATUS_XACT_ERROR)."},
    CatalogEntry{"insp.status.cancel_win", "Transfer canceled by host driver (USBD_STATUS_CANCELED)."},
    CatalogEntry{"insp.status.short", "Short packet received (-EREMOTEIO: fewer bytes than requested)."},
    CatalogEntry{"insp.status.pending", "URB is in progress (-EINPROGRESS)."},
    CatalogEntry{"insp.status.timeout", "Transfer timed out waiting for device ACK/DATA (-ETIMEDOUT)."},
    CatalogEntry{"insp.status.shutdown", "Device disconnected or host controller shut down the pipe (-ESHUTDOWN)."},
    CatalogEntry{"insp.status.reset", "URB unlinked / port reset occurred (-ECONNRESET)."},
    CatalogEntry{"insp.status.overflow", "Babble / packet larger than wMaxPacketSize (-EOVERFLOW)."},
    CatalogEntry{"insp.status.eproto", "Low-level bus protocol error (-EPROTO: bitstuff, CRC, or bad PID)."},
    CatalogEntry{"insp.status.no_dev", "Target USB device was disconnected (-ENODEV)."},
    CatalogEntry{"insp.status.iso_part", "Isochronous transfer only partially completed (-EXDEV)."},
    CatalogEntry{"insp.status.cancel", "URB cancelled by host driver (-ENOENT)."},
    CatalogEntry{"insp.status.etime", "No response packet within the bus turn-around time (-ETIME)."},
    CatalogEntry{"insp.status.eilseq", "CRC mismatch on a received packet (-EILSEQ)."},
    CatalogEntry{"insp.status.enosr",
                 "Host controller could not fetch OUT data from memory fast enough (-ENOSR: buffer underrun)."},
    CatalogEntry{"insp.status.ecomm",
                 "Host controller could not store IN data in memory fast enough (-ECOMM: buffer overrun)."},
    CatalogEntry{"insp.status.einval",
                 "Host rejected the URB as invalid (-EINVAL: transfer type, interval or isochronous setup)."},
    CatalogEntry{"insp.status.eagain",
                 "Host could not schedule the transfer yet (-EAGAIN: isochronous start frame or queue full)."},
    CatalogEntry{"insp.status.invalid_win", "Host stack rejected a request parameter (USBD_STATUS_INVALID_PARAMETER)."},
    CatalogEntry{"insp.status.halted_win", "Endpoint is halted (USBD_STATUS_ENDPOINT_HALTED)."},
    CatalogEntry{"insp.status.no_dev_win", "Device is gone (USBD_STATUS_DEVICE_GONE)."},
    CatalogEntry{"insp.status.overrun_win",
                 "Device sent more data than the packet allowed (USBD_STATUS_DATA_OVERRUN)."},
    CatalogEntry{"insp.status.underrun_win", "Device sent less data than expected (USBD_STATUS_DATA_UNDERRUN)."},
    CatalogEntry{"insp.status.error_mac", "General I/O Kit error (kIOReturnError)."},
    CatalogEntry{"insp.status.no_dev_mac", "No such device (kIOReturnNoDevice)."},
    CatalogEntry{"insp.status.invalid_mac", "Invalid argument (kIOReturnBadArgument)."},
    CatalogEntry{"insp.status.busy_mac",
                 "Device is opened for exclusive access by another client (kIOReturnExclusiveAccess)."},
    CatalogEntry{"insp.status.io_error_mac", "General I/O error (kIOReturnIOError)."},
    CatalogEntry{"insp.status.timeout_mac", "I/O timed out (kIOReturnTimeout)."},
    CatalogEntry{"insp.status.underrun_mac", "Data underrun (kIOReturnUnderrun)."},
    CatalogEntry{"insp.status.overrun_mac", "Data overrun (kIOReturnOverrun)."},
    CatalogEntry{"insp.status.aborted_mac", "Transfer aborted by the host (kIOReturnAborted)."},
    CatalogEntry{"insp.status.no_resp_mac", "Device is not responding (kIOReturnNotResponding)."},
    CatalogEntry{"insp.status.crc_mac", "USB packet CRC check failed (kIOUSBCRCErr)."},
    CatalogEntry{"insp.status.bitstuff_mac", "Bit stuffing error on the bus (kIOUSBBitstufErr)."},
    CatalogEntry{"insp.status.toggle_mac", "Data toggle mismatch (kIOUSBDataToggleErr)."},
    CatalogEntry{"insp.status.bad_pid_mac", "PID check failure on USB wire (kIOUSBPIDCheckErr)."},
    CatalogEntry{"insp.status.wrong_pid_mac", "Unexpected PID (kIOUSBWrongPIDErr)."},
    CatalogEntry{"insp.status.buffer_overrun_mac", "Host buffer overrun (kIOUSBBufferOverrunErr)."},
    CatalogEntry{"insp.status.buffer_underrun_mac", "Host buffer underrun (kIOUSBBufferUnderrunErr)."},
    CatalogEntry{"insp.status.link_mac", "Link error on the bus (kIOUSBLinkErr)."},
    CatalogEntry{"insp.status.returned_mac",
                 "Transfer returned to the caller by an abort (kIOUSBTransactionReturned)."},
    CatalogEntry{"insp.status.transaction_timeout_mac", "Transaction timed out (kIOUSBTransactionTimeout)."},
    CatalogEntry{"insp.status.no_endpoint_mac", "Endpoint not found (kIOUSBEndpointNotFound)."},
    CatalogEntry{"insp.status.power_mac", "Not enough bus power for the device (kIOUSBNotEnoughPowerErr)."},
    CatalogEntry{"insp.status.no_power_mac", "A request to allocate power failed (kUSBHostReturnNoPower)."},
    CatalogEntry{"insp.status.positive", "Non-zero positive status code reported by capture backend."},
    CatalogEntry{"insp.status.negative", "Host controller or USB stack reported a negative completion code."},
    // The setup packet's fields, from the request's direction, type and recipient.
    CatalogEntry{"insp.setup_type", "{code} ({direction} \u00b7 {kind} \u00b7 {recipient})"},
    CatalogEntry{"insp.setup_bytes", "{count} bytes"},
    CatalogEntry{"insp.setup.dir_in", "Device \u2192 Host (IN)"},
    CatalogEntry{"insp.setup.dir_out", "Host \u2192 Device (OUT)"},
    CatalogEntry{"insp.setup.standard", "Standard"},
    CatalogEntry{"insp.setup.class", "Class"},
    CatalogEntry{"insp.setup.vendor", "Vendor"},
    CatalogEntry{"insp.setup.reserved", "Reserved"},
    CatalogEntry{"insp.setup.to_device", "Device"},
    CatalogEntry{"insp.setup.to_interface", "Interface"},
    CatalogEntry{"insp.setup.to_endpoint", "Endpoint"},
    CatalogEntry{"insp.setup.to_other", "Other"},
};

// Carries the same keys as kBase in the same order, which makes a gap easy to spot when the two
// are compared. Named slots such as {actual} or {recipient} must be spelled as in the English
// text, because they are filled by name; their place in the sentence is free. Two pairs share one
// Chinese text, since Chinese does not mark the plural: the singular and plural of "captured" and
// of the frame label. Status names such as -EPIPE stay untranslated inside the Chinese sentences,
// so they can still be searched for.
constexpr std::array kSimplifiedChinese = {
    CatalogEntry{"inspector.decoded", "字段解码"},
    CatalogEntry{"inspector.hex", "十六进制 / ASCII"},
    CatalogEntry{"inspector.codegen", "代码复现"},
    CatalogEntry{"inspector.notes", "笔记"},
    CatalogEntry{"inspector.copy_code", "复制代码"},
    CatalogEntry{"inspector.filter_ep", "仅看此端点"},
    CatalogEntry{"inspector.bookmark", "添加书签"},
    CatalogEntry{"inspector.bookmarked", "已加书签"},
    CatalogEntry{"inspector.empty", "点击任意 USB 事务即可查看 SETUP 位域、类解码事件、原始字节与可运行代码。"},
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
    CatalogEntry{"insp.frame", "帧 {}"},
    CatalogEntry{"insp.lengths", "实际 {actual} / 请求 {requested}（已捕获 {captured}）"},
    CatalogEntry{"insp.status.ok", "传输正常完成。"},
    CatalogEntry{"insp.status.stall", "端点返回了 STALL 握手（-EPIPE / USBD_STATUS_STALL_PID）。"},
    CatalogEntry{"insp.status.stall_mac", "端点返回了 STALL 握手（kIOUSBPipeStalled）。"},
    CatalogEntry{"insp.status.stall_mac_host", "端点返回了 STALL 握手（kUSBHostReturnPipeStalled）。"},
    CatalogEntry{"insp.status.crc_win", "USB 数据包 CRC 校验失败（USBD_STATUS_CRC）。"},
    CatalogEntry{"insp.status.no_resp_win", "设备未响应令牌包（USBD_STATUS_DEV_NOT_RESPONDING）。"},
    CatalogEntry{"insp.status.bad_pid_win", "USB 线路上的 PID 校验失败（USBD_STATUS_PID_CHECK_FAILURE）。"},
    CatalogEntry{"insp.status.babble_win",
                 "设备发送的数据越过了包边界（USBD_STATUS_BABBLE_DETECTED）。"},
    CatalogEntry{"insp.status.xact_win", "主机事务错误（USBD_STATUS_XACT_ERROR）。"},
    CatalogEntry{"insp.status.cancel_win", "传输被主机驱动取消（USBD_STATUS_CANCELED）。"},
    CatalogEntry{"insp.status.short", "收到短包（-EREMOTEIO：字节数少于请求长度）。"},
    CatalogEntry{"insp.status.pending", "URB 正在处理中（-EINPROGRESS）。"},
    CatalogEntry{"insp.status.timeout", "等待设备 ACK/DATA 时传输超时（-ETIMEDOUT）。"},
    CatalogEntry{"insp.status.shutdown", "设备已断开，或主机控制器关闭了管道（-ESHUTDOWN）。"},
    CatalogEntry{"insp.status.reset", "URB 被撤销 / 端口发生复位（-ECONNRESET）。"},
    CatalogEntry{"insp.status.overflow", "Babble / 数据包大于 wMaxPacketSize（-EOVERFLOW）。"},
    CatalogEntry{"insp.status.eproto", "底层总线协议错误（-EPROTO：位填充、CRC 或 PID 错误）。"},
    CatalogEntry{"insp.status.no_dev", "目标 USB 设备已断开（-ENODEV）。"},
    CatalogEntry{"insp.status.iso_part", "同步传输仅部分完成（-EXDEV）。"},
    CatalogEntry{"insp.status.cancel", "URB 被主机驱动取消（-ENOENT）。"},
    CatalogEntry{"insp.status.etime", "在总线周转时间内未收到响应包（-ETIME）。"},
    CatalogEntry{"insp.status.eilseq", "收到的数据包 CRC 不匹配（-EILSEQ）。"},
    CatalogEntry{"insp.status.enosr",
                 "主机控制器未能及时从内存取出 OUT 数据（-ENOSR：缓冲区欠载）。"},
    CatalogEntry{"insp.status.ecomm",
                 "主机控制器未能及时将 IN 数据写入内存（-ECOMM：缓冲区溢出）。"},
    CatalogEntry{"insp.status.einval",
                 "主机认定该 URB 无效并拒绝（-EINVAL：传输类型、轮询间隔或同步传输设置）。"},
    CatalogEntry{"insp.status.eagain",
                 "主机暂时无法调度该传输（-EAGAIN：同步传输起始帧不当或队列已满）。"},
    CatalogEntry{"insp.status.invalid_win",
                 "主机协议栈拒绝了请求参数（USBD_STATUS_INVALID_PARAMETER）。"},
    CatalogEntry{"insp.status.halted_win", "端点处于停止（Halt）状态（USBD_STATUS_ENDPOINT_HALTED）。"},
    CatalogEntry{"insp.status.no_dev_win", "设备已移除（USBD_STATUS_DEVICE_GONE）。"},
    CatalogEntry{"insp.status.overrun_win",
                 "设备发送的数据超出了包允许的长度（USBD_STATUS_DATA_OVERRUN）。"},
    CatalogEntry{"insp.status.underrun_win", "设备发送的数据少于预期（USBD_STATUS_DATA_UNDERRUN）。"},
    CatalogEntry{"insp.status.error_mac", "I/O Kit 通用错误（kIOReturnError）。"},
    CatalogEntry{"insp.status.no_dev_mac", "设备不存在（kIOReturnNoDevice）。"},
    CatalogEntry{"insp.status.invalid_mac", "参数无效（kIOReturnBadArgument）。"},
    CatalogEntry{"insp.status.busy_mac",
                 "设备已被其他客户端以独占方式打开（kIOReturnExclusiveAccess）。"},
    CatalogEntry{"insp.status.io_error_mac", "通用 I/O 错误（kIOReturnIOError）。"},
    CatalogEntry{"insp.status.timeout_mac", "I/O 超时（kIOReturnTimeout）。"},
    CatalogEntry{"insp.status.underrun_mac", "数据欠载（kIOReturnUnderrun）。"},
    CatalogEntry{"insp.status.overrun_mac", "数据溢出（kIOReturnOverrun）。"},
    CatalogEntry{"insp.status.aborted_mac", "传输被主机中止（kIOReturnAborted）。"},
    CatalogEntry{"insp.status.no_resp_mac", "设备无响应（kIOReturnNotResponding）。"},
    CatalogEntry{"insp.status.crc_mac", "USB 数据包 CRC 校验失败（kIOUSBCRCErr）。"},
    CatalogEntry{"insp.status.bitstuff_mac", "总线上出现位填充错误（kIOUSBBitstufErr）。"},
    CatalogEntry{"insp.status.toggle_mac", "数据翻转位（DATA0/DATA1）不匹配（kIOUSBDataToggleErr）。"},
    CatalogEntry{"insp.status.bad_pid_mac", "USB 线路上的 PID 校验失败（kIOUSBPIDCheckErr）。"},
    CatalogEntry{"insp.status.wrong_pid_mac", "收到意外的 PID（kIOUSBWrongPIDErr）。"},
    CatalogEntry{"insp.status.buffer_overrun_mac", "主机缓冲区溢出（kIOUSBBufferOverrunErr）。"},
    CatalogEntry{"insp.status.buffer_underrun_mac", "主机缓冲区欠载（kIOUSBBufferUnderrunErr）。"},
    CatalogEntry{"insp.status.link_mac", "总线链路错误（kIOUSBLinkErr）。"},
    CatalogEntry{"insp.status.returned_mac", "传输因中止而退回给调用方（kIOUSBTransactionReturned）。"},
    CatalogEntry{"insp.status.transaction_timeout_mac", "事务超时（kIOUSBTransactionTimeout）。"},
    CatalogEntry{"insp.status.no_endpoint_mac", "找不到该端点（kIOUSBEndpointNotFound）。"},
    CatalogEntry{"insp.status.power_mac", "总线供电不足以支持该设备（kIOUSBNotEnoughPowerErr）。"},
    CatalogEntry{"insp.status.no_power_mac", "申请分配供电失败（kUSBHostReturnNoPower）。"},
    CatalogEntry{"insp.status.positive", "抓包后端报告了非零的正状态码。"},
    CatalogEntry{"insp.status.negative", "主机控制器或 USB 协议栈报告了负的完成码。"},
    // The setup packet's fields, from the request's direction, type and recipient.
    CatalogEntry{"insp.setup_type", "{code}（{direction} \u00b7 {kind} \u00b7 {recipient}）"},
    CatalogEntry{"insp.setup_bytes", "{count} 字节"},
    CatalogEntry{"insp.setup.dir_in", "设备 \u2192 主机 (IN)"},
    CatalogEntry{"insp.setup.dir_out", "主机 \u2192 设备 (OUT)"},
    CatalogEntry{"insp.setup.standard", "标准请求"},
    CatalogEntry{"insp.setup.class", "类请求"},
    CatalogEntry{"insp.setup.vendor", "厂商请求"},
    CatalogEntry{"insp.setup.reserved", "保留"},
    CatalogEntry{"insp.setup.to_device", "设备"},
    CatalogEntry{"insp.setup.to_interface", "接口"},
    CatalogEntry{"insp.setup.to_endpoint", "端点"},
    CatalogEntry{"insp.setup.to_other", "其他"},
};

// The translations that are laid over kBase. A further language needs its own array above and one
// more row here. The rows refer to arrays with static storage, so a catalog can be returned by
// value without its tables going away.
constexpr std::array kTables = {
    LanguageTable{kSimplifiedChinese, Language::SimplifiedChinese},
};

}  // namespace

// Gives read-only access to the English entries without building a catalog. The span points at a
// constant table, so it stays valid for the whole run.
std::span<const CatalogEntry> inspector_catalog_base() { return kBase; }

// The language is read from the context at the time of the call. After a language change a new
// catalog has to be made; one built earlier was given the old language.
orvik::Catalog make_inspector_catalog(const orvik::Context& ctx) {
  return inspector_catalog_in(orvik::get_active_language(ctx));
}

// The variant for callers that have a language but no context. make_inspector_catalog ends here
// too, so both ways of getting a catalog use the same base and translations. Simplified Chinese is
// the one language with a row in kTables; for others the catalog has no table of their own to draw
// on.
orvik::Catalog inspector_catalog_in(orvik::Language language) { return orvik::Catalog{kBase, kTables, language}; }

// Translates one word of the setup packet's description, such as its direction, type or recipient,
// by going from English text to key to translation. With a Simplified Chinese catalog "Vendor"
// finds the key "insp.setup.vendor" and gives "厂商请求". The match covers the whole word and its
// case, so "vendor" would not be found, and a direction must contain the same arrow character as
// the table. An empty word matches no entry and comes back empty.
std::string_view localize_setup_word(const orvik::Catalog& catalog, std::string_view word) {
  // The group matters because some words also occur elsewhere in the table: "Endpoint" is the text
  // of "insp.kv_endpoint" too, which stands earlier and would give "USB 端点" instead of "端点". The
  // trailing dot keeps out "insp.setup_type" and "insp.setup_bytes", which are templates and not
  // words.
  constexpr std::string_view kPrefix = "insp.setup.";
  // Searches the English table and not the catalog passed in, because the incoming word is English
  // whatever language the catalog is in.
  for (const CatalogEntry& entry : kBase) {
    // An entry's value is optional, so it is tested before it is dereferenced. Only the key is
    // taken from the entry found; the text shown comes from the catalog.
    if (entry.key.starts_with(kPrefix) && entry.value && *entry.value == word) return orvik::translate(catalog, entry.key);
  }
  // An unknown word is shown as it came instead of being dropped. The view returned is then the
  // caller's own, so it lives no longer than the text behind `word`.
  return word;
}

// Does for a status sentence what localize_setup_word does for a single word. "Transfer completed
// normally." finds "insp.status.ok" and becomes "传输正常完成。" in a Simplified Chinese catalog. The
// comparison takes in the full sentence with its status name and final full stop: the two CRC
// check texts, for instance, differ only in USBD_STATUS_CRC and kIOUSBCRCErr, and each leads to
// its own translation.
std::string_view localize_status_meaning(const orvik::Catalog& catalog, std::string_view meaning) {
  // Confines the search to the status sentences, so a label such as "Status", which is the text of
  // "insp.kv_status", is returned unchanged and not translated by accident.
  constexpr std::string_view kPrefix = "insp.status.";
  // A plain scan from the start of the table on each call. The first match wins, which is the only
  // possible one as long as no two status entries share the same English text; a duplicate added
  // later would hide the second key.
  for (const CatalogEntry& entry : kBase) {
    // The cheap prefix test comes first, so sentences are compared only for entries of the status
    // group.
    if (entry.key.starts_with(kPrefix) && entry.value && *entry.value == meaning) {
      return orvik::translate(catalog, entry.key);
    }
  }
  // A meaning that the table does not hold, for example after a wording was changed in just one
  // place, stays readable in its original form. As above, the result then refers to the caller's
  // text.
  return meaning;
}

}  // namespace quillon
