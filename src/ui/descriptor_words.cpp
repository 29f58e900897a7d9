/*
 * Turns the English wording that descriptor nodes are stored with into the display language,
 * working from the text itself. One table pairs each key with its English and Chinese text, and
 * two constexpr columns cut from it feed the Catalog that a caller builds first and passes to the
 * localize functions. They look a stored text up by its English inside one key group; where words
 * are mixed with numbers or codes, the text is split, the words are translated and the pieces are
 * joined again. Text that fits no entry or pattern is still returned, not dropped. No mutable
 * state is shared.
 */
#include "ui/descriptor_words.h"

#include <array>
#include <cctype>
#include <optional>

#include "ui/bilingual_catalog.h"

namespace quillon {
namespace {

using orvik::CatalogEntry;

// The group part of a key, such as "dw.title.", selects what a lookup searches, and stored text is
// compared with the English column. Changing an English text here therefore loses the match with
// text already stored, while a new Chinese text changes only what is shown. The "dw.pattern."
// entries are reached by their full key instead, and the functions below have the matching English
// prefixes written out.
constexpr BilingualText kWords[] = {
    // Node titles, as the decoders write them.
    {"dw.title.device", "Device Descriptor", "设备描述符"},
    {"dw.title.configuration", "Configuration Descriptor", "配置描述符"},
    {"dw.title.string", "String Descriptor", "字符串描述符"},
    {"dw.title.string_languages", "String Descriptor 0 (Languages)", "字符串描述符 0（语言列表）"},
    {"dw.title.bos", "BOS Descriptor", "BOS 描述符"},
    {"dw.title.qualifier", "Device Qualifier", "设备限定描述符"},
    {"dw.title.hid", "HID Descriptor", "HID 描述符"},
    {"dw.title.hub", "Hub Descriptor", "集线器描述符"},
    {"dw.title.ss_companion", "SuperSpeed Endpoint Companion", "超高速端点伴随描述符"},
    {"dw.title.dfu", "DFU Functional Descriptor", "DFU 功能描述符"},
    {"dw.title.class_interface", "Class-Specific Interface Descriptor", "类特定接口描述符"},
    {"dw.title.cdc", "CDC Functional Descriptor", "CDC 功能描述符"},
    {"dw.title.cdc_header", "CDC Header Functional Descriptor", "CDC 头功能描述符"},
    {"dw.title.cdc_call", "CDC Call Management Functional Descriptor", "CDC 呼叫管理功能描述符"},
    {"dw.title.cdc_acm", "CDC ACM Functional Descriptor", "CDC ACM 功能描述符"},
    {"dw.title.cdc_union", "CDC Union Functional Descriptor", "CDC 联合功能描述符"},
    {"dw.title.iad_none", "Interface Association (no interfaces)", "接口关联（无接口）"},
    // Titles made from a pattern; the placeholders keep the stored values.
    {"dw.pattern.string_n", "String Descriptor {n}", "字符串描述符 {n}"},
    {"dw.pattern.interface", "Interface {n} {class}", "接口 {n} {class}"},
    {"dw.pattern.endpoint", "Endpoint {endpoint}", "端点 {endpoint}"},
    {"dw.pattern.iad_one", "Interface Association (interface {n})", "接口关联（接口 {n}）"},
    {"dw.pattern.iad_range", "Interface Association (interfaces {range})", "接口关联（接口 {range}）"},
    {"dw.pattern.reread", "{title} (re-read)", "{title}（重新读取）"},
    {"dw.pattern.per_uframe", "{n}x/uframe", "每微帧 {n} 次"},
    // A device the capture knows by its place on the bus only.
    {"dw.pattern.unnamed_device", "USB Device Bus {bus} Addr {address}", "USB 设备 总线 {bus} 地址 {address}"},
    // Node kinds, as the detail pane names them.
    {"dw.kind.device_descriptor", "device descriptor", "设备描述符"},
    {"dw.kind.configuration_descriptor", "configuration descriptor", "配置描述符"},
    {"dw.kind.string_descriptor", "string descriptor", "字符串描述符"},
    {"dw.kind.interface_descriptor", "interface descriptor", "接口描述符"},
    {"dw.kind.endpoint_descriptor", "endpoint descriptor", "端点描述符"},
    {"dw.kind.iad_descriptor", "iad descriptor", "接口关联描述符"},
    {"dw.kind.bos_descriptor", "bos descriptor", "BOS 描述符"},
    {"dw.kind.device_qualifier", "device qualifier", "设备限定描述符"},
    {"dw.kind.hid_descriptor", "hid descriptor", "HID 描述符"},
    {"dw.kind.hub_descriptor", "hub descriptor", "集线器描述符"},
    {"dw.kind.ss_endpoint_companion", "ss endpoint companion", "超高速端点伴随描述符"},
    {"dw.kind.dfu_functional_descriptor", "dfu functional descriptor", "DFU 功能描述符"},
    {"dw.kind.class_interface_descriptor", "class interface descriptor", "类特定接口描述符"},
    // Field names.
    {"dw.field.alternate_setting", "Alternate Setting", "备用设置"},
    {"dw.field.attributes", "Attributes", "属性"},
    {"dw.field.capabilities", "Capabilities", "能力"},
    {"dw.field.cdc_version", "CDC Version", "CDC 版本"},
    {"dw.field.class", "Class", "类别"},
    {"dw.field.class_code", "Class Code", "类别代码"},
    {"dw.field.configuration_value", "Configuration Value", "配置值"},
    {"dw.field.configurations", "Configurations", "配置数"},
    {"dw.field.control_interface", "Control Interface", "控制接口"},
    {"dw.field.country_code", "Country Code", "国家代码"},
    {"dw.field.data_interface", "Data Interface", "数据接口"},
    {"dw.field.descriptor_type", "Descriptor Type", "描述符类型"},
    {"dw.field.descriptors", "Descriptors", "下级描述符数"},
    {"dw.field.detach_timeout", "Detach Timeout", "分离超时"},
    {"dw.field.device_capabilities", "Device Capabilities", "设备能力数"},
    {"dw.field.device_class", "Device Class", "设备类别"},
    {"dw.field.device_version", "Device Version", "设备版本"},
    {"dw.field.dfu_version", "DFU Version", "DFU 版本"},
    {"dw.field.endpoint", "Endpoint", "端点"},
    {"dw.field.endpoints", "Endpoints", "端点数"},
    {"dw.field.first_interface", "First Interface", "首个接口"},
    {"dw.field.function_class", "Function Class", "功能类别"},
    {"dw.field.hid_version", "HID Version", "HID 版本"},
    {"dw.field.index", "Index", "索引"},
    {"dw.field.interface", "Interface", "接口号"},
    {"dw.field.interface_count", "Interface Count", "接口数"},
    {"dw.field.interfaces", "Interfaces", "接口数"},
    {"dw.field.interval", "Interval", "轮询间隔"},
    {"dw.field.language_id", "Language ID", "语言 ID"},
    {"dw.field.languages", "Languages", "语言列表"},
    {"dw.field.length", "Length", "长度"},
    {"dw.field.max_packet_size", "Max Packet Size", "最大包长"},
    {"dw.field.max_power", "Max Power", "最大功耗"},
    {"dw.field.pid", "PID", "产品 ID"},
    {"dw.field.protocol", "Protocol", "协议"},
    {"dw.field.report_descriptor_length", "Report Descriptor Length", "报告描述符长度"},
    {"dw.field.string", "String", "字符串"},
    {"dw.field.subclass", "Subclass", "子类"},
    {"dw.field.subordinate_interfaces", "Subordinate Interfaces", "从属接口"},
    {"dw.field.subtype", "Subtype", "子类型"},
    {"dw.field.total_length", "Total Length", "总长度"},
    {"dw.field.transfer_size", "Transfer Size", "传输大小"},
    {"dw.field.transfer_type", "Transfer Type", "传输类型"},
    {"dw.field.usb_version", "USB Version", "USB 版本"},
    {"dw.field.vid", "VID", "厂商 ID"},
    // USB class names (device and interface classes).
    {"dw.class.per_interface", "Per-interface", "按接口定义"},
    {"dw.class.audio", "Audio", "音频"},
    {"dw.class.cdc_control", "CDC Control", "CDC 控制"},
    {"dw.class.hid", "HID", "HID"},
    {"dw.class.physical", "Physical", "物理设备"},
    {"dw.class.image", "Image", "图像"},
    {"dw.class.printer", "Printer", "打印机"},
    {"dw.class.mass_storage", "Mass Storage", "大容量存储"},
    {"dw.class.hub", "Hub", "集线器"},
    {"dw.class.cdc_data", "CDC Data", "CDC 数据"},
    {"dw.class.smart_card", "Smart Card", "智能卡"},
    {"dw.class.content_security", "Content Security", "内容安全"},
    {"dw.class.video", "Video", "视频"},
    {"dw.class.personal_healthcare", "Personal Healthcare", "个人医疗"},
    {"dw.class.audio_video", "Audio/Video", "音视频"},
    {"dw.class.billboard", "Billboard", "公告板"},
    {"dw.class.type_c_bridge", "USB Type-C Bridge", "USB Type-C 桥接"},
    {"dw.class.diagnostic", "Diagnostic", "诊断设备"},
    {"dw.class.wireless", "Wireless Controller", "无线控制器"},
    {"dw.class.miscellaneous", "Miscellaneous", "杂项"},
    {"dw.class.application", "Application Specific", "特定应用"},
    {"dw.class.vendor", "Vendor Specific", "厂商自定义"},
    {"dw.class.unknown", "Unknown", "未知"},
    // Subclass names written beside the codes.
    {"dw.subclass.control", "Control", "控制"},
    {"dw.subclass.streaming", "Streaming", "流传输"},
    {"dw.subclass.midi", "MIDI Streaming", "MIDI 流传输"},
    {"dw.subclass.boot", "Boot", "引导"},
    {"dw.subclass.bluetooth", "Bluetooth", "蓝牙"},
    {"dw.subclass.irda", "IrDA Bridge", "IrDA 桥接"},
    {"dw.subclass.test", "Test and Measurement", "测试与测量"},
    // The string descriptors' language names.
    {"dw.lang.ar_sa", "Arabic (Saudi Arabia)", "阿拉伯语（沙特阿拉伯）"},
    {"dw.lang.zh_tw", "Chinese (Taiwan)", "中文（台湾）"},
    {"dw.lang.cs", "Czech", "捷克语"},
    {"dw.lang.da", "Danish", "丹麦语"},
    {"dw.lang.de_de", "German (Germany)", "德语（德国）"},
    {"dw.lang.el", "Greek", "希腊语"},
    {"dw.lang.en_us", "English (United States)", "英语（美国）"},
    {"dw.lang.fi", "Finnish", "芬兰语"},
    {"dw.lang.fr_fr", "French (France)", "法语（法国）"},
    {"dw.lang.he", "Hebrew", "希伯来语"},
    {"dw.lang.hu", "Hungarian", "匈牙利语"},
    {"dw.lang.it_it", "Italian (Italy)", "意大利语（意大利）"},
    {"dw.lang.ja", "Japanese", "日语"},
    {"dw.lang.ko", "Korean", "韩语"},
    {"dw.lang.nl_nl", "Dutch (Netherlands)", "荷兰语（荷兰）"},
    {"dw.lang.nb", "Norwegian (Bokmal)", "挪威语（书面语）"},
    {"dw.lang.pl", "Polish", "波兰语"},
    {"dw.lang.pt_br", "Portuguese (Brazil)", "葡萄牙语（巴西）"},
    {"dw.lang.ru", "Russian", "俄语"},
    {"dw.lang.sv", "Swedish", "瑞典语"},
    {"dw.lang.tr", "Turkish", "土耳其语"},
    {"dw.lang.zh_cn", "Chinese (PRC)", "中文（中国）"},
    {"dw.lang.en_gb", "English (United Kingdom)", "英语（英国）"},
    {"dw.lang.pt_pt", "Portuguese (Portugal)", "葡萄牙语（葡萄牙）"},
    {"dw.lang.es_es", "Spanish (Spain)", "西班牙语（西班牙）"},
};

// Both columns come from the one table, so an entry can't exist in one language and be left out of
// the other. Their static storage keeps the spans handed out below valid.
constexpr auto kEnglish = catalog_column(kWords, false);
constexpr auto kChinese = catalog_column(kWords, true);
// Only Chinese needs a table here: the English column goes to the Catalog separately, as its base.
constexpr std::array kTables{
    orvik::LanguageTable{std::span<const CatalogEntry>(kChinese), orvik::Language::SimplifiedChinese},
};

// `english` in the catalogue's language when it is a word of `group`.
std::optional<std::string> word(const orvik::Catalog& words, std::string_view group, std::string_view english) {
  // No match gives nullopt and not the input, so the caller picks the fallback. The title code
  // relies on this to go on to its patterns; the others fall back to the text they looked up.
  const std::optional<std::string_view> found = orvik::translate_english(words, group, english);
  if (!found) return std::nullopt;
  return std::string(*found);
}

// Empty text is not a number, so a pattern with nothing where its number belongs is refused.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    // isdigit is undefined for negative values other than EOF, and a char from non-ASCII text can
    // be negative; the cast brings it into range.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Fills the template stored under a full key. The names in `values` must match the placeholders in
// both languages of the table, such as "n" for {n}.
std::string pattern(const orvik::Catalog& words, const char* key, std::initializer_list<orvik::TemplateValue> values) {
  return orvik::translate_with(words, key, values);
}

// A name without an entry passes through: "Boot" is translated, but "DFU" is not in this group and
// stays "DFU".
std::string localize_subclass(const orvik::Catalog& words, std::string_view name) {
  return word(words, "dw.subclass.", name).value_or(std::string(name));
}

// "Application Specific 0xFE/0x01 (DFU)": the name before the codes and the
// subclass's name after them.
std::string localize_class_with_codes(const orvik::Catalog& words, std::string_view value) {
  // The search runs from the end and wants a space before "0x", so it lands on the first code of
  // the pair; the second follows a slash. In the example above that is position 20.
  const std::size_t codes = value.rfind(" 0x");
  // The codes take exactly ten characters, " 0xFE/0x01": five up to the slash, three for "/0x" and
  // two digits. The length is tested before substr, which throws when its start lies past the end.
  // A value of another shape is looked up whole as a class name.
  if (codes == std::string_view::npos || value.size() < codes + 10 || value.substr(codes + 5, 3) != "/0x") {
    return localize_class_name(words, value);
  }
  // In Chinese the example becomes "特定应用", then " 0xFE/0x01" copied as it is, then " (DFU)".
  std::string out = localize_class_name(words, value.substr(0, codes));
  out += value.substr(codes, 10);
  const std::string_view rest = value.substr(codes + 10);
  // For " (DFU)", six characters long, substr(2, 3) leaves "DFU". Text that passes both tests has
  // at least three characters, so the subtraction can't wrap. Any other tail is appended
  // unchanged.
  if (rest.starts_with(" (") && rest.ends_with(")")) {
    out += " (";
    out += localize_subclass(words, rest.substr(2, rest.size() - 3));
    out += ')';
  } else {
    out += rest;
  }
  return out;
}

// "0x0409 English (United States)".
std::string localize_language(const orvik::Catalog& words, std::string_view value) {
  // The first space ends the code, at position 6 in the example, and "0x0409 " is kept with that
  // space. A code alone, or text that doesn't start with "0x", is returned whole.
  const std::size_t gap = value.find(' ');
  if (!value.starts_with("0x") || gap == std::string_view::npos) return std::string(value);
  std::string out(value.substr(0, gap + 1));
  const std::string_view name = value.substr(gap + 1);
  out += word(words, "dw.lang.", name).value_or(std::string(name));
  return out;
}

// "0x0409 English (United States), 0x0407 German (Germany)".
std::string localize_languages(const orvik::Catalog& words, std::string_view value) {
  std::string out;
  while (!value.empty()) {
    // Splitting at ", 0x" and not at a bare comma keeps a name with a comma in it whole. In the
    // example the match is at 30.
    const std::size_t next = value.find(", 0x");
    out += localize_language(words, value.substr(0, next));
    if (next == std::string_view::npos) break;
    out += ", ";
    // Drops only the comma and the space, so the next item still starts with the "0x" that
    // localize_language asks for.
    value.remove_prefix(next + 2);
  }
  return out;
}

// "1024 (3x/uframe)".
std::string localize_packet_size(const orvik::Catalog& words, std::string_view value) {
  constexpr std::string_view kTail = "x/uframe)";
  const std::size_t open = value.find(" (");
  if (!value.ends_with(kTail) || open == std::string_view::npos) return std::string(value);
  // The example has 16 characters, " (" at 4 and a tail of 9, so this takes 16 - 9 - 4 - 2 = 1
  // character from position 6: "3". The tail itself holds no " (", so the bracket ends before it
  // and the length can't go below zero.
  const std::string_view n = value.substr(open + 2, value.size() - kTail.size() - open - 2);
  if (!all_digits(n)) return std::string(value);
  // The brackets stay outside the pattern, so the Chinese reads "1024 (每微帧 3 次)".
  return std::string(value.substr(0, open + 2)) + pattern(words, "dw.pattern.per_uframe", {{"n", n}}) + ")";
}

}  // namespace

std::span<const CatalogEntry> descriptor_words_base() { return kEnglish; }

// Builds a Catalog over the static tables on each call; a caller with many texts to show can build
// it once and pass it on.
orvik::Catalog descriptor_words_in(orvik::Language language) { return orvik::Catalog{kEnglish, kTables, language}; }

// Tries the forms from the outside in: the re-read suffix, then whole titles, then the patterns
// that carry a number or a name. Each pattern checks its English prefix and hands the rest to a
// template.
std::string localize_descriptor_title(const orvik::Catalog& words, std::string_view title) {
  constexpr std::string_view kReread = " (re-read)";
  // The suffix comes off first because no whole title in the table carries it. "Endpoint 0x81 IN
  // (re-read)" loses ten characters, comes back from the inner call as "端点 0x81 IN" and is wrapped
  // to "端点 0x81 IN（重新读取）". Each call shortens the title, so the recursion ends.
  if (title.ends_with(kReread)) {
    const std::string inner = localize_descriptor_title(words, title.substr(0, title.size() - kReread.size()));
    return pattern(words, "dw.pattern.reread", {{"title", inner}});
  }
  // Whole titles go before the patterns, since some share a prefix with them: "Interface
  // Association (no interfaces)" would otherwise enter the association branch and come out
  // untranslated.
  if (std::optional<std::string> fixed = word(words, "dw.title.", title)) return *fixed;
  constexpr std::string_view kString = "String Descriptor ";
  if (title.starts_with(kString) && all_digits(title.substr(kString.size()))) {
    return pattern(words, "dw.pattern.string_n", {{"n", title.substr(kString.size())}});
  }
  constexpr std::string_view kEndpoint = "Endpoint ";
  if (title.starts_with(kEndpoint)) {
    // Whatever follows the prefix is kept as stored, so the direction in "0x81 IN" stays in
    // English.
    return pattern(words, "dw.pattern.endpoint", {{"endpoint", title.substr(kEndpoint.size())}});
  }
  constexpr std::string_view kAssociation = "Interface Association (";
  if (title.starts_with(kAssociation) && title.ends_with(")")) {
    // The extra 1 drops the closing bracket. kAssociation ends in the opening one, so a title that
    // passes both tests is at least one character longer and the length can't wrap.
    const std::string_view inner = title.substr(kAssociation.size(), title.size() - kAssociation.size() - 1);
    // 10 and 11 are the lengths of the two prefixes with their space. That space keeps the
    // singular test from matching the plural; "interface 2" gives n = "2".
    if (inner.starts_with("interface ")) return pattern(words, "dw.pattern.iad_one", {{"n", inner.substr(10)}});
    if (inner.starts_with("interfaces ")) return pattern(words, "dw.pattern.iad_range", {{"range", inner.substr(11)}});
    return std::string(title);
  }
  // "Interface 0 CDC Control".
  constexpr std::string_view kInterface = "Interface ";
  if (title.starts_with(kInterface)) {
    const std::string_view rest = title.substr(kInterface.size());
    const std::size_t gap = rest.find(' ');
    // The number must stand before the first space, and the rest, which may hold spaces itself, is
    // the class name: "0 CDC Control" splits into "0" and "CDC Control" and gives "接口 0 CDC 控制".
    // Without a number the title falls through and is returned as stored.
    if (gap != std::string_view::npos && all_digits(rest.substr(0, gap))) {
      const std::string name = localize_class_name(words, rest.substr(gap + 1));
      return pattern(words, "dw.pattern.interface", {{"n", rest.substr(0, gap)}, {"class", name}});
    }
  }
  return std::string(title);
}

// Kinds are stored with hyphens while the table has spaces, so a copy is changed before the
// lookup. An unknown kind is returned from that copy and so loses its hyphens too.
std::string localize_descriptor_kind(const orvik::Catalog& words, std::string_view kind) {
  std::string english(kind);
  for (char& c : english) {
    if (c == '-') c = ' ';
  }
  return word(words, "dw.kind.", english).value_or(english);
}

// Falls back to the key itself, so a field without an entry still has a label.
std::string localize_descriptor_field(const orvik::Catalog& words, std::string_view key) {
  return word(words, "dw.field.", key).value_or(std::string(key));
}

// Also serves interface titles and class values with codes, so a class reads the same in a title
// and in a field.
std::string localize_class_name(const orvik::Catalog& words, std::string_view name) {
  return word(words, "dw.class.", name).value_or(std::string(name));
}

// Each part is checked before anything is replaced, so a name that merely starts alike is returned
// whole.
std::string localize_device_name(const orvik::Catalog& words, std::string_view name) {
  // "USB Device Bus 3 Addr 1", perhaps followed by " (1d6b:0002)".
  constexpr std::string_view kDevice = "USB Device Bus ";
  constexpr std::string_view kAddr = " Addr ";
  if (!name.starts_with(kDevice)) return std::string(name);
  const std::string_view rest = name.substr(kDevice.size());
  // In the example the rest is "3 Addr 1 (1d6b:0002)", which splits into bus "3", address "1" and
  // ids " (1d6b:0002)".
  const std::size_t addr = rest.find(kAddr);
  if (addr == std::string_view::npos || !all_digits(rest.substr(0, addr))) return std::string(name);
  const std::string_view after = rest.substr(addr + kAddr.size());
  const std::size_t end = after.find(' ');
  const std::string_view address = after.substr(0, end);
  if (!all_digits(address)) return std::string(name);
  // substr throws on npos, so a name that ends with its address gets an empty tail here. The ids
  // keep their leading space and are appended unchanged.
  const std::string_view ids = end == std::string_view::npos ? std::string_view() : after.substr(end);
  return pattern(words, "dw.pattern.unnamed_device", {{"bus", rest.substr(0, addr)}, {"address", address}}) +
         std::string(ids);
}

// The stored English key chooses the parser, so a translated field name must not be passed here.
// "Device Class" is looked up as a bare class name, while "Class" and "Function Class" may carry
// codes after the name.
std::string localize_descriptor_value(const orvik::Catalog& words, std::string_view key, std::string_view value) {
  if (key == "Device Class") return localize_class_name(words, value);
  if (key == "Class" || key == "Function Class") return localize_class_with_codes(words, value);
  if (key == "Language ID") return localize_language(words, value);
  if (key == "Languages") return localize_languages(words, value);
  if (key == "Max Packet Size") return localize_packet_size(words, value);
  return std::string(value);
}

std::string localize_descriptor_summary(const orvik::Catalog& words,
                                        std::span<const std::pair<std::string, std::string>> fields) {
  std::string summary;
  // No fields give an empty text and one field gives no separator. In English, {"Endpoints", "2"}
  // and {"Interval", "4"} read "Endpoints: 2 · Interval: 4".
  for (std::size_t i = 0; i < fields.size() && i < 2; ++i) {
    if (i > 0) summary += " \u00b7 ";
    summary += localize_descriptor_field(words, fields[i].first);
    summary += ": ";
    summary += localize_descriptor_value(words, fields[i].first, fields[i].second);
  }
  return summary;
}

}  // namespace quillon
