#include "domain/transaction/summary.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "domain/transaction/status_explanation.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/control/control_request.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

constexpr std::string_view kDot = " \u00b7 ";
constexpr std::size_t kAsciiPreviewChars = 36;
constexpr std::size_t kHexPreviewChars = 29;  // ten bytes in the spaced form

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The row's own transfer failed: a pair across a kernel drop may carry a
// later submission's status, which its summary does not tell.
bool failed_itself(const TransactionRow& row) { return row.status && *row.status < 0 && !row.spansKernelDrop; }

std::string_view badge_for_request(const ControlRequestHeadline& request) {
  if (request.kind == "Standard") return "ENUM";
  if (request.kind == "Vendor") return "VEND";
  if (request.kind == "Class") {
    if (starts_with(request.name, "HID_")) return "HID";
    if (starts_with(request.name, "CDC_")) return "CDC";
    if (starts_with(request.name, "MSC_")) return "MSC";
    if (starts_with(request.name, "HUB_")) return "HUB";
  }
  return "CTRL";
}

std::string_view badge_for_type(UsbTransferType type) {
  switch (type) {
    case UsbTransferType::Control: return "CTRL";
    case UsbTransferType::Bulk: return "BULK";
    case UsbTransferType::Interrupt: return "INTR";
    case UsbTransferType::Isochronous: return "ISO";
    case UsbTransferType::Unknown: break;
  }
  return "USB";
}

std::string_view badge_for_decoder(std::string_view decoder, UsbTransferType type) {
  if (decoder == "hid") return "HID";
  if (decoder == "cdc") return "CDC";
  if (decoder == "msc" || decoder == "storage" || decoder == "mass-storage") return "MSC";
  if (decoder == "uvc" || decoder == "video") return "UVC";
  if (decoder == "hub") return "HUB";
  return badge_for_type(type);
}

std::string_view direction_word(UsbDirection direction) {
  switch (direction) {
    case UsbDirection::In: return "IN";
    case UsbDirection::Out: return "OUT";
    case UsbDirection::Unknown: break;
  }
  return "?";
}

void append_number(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

// At least three characters other than "." (spaces count).
bool has_three_non_dots(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c;
    pos += utf8_next(text, pos, c);
    if (c != '.' && ++n == 3) return true;
  }
  return false;
}

bool has_line_break(std::string_view text) {
  if (text.empty()) return false;  // an empty view may have no data pointer
  return std::memchr(text.data(), '\n', text.size()) != nullptr ||
         std::memchr(text.data(), '\r', text.size()) != nullptr;
}

bool is_ascii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// The first `count` characters; previews are nearly always plain ASCII.
std::string_view first_chars(std::string_view text, std::size_t count) {
  const std::string_view head = text.substr(0, count);
  return is_ascii(head) ? head : utf8_prefix(text, count);
}

// Appends the preview part and returns the preview text it quotes, the only
// part of a transfer text that can hold a line break.
std::string_view append_preview_part(std::string& out, const TransactionRow& row) {
  // The preview texts rendered into buffers that every row reuses; the text
  // returned points into one of them until the next row.
  thread_local std::string ascii_text, hex_text;
  const std::string_view ascii = row.payloadPreview.ascii(ascii_text);
  if (!trim_unicode_whitespace(ascii).empty() && has_three_non_dots(ascii)) {
    const std::string_view shown = trim_unicode_whitespace(first_chars(ascii, kAsciiPreviewChars));
    out += kDot;
    out += '"';
    out += shown;
    out += '"';
    return shown;
  }
  if (row.payloadPreview.hex_size() != 0) {
    const std::string_view shown = first_chars(row.payloadPreview.hex(hex_text), kHexPreviewChars);
    out += kDot;
    out += '[';
    out += shown;
    out += ']';
    return shown;
  }
  return {};
}

// "Bulk IN (64 B) · "text"" without the status part; returns the quoted
// preview text.
std::string_view append_transfer_text(std::string& out, const TransactionRow& row) {
  out += display_transfer_type(row.transferType);
  out += ' ';
  out += direction_word(row.direction);
  out += " (";
  if (failed_itself(row) && is_cancellation_status(*row.status)) {
    // Nothing came back: say so, with what was asked for when that is known.
    out += "cancelled";
    if (row.requestedLength > 0) {
      out += ", ";
      append_number(out, row.requestedLength);
      out += " B asked";
    }
  } else if (!shows_actual_length(row)) {
    // No completion, one that may be a later submission's, or one that
    // recorded no count: nothing done can be told, whatever the submission
    // asked for.
    if (row.requestedLength > 0) {
      append_number(out, row.requestedLength);
      out += " B requested";
    } else {
      out += "\u2014";
    }
  } else if (row.actualLength > 0) {
    append_number(out, row.actualLength);
    out += " B";
  } else if (row.requestedLength > 0) {
    out += "0/";
    append_number(out, row.requestedLength);
    out += " B";
  } else if (row.status && *row.status < 0) {
    out += "0 B";  // a failed transfer brought nothing back, not a zero-length packet
  } else {
    out += "ZLP";
  }
  out += ')';
  return append_preview_part(out, row);
}

// " · STALL"; a control request that timed out says after how long,
// " · TIMEOUT after 5.0 s".
void append_status_part(std::string& out, const TransactionRow& row) {
  out += kDot;
  if (row_timed_out(row)) {
    out += explain_row_status(row).label;
    out += " after ";
    out += format_wait_seconds(*row.durationUs);
    return;
  }
  out += explain_status(*row.status).label;
}

bool is_one_line(std::string_view text) {
  return !has_line_break(text) && trim_unicode_whitespace(text).size() == text.size();
}

std::string one_line(std::string_view text) {
  if (is_one_line(text)) return std::string(text);
  return join_with_middle_dot(text);
}

}  // namespace

TransactionSummary summarize_transaction(const TransactionRow& row, const DecodedEvent* event) {
  if (row.spansKernelDrop && event != nullptr && row.completePacketId && event->packetId == *row.completePacketId) {
    event = nullptr;  // the completion's data may be a later transfer's
  }
  const bool failed = failed_itself(row);
  std::string text;
  std::string_view badge;
  if (row.setup) {
    ControlRequestHeadline request = describe_control_request_headline(*row.setup);
    badge = badge_for_request(request);
    text = std::move(request.summary);
  } else if (event != nullptr) {
    badge = badge_for_decoder(event->decoder, row.transferType);
    if (!failed) return TransactionSummary{one_line(event->summary), badge};
    text = event->summary;
  } else {
    // Composed in a reused buffer so that the row's text is allocated once,
    // at its final size.
    thread_local std::string scratch;
    scratch.clear();
    badge = badge_for_type(row.transferType);
    const std::string_view preview = append_transfer_text(scratch, row);
    if (failed) append_status_part(scratch, row);
    if (!has_line_break(preview) && trim_unicode_whitespace(scratch).size() == scratch.size()) {
      return TransactionSummary{std::string(scratch), badge};
    }
    return TransactionSummary{join_with_middle_dot(scratch), badge};
  }
  if (failed) append_status_part(text, row);
  // Most summaries are already one trimmed line: keep the text instead of copying it.
  if (is_one_line(text)) return TransactionSummary{std::move(text), badge};
  return TransactionSummary{join_with_middle_dot(text), badge};
}

std::string summary_across_drop(const TransactionRow& paired, const TransactionRow& marked) {
  std::string summary(paired.summary.view());
  TransactionRow unmarked = paired;
  unmarked.spansKernelDrop = false;
  // An IN transfer's data came with its completion, and so did what was
  // decoded from it.
  const bool completion_decoded = !paired.setup && paired.direction == UsbDirection::In;
  if (completion_decoded || summarize_transaction(unmarked, nullptr).summary == summary) {
    return summarize_transaction(marked, nullptr).summary;
  }
  if (!paired.status || *paired.status >= 0) return summary;  // its status added nothing
  // One of a request or of decoded OUT data ends with what the status added.
  std::string status_part;
  append_status_part(status_part, unmarked);
  if (summary.ends_with(status_part)) summary.resize(summary.size() - status_part.size());
  return summary;
}

std::string join_with_middle_dot(std::string_view text) {
  if (!has_line_break(text)) return std::string(trim_unicode_whitespace(text));
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = trim_unicode_whitespace(text.substr(start, end - start));
    if (!piece.empty()) {
      if (!out.empty()) out += kDot;
      out += piece;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace quillon
