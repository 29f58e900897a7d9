/*
 * Walks the items of a HID report descriptor once, builds a layout of where the input fields lie,
 * and serves lookups and bit reads against it. Parser keeps global values until they are set again
 * or popped, while local values feed one main item and are then cleared. Input items advance their
 * report's bit count and map fields at the old count; top-level collections tell what the reports
 * are for, and kinds are settled after the last item. A payload is decoded by choosing its report
 * with find, then passing the bytes after any ID byte to read_hid_field.
 */
#include "usb-core/decoder/hid_report.h"

#include <algorithm>
#include <array>

namespace quillon {
namespace {

// Bounds that keep hostile descriptors cheap: items past them are read but
// add nothing.
constexpr std::size_t kMaxUsages = 256;
constexpr std::size_t kMaxReports = 256;
constexpr std::size_t kMaxPushed = 16;
constexpr std::uint32_t kMaxFieldsPerItem = 1024;
constexpr std::uint32_t kMaxReportBits = 1u << 24;

constexpr std::uint16_t kPageGenericDesktop = 0x01;
constexpr std::uint16_t kPageKeyboard = 0x07;
constexpr std::uint16_t kPageButton = 0x09;
constexpr std::uint16_t kPageDigitizer = 0x0D;

// These values stay in force across main items. Push and Pop save and restore them as a whole,
// report ID included.
struct Globals {
  std::uint16_t usage_page = 0;
  std::int32_t logical_minimum = 0;
  std::uint32_t report_size = 0;
  std::uint32_t report_count = 0;
  std::uint8_t report_id = 0;
};

// A usage as its item gave it: with a page of its own (4-byte items) or
// taking the usage page current when its main item comes.
struct LocalUsage {
  std::uint32_t value = 0;
  bool has_page = false;

  // Page 0x09 with value 0x01 gives 0x00090001. A 4-byte usage already carries its page in the
  // upper half, so the current page must not be mixed in.
  std::uint32_t resolve(std::uint16_t page) const { return has_page ? value : (std::uint32_t{page} << 16) | value; }
};

struct Locals {
  std::vector<LocalUsage> usages;
  std::optional<LocalUsage> minimum;
  std::optional<LocalUsage> maximum;

  void clear() {
    usages.clear();
    minimum.reset();
    maximum.reset();
  }

  // The usage of the `i`-th field of a variable item: the listed usages in
  // order (the last one repeating), else the range from its minimum.
  std::uint32_t field_usage(std::uint32_t i, std::uint16_t page) const {
    if (!usages.empty()) return usages[std::min<std::size_t>(i, usages.size() - 1)].resolve(page);
    // With minimum 1 and maximum 3, fields 0, 1, 2 get usages 1, 2, 3 and later fields stay at 3.
    // A missing or smaller maximum leaves a span of 0, so all fields take the minimum.
    if (minimum) {
      const std::uint32_t first = minimum->resolve(page);
      const std::uint32_t last = maximum ? maximum->resolve(page) : first;
      const std::uint32_t span = last >= first ? last - first : 0;
      return first + std::min(i, span);
    }
    // Without any usage the ID is 0, which note_variable_field matches to nothing.
    return std::uint32_t{page} << 16;
  }

  // The page of an array item's usages.
  std::uint16_t array_page(std::uint16_t page) const {
    if (minimum) return static_cast<std::uint16_t>(minimum->resolve(page) >> 16);
    if (!usages.empty()) return static_cast<std::uint16_t>(usages.front().resolve(page) >> 16);
    return page;
  }
};

std::uint32_t unsigned_data(ByteView data) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < data.size(); ++i) value |= std::uint32_t{data[i]} << (8 * i);
  return value;
}

// Sign-extends from the width the item was stored in: the single byte 0x81 gives -127, while the
// two bytes 81 00 give 129. An item without data gives 0.
std::int32_t signed_data(ByteView data) {
  const std::uint32_t value = unsigned_data(data);
  switch (data.size()) {
    case 1: return static_cast<std::int8_t>(value);
    case 2: return static_cast<std::int16_t>(value);
    case 4: return static_cast<std::int32_t>(value);
    default: return 0;
  }
}

bool is_button_usage(std::uint32_t usage) {
  const auto page = static_cast<std::uint16_t>(usage >> 16);
  const auto id = static_cast<std::uint16_t>(usage & 0xFFFF);
  if (page == kPageButton) return id != 0;
  // A pen's tip, barrel, eraser and second barrel switches work as its buttons.
  return page == kPageDigitizer && (id == 0x42 || id == 0x44 || id == 0x45 || id == 0x5A);
}

void place_field(HidReportField& field, std::uint32_t bit, std::uint32_t size, bool is_signed) {
  // The first field for a usage wins, so a second X in the same report is ignored. The width limit
  // matches the 32 bits read_hid_field can return and keeps the cast below lossless.
  if (field.present() || size == 0 || size > 32) return;
  field = HidReportField{bit, static_cast<std::uint8_t>(size), is_signed};
}

void note_variable_field(HidInputReport& report, std::uint32_t usage, std::uint32_t bit, std::uint32_t size,
                         bool is_signed) {
  if (is_button_usage(usage)) {
    if (size != 1) return;
    // Buttons are kept as one run of adjacent bits: 1-bit fields at bits 0, 1 and 2 become bit 0,
    // size 3. A field that leaves a gap is dropped, since a single start and width could not
    // describe it.
    if (!report.buttons.present()) {
      report.buttons = HidReportField{bit, 1, false};
    } else if (report.buttons.bit + report.buttons.size == bit && report.buttons.size < 16) {
      ++report.buttons.size;
    }
    return;
  }
  if ((usage >> 16) == kPageKeyboard && (usage & 0xFFFF) != 0 && (usage & 0xFFFF) < 0xE0) {
    if (size != 1) return;
    const auto id = static_cast<std::uint16_t>(usage & 0xFFFF);
    // Here the usages must be consecutive as well as the bits, because a key is known only by its
    // distance from first_key_bit. The run stops at 0xFF, the largest width the 8-bit size can
    // hold.
    if (!report.key_bits.present()) {
      report.key_bits = HidReportField{bit, 1, false};
      report.first_key_bit = id;
    } else if (report.key_bits.bit + report.key_bits.size == bit && report.first_key_bit + report.key_bits.size == id &&
               report.key_bits.size < 0xFF) {
      ++report.key_bits.size;
    }
    return;
  }
  switch (usage) {
    case (std::uint32_t{kPageGenericDesktop} << 16) | 0x30: place_field(report.x, bit, size, is_signed); return;
    case (std::uint32_t{kPageGenericDesktop} << 16) | 0x31: place_field(report.y, bit, size, is_signed); return;
    case (std::uint32_t{kPageGenericDesktop} << 16) | 0x38: place_field(report.wheel, bit, size, is_signed); return;
    case (std::uint32_t{kPageKeyboard} << 16) | 0xE0:
      // Left Ctrl opens the eight modifier bits.
      if (size == 1) place_field(report.modifiers, bit, 8, false);
      return;
    // Usages 0xE1 to 0xE7 end here; the eight-bit field placed for 0xE0 already spans them.
    default: return;
  }
}

class Parser {
 public:
  // Reads items until the data ends or an item is cut short; what was gathered before the cut is
  // still finished and returned.
  HidReportLayout run(ByteView d) {
    std::size_t at = 0;
    while (at < d.size()) {
      const std::uint8_t prefix = d[at];
      if (prefix == 0xFE) {  // long item: size, tag, data; none is of use here
        if (d.size() - at < 2) break;
        const std::size_t length = 3 + std::size_t{d[at + 1]};
        if (d.size() - at < length) break;
        at += length;
        continue;
      }
      static constexpr std::array<std::size_t, 4> kSizes{0, 1, 2, 4};
      // The low two prefix bits code the data size, with 3 meaning four bytes. Prefix 0x75 splits
      // into size 1, type 1 and tag 7, so 75 08 sets report_size to 8.
      const std::size_t size = kSizes[prefix & 0x03];
      if (d.size() - at - 1 < size) break;
      item((prefix >> 2) & 0x03, prefix >> 4, d.subspan(at + 1, size));
      at += 1 + size;
    }
    finish();
    // A member is not moved implicitly on return, hence the explicit move. It empties layout_, so
    // a Parser serves one run.
    return std::move(layout_);
  }

 private:
  void item(unsigned type, unsigned tag, ByteView data) {
    switch (type) {
      case 0: main_item(tag, data); break;
      case 1: global_item(tag, data); break;
      case 2: local_item(tag, data); break;
      default: break;
    }
  }

  void global_item(unsigned tag, ByteView data) {
    switch (tag) {
      case 0x0: g_.usage_page = static_cast<std::uint16_t>(unsigned_data(data)); break;
      case 0x1: g_.logical_minimum = signed_data(data); break;
      case 0x7: g_.report_size = unsigned_data(data); break;
      case 0x8:
        g_.report_id = static_cast<std::uint8_t>(unsigned_data(data));
        // This stays set even if a later Pop brings back ID 0, since it describes the whole
        // layout.
        layout_.report_ids = true;
        break;
      case 0x9: g_.report_count = unsigned_data(data); break;
      case 0xA:
        if (pushed_.size() < kMaxPushed) pushed_.push_back(g_);
        break;
      case 0xB:
        // A Pop with nothing saved leaves the globals as they are.
        if (!pushed_.empty()) {
          g_ = pushed_.back();
          pushed_.pop_back();
        }
        break;
      default: break;
    }
  }

  void local_item(unsigned tag, ByteView data) {
    const LocalUsage usage{unsigned_data(data), data.size() == 4};
    switch (tag) {
      case 0x0:
        if (l_.usages.size() < kMaxUsages) l_.usages.push_back(usage);
        break;
      case 0x1: l_.minimum = usage; break;
      case 0x2: l_.maximum = usage; break;
      default: break;
    }
  }

  void main_item(unsigned tag, ByteView data) {
    if (tag == 0x8) input_item(unsigned_data(data));
    // The collection's usage is read from the locals, so this has to run before they are cleared.
    if (tag == 0xA) open_collection(unsigned_data(data));
    // The depth test keeps an unmatched End Collection from wrapping the unsigned counter. Only
    // closing the outermost collection ends the application.
    if (tag == 0xC && depth_ > 0 && --depth_ == 0) application_ = 0;
    // Every main item (input, output, feature, collections) ends the local items.
    l_.clear();
  }

  // The pointer goes into a vector that may grow on the next call, so it must not be kept beyond
  // the current item.
  HidInputReport* report_for(std::uint8_t id) {
    for (HidInputReport& r : layout_.reports) {
      if (r.id == id) return &r;
    }
    if (layout_.reports.size() >= kMaxReports) return nullptr;
    HidInputReport& added = layout_.reports.emplace_back();
    added.id = id;
    return &added;
  }

  void input_item(std::uint32_t flags) {
    HidInputReport* report = report_for(g_.report_id);
    if (report == nullptr) return;
    // Both factors are 32-bit values from the descriptor, so the product needs 64 bits.
    const std::uint64_t total = std::uint64_t{g_.report_size} * g_.report_count;
    report->applications |= application_;
    const std::uint32_t first = report->bits;
    // Padding must advance the count too, or later fields would shift. Three 1-bit buttons, five
    // padding bits and two 8-bit axes put X at bit 8 and Y at bit 16. Once the count reaches the
    // cap, later non-empty items fail the test below.
    report->bits = static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxReportBits, first + total));
    if (total == 0 || (flags & 0x01) != 0 || first + total > kMaxReportBits) return;  // padding, or past any report
    const bool variable = (flags & 0x02) != 0;
    const bool is_signed = g_.logical_minimum < 0;
    if (!variable) {
      // An array of usages: a keyboard's key array when they are keys.
      if (l_.array_page(g_.usage_page) == kPageKeyboard && !report->keys.present() && g_.report_size <= 16) {
        report->keys = HidReportField{first, static_cast<std::uint8_t>(g_.report_size), false};
        report->key_count = static_cast<std::uint16_t>(std::min<std::uint32_t>(g_.report_count, 0xFFFF));
      }
      return;
    }
    // Fields past the cap are not mapped, though their bits were counted above. The offsets below
    // stay under the checked total, so the 32-bit multiplication cannot overflow.
    const std::uint32_t fields = std::min(g_.report_count, kMaxFieldsPerItem);
    for (std::uint32_t i = 0; i < fields; ++i) {
      note_variable_field(*report, l_.field_usage(i, g_.usage_page), first + i * g_.report_size, g_.report_size,
                          is_signed);
    }
  }

  // A top-level application collection tells what the reports inside it
  // are for; collections nested in it (a joystick's Pointer physical
  // collection) do not change that.
  void open_collection(std::uint32_t type) {
    // Nested collections are still counted, so that their ends pair up and the outer application
    // stays in force.
    if (depth_++ != 0) return;
    application_ = 0;
    if (type != 0x01) return;
    const std::uint32_t usage = l_.field_usage(0, g_.usage_page);
    switch (usage) {
      case (std::uint32_t{kPageGenericDesktop} << 16) | 0x06:
      case (std::uint32_t{kPageGenericDesktop} << 16) | 0x07:
        application_ = kHidApplicationKeyboard;
        break;
      case (std::uint32_t{kPageGenericDesktop} << 16) | 0x01:
      case (std::uint32_t{kPageGenericDesktop} << 16) | 0x02:
        application_ = kHidApplicationPointer;
        break;
      default:
        if ((usage >> 16) == kPageDigitizer) application_ = kHidApplicationPointer;
        break;
    }
    // Recorded here rather than from the reports, so an application without input items shows up
    // in the layout too.
    layout_.applications |= application_;
  }

  // Keys make a keyboard's report and X or Y a pointer's, only inside an
  // application of that kind: a joystick, a game pad or a consumer control
  // has its own X, Y and buttons, which read as no mouse's.
  void finish() {
    for (HidInputReport& r : layout_.reports) {
      // Keyboard is tested first, so a report that meets both conditions is a keyboard's.
      if ((r.applications & kHidApplicationKeyboard) != 0 &&
          (r.keys.present() || r.modifiers.present() || r.key_bits.present())) {
        r.kind = HidReportKind::Keyboard;
      } else if ((r.applications & kHidApplicationPointer) != 0 && (r.x.present() || r.y.present())) {
        r.kind = HidReportKind::Pointer;
      }
    }
  }

  HidReportLayout layout_;
  Globals g_;
  Locals l_;
  std::vector<Globals> pushed_;
  std::uint32_t depth_ = 0;  // collections open
  std::uint8_t application_ = 0;  // kHidApplication* bits of the open top-level application
};

}  // namespace

HidReportLayout parse_hid_report_descriptor(ByteView descriptor) { return Parser().run(descriptor); }

const HidInputReport* HidReportLayout::find(ByteView payload) const {
  // Without report IDs all input items share report 0, so the first report is the only one and the
  // payload has no ID byte to check.
  if (!report_ids) return reports.empty() ? nullptr : &reports.front();
  if (payload.empty()) return nullptr;
  for (const HidInputReport& r : reports) {
    // Input items that come before the first Report ID item gather under ID 0; a payload starting
    // with 0 must not match them.
    if (r.id == payload[0] && r.id != 0) return &r;
  }
  return nullptr;
}

std::optional<std::int32_t> read_hid_field(ByteView report, const HidReportField& field) {
  if (!field.present() || field.size > 32) return std::nullopt;
  const std::uint64_t end = std::uint64_t{field.bit} + field.size;
  // The end is computed in 64 bits so that a large start bit cannot wrap past this check.
  if (end > std::uint64_t{report.size()} * 8) return std::nullopt;
  std::uint32_t value = 0;
  // Bits are numbered from the lowest bit of each byte, so a field may start anywhere and cross
  // bytes: bit 12 is bit 4 of byte 1.
  for (std::uint32_t i = 0; i < field.size; ++i) {
    const std::uint32_t bit = field.bit + i;
    if ((report[bit / 8] >> (bit % 8)) & 1u) value |= 1u << i;
  }
  // Fills the bits above a set sign bit: an 8-bit 0xFF becomes -1. A 32-bit field needs no fill,
  // and shifting by 32 would be undefined.
  if (field.is_signed && field.size < 32 && (value >> (field.size - 1)) & 1u) value |= ~0u << field.size;
  return static_cast<std::int32_t>(value);
}

}  // namespace quillon
