#include "domain/brief/engineer_brief.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "domain/brief/markdown_text.h"
#include "domain/brief/reproducer.h"
#include "domain/devices/device_descriptions.h"
#include "domain/frame_numbers.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/pairing.h"
#include "domain/transaction/status_explanation.h"
#include "usb-core/control/control_request.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

// Outside text written into a list item or heading, or into a table cell.
struct OneLine {
  std::string_view text;
};
struct Cell {
  std::string_view text;
};

}  // namespace
}  // namespace quillon

template <>
struct fmt::formatter<quillon::OneLine> : fmt::formatter<std::string_view> {
  auto format(const quillon::OneLine& value, format_context& ctx) const {
    std::string text;
    quillon::append_single_line(text, value.text);
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};

template <>
struct fmt::formatter<quillon::Cell> : fmt::formatter<std::string_view> {
  auto format(const quillon::Cell& value, format_context& ctx) const {
    std::string text;
    quillon::append_table_cell(text, value.text);
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};

namespace quillon {
namespace {

constexpr std::size_t kInitialCapacity = 2048;
constexpr std::size_t kMaxFindings = 6;
constexpr std::size_t kMaxDiagnostics = 4;
constexpr std::size_t kMaxDescriptorNodes = 8;
constexpr std::size_t kMaxDescriptorFields = 8;
constexpr std::size_t kMaxBookmarks = 12;
constexpr std::string_view kNone = "\u2014";
constexpr std::string_view kUnknown = "unknown";

// Rows are numbered from 1 in list order, so the row of a sequence number is
// found by position; the search only covers a list that is not numbered so.
std::optional<std::size_t> find_row(ChunkedSpan<TransactionRow> rows, std::uint64_t seq) {
  if (seq >= 1 && seq <= rows.size() && rows[seq - 1].seq == seq) return seq - 1;
  const auto it = std::lower_bound(rows.begin(), rows.end(), seq,
                                   [](const TransactionRow& row, std::uint64_t s) { return row.seq < s; });
  if (it == rows.end() || it->seq != seq) return std::nullopt;
  return static_cast<std::size_t>(it - rows.begin());
}

// One device's share of the rows, in order of first appearance.
struct DeviceTraffic {
  const TransactionRow* first = nullptr;  // its first row; its key names the device
  std::size_t first_position = 0;
  std::optional<std::size_t> first_error = std::nullopt;
  std::uint64_t rows = 0;
  bool hub = false;
};

bool is_hub_class(const UsbDeviceSummary& device) { return device.deviceClass && *device.deviceClass == "Hub"; }

// One pass over the rows. Rows of one device come in runs and share their
// key's text, so the last device is tried first by its text's address; any
// other is found by its key, as a capture may hold a great many devices.
std::vector<DeviceTraffic> tally_device_traffic(ChunkedSpan<TransactionRow> rows, const SessionView& snapshot) {
  std::vector<DeviceTraffic> devices;
  std::unordered_map<std::string_view, std::size_t> device_of_key;  // into devices
  DeviceTraffic* last = nullptr;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TransactionRow& row = rows[i];
    if (last == nullptr || last->first->deviceKey.data() != row.deviceKey.data()) {
      const auto [it, added] = device_of_key.try_emplace(row.deviceKey.view(), devices.size());
      if (added) devices.push_back(DeviceTraffic{.first = &row, .first_position = i});
      last = &devices[it->second];
    }
    ++last->rows;
    if (row.isError && !last->first_error) last->first_error = i;
    // Port requests and status-change reports are a hub's own traffic.
    if (row.badge.view() == "HUB") last->hub = true;
  }
  for (const UsbDeviceSummary& device : snapshot.devices) {
    if (!is_hub_class(device)) continue;
    if (const auto it = device_of_key.find(device.key); it != device_of_key.end()) devices[it->second].hub = true;
  }
  return devices;
}

// The focus row's device; without one in the snapshot, the first device that
// is not a hub, else the first device.
const UsbDeviceSummary* choose_device(const SessionView& snapshot, const TransactionRow* focus) {
  if (focus) {
    for (const UsbDeviceSummary& device : snapshot.devices) {
      if (device.key == focus->deviceKey.view()) return &device;
    }
  }
  for (const UsbDeviceSummary& device : snapshot.devices) {
    if (!is_hub_class(device)) return &device;
  }
  return snapshot.devices.empty() ? nullptr : &snapshot.devices.front();
}

using Out = std::back_insert_iterator<std::string>;

void write_device_line(Out out, const UsbDeviceSummary& device) {
  const bool has_ids = device.vid && device.pid;
  const std::string ids = has_ids ? fmt::format("{}:{}", *device.vid, *device.pid) : std::string(kNone);
  const std::string located = located_device_name(device);
  const std::string_view name = device.product ? std::string_view(*device.product)
                                : has_ids      ? std::string_view(ids)
                                               : std::string_view(located);
  fmt::format_to(out, "- **Device**: {} (`{}`) \u00b7 Bus {} Addr {} \u00b7 Speed: {} \u00b7 Class: {}\n",
                 OneLine{name}, OneLine{ids}, device.bus.value_or(0), device.address.value_or(0),
                 OneLine{device.speed ? std::string_view(*device.speed) : kUnknown},
                 OneLine{device.deviceClass ? std::string_view(*device.deviceClass) : kUnknown});
}

// Each diagnostic names its row (or frame): findings that read alike, such
// as the failures of one URB address reused for several transfers, are
// told apart by it.
void write_status_notes(Out out, const SessionView& snapshot, std::span<const LintFinding> findings,
                        ChunkedSpan<TransactionRow> rows, ChunkedSpan<PreviewedTransfer> records,
                        const PacketRowLookup& row_of) {
  fmt::format_to(out, "\n## USB Error & Status Notes\n");
  for (const LintFinding& f : findings.first(std::min(findings.size(), kMaxFindings))) {
    fmt::format_to(out, "- **[{}] {}** (`{}`)\n  - Evidence: {}\n  - Firmware check: {}\n",
                   display_severity(f.severity), OneLine{f.title}, f.rule_id, OneLine{f.evidence}, OneLine{f.fix});
  }
  const std::span<const Diagnostic> diagnostics =
      std::span(snapshot.diagnostics).first(std::min(snapshot.diagnostics.size(), kMaxDiagnostics));
  const std::vector<std::string> places = diagnostic_places(diagnostics, snapshot.metadata, rows, records, row_of);
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const Diagnostic& d = diagnostics[i];
    fmt::format_to(out, "- **[{}] {}**", display_severity(d.severity), OneLine{d.title});
    if (!places[i].empty()) fmt::format_to(out, " ({})", places[i]);
    fmt::format_to(out, ": {} \u2014 *{}*\n", OneLine{d.evidence}, OneLine{d.suggestedAction});
  }
}

// Whether every field of `part` is in `whole` with the same value.
bool fields_within(const TextMap& part, const TextMap& whole) {
  if (part.size() > whole.size()) return false;
  for (const auto& [key, value] : part) {
    const auto it = whole.find(key);
    if (it == whole.end() || it->second != value) return false;
  }
  return true;
}

void write_descriptors(Out out, const std::vector<UsbDescriptorNode>& nodes, const BriefDescriptors& found) {
  fmt::format_to(out, "\n## Captured USB Descriptors\n");
  for (const std::size_t position : found.shown) {
    const UsbDescriptorNode& node = nodes[position];
    std::string fields;
    std::size_t written = 0;
    for (const auto& [key, value] : node.fields) {
      if (written == kMaxDescriptorFields) break;
      if (written++) fields += ", ";
      append_single_line(fields, key);
      fields += '=';
      append_single_line(fields, value);
    }
    fmt::format_to(out, "- **{}** ({}): {}\n", OneLine{node.title}, OneLine{node.kind}, fields);
  }
}

std::string status_text(const TransactionRow& row) {
  // A pair across a kernel drop may carry a later submission's status.
  if (row.spansKernelDrop) return std::string(kDropSpanName);
  if (row.status) return describe_row_status(row);
  return std::string(reads_lost(row) ? kLostStatusName : kNone);
}

// Writes the table and the focus blocks; returns the number of table rows.
std::uint64_t write_context_window(Out out, ChunkedSpan<TransactionRow> rows, const PayloadMap& payloads,
                                   std::size_t f, std::optional<std::uint64_t> selected,
                                   const BriefOptions& options) {
  const TransactionRow& focus = rows[f];
  const std::uint64_t radius = options.context_radius;
  const std::size_t first = radius >= f ? 0 : f - static_cast<std::size_t>(radius);
  const std::size_t last =
      radius >= rows.size() - 1 - f ? rows.size() - 1 : f + static_cast<std::size_t>(radius);

  // The heading says why these rows: the failing one, the user's choice, or
  // (with neither) the table's rows around the first row of the device that
  // carries the traffic, which may hold other devices' rows too.
  if (focus.isError) {
    fmt::format_to(out, "\n## Failing Context Window (Tx #{}..#{})\n", rows[first].seq, rows[last].seq);
  } else if (selected && focus.seq == *selected) {
    fmt::format_to(out, "\n## Context Window around Selected Tx #{} (Tx #{}..#{})\n", focus.seq, rows[first].seq,
                   rows[last].seq);
  } else {
    fmt::format_to(out, "\n## Context Window around the Busiest Device's First Row (Tx #{}..#{})\n", rows[first].seq,
                   rows[last].seq);
  }
  fmt::format_to(out, "| # | +ms | EP | Type | Lat | Status | Summary |\n|---|-----|----|------|-----|--------|---------|\n");
  for (std::size_t i = first; i <= last; ++i) {
    const TransactionRow& row = rows[i];
    const std::string_view marker = row.isError ? "!" : (selected && row.seq == *selected) ? ">" : "";
    const std::optional<std::uint64_t> measured = measured_latency(row);
    const std::string latency =
        measured ? fmt::format("{:.2f}ms", static_cast<double>(*measured) / 1000.0) : std::string(kNone);
    fmt::format_to(out, "| {}#{} | {:.2f} | `{}` | {} | {} | {} | {} |\n", marker, row.seq, row.relMs,
                   Cell{row.endpointLabel}, Cell{row.badge}, latency, status_text(row), Cell{row.summary});
  }

  if (focus.setup) {
    fmt::format_to(out, "\n### Focused Tx #{} Setup Packet\n", focus.seq);
    for (const ControlRequestField& field : describe_control_request(*focus.setup).fields) {
      fmt::format_to(out, "- `{}`: {}\n", field.label, field.value);
    }
  }
  const std::span<const std::uint8_t> payload = find_transaction_payload(focus, payloads);
  if (!payload.empty()) {
    fmt::format_to(out, "\n### Focused Tx #{} Payload ({} {} total)\n```text\n", focus.seq, payload.size(),
                   payload.size() == 1 ? "byte" : "bytes");
    const std::size_t shown =
        static_cast<std::size_t>(std::min<std::uint64_t>(payload.size(), options.max_payload_bytes));
    fmt::format_to(out, "{}\n```\n", format_payload_hex_preview(payload.first(shown)));
  }
  return last - first + 1;
}

void write_comparison(Out out, const ReferenceDiff& diff) {
  fmt::format_to(out, "\n## Comparison vs Reference Capture (`{}`)\n- Verdict: {}\n", OneLine{diff.reference_label},
                 OneLine{diff.verdict});
  fmt::format_to(out, "- Summary: {} matched, {} changed, {} missing, {} extra\n", diff.matched, diff.changed,
                 diff.missing, diff.extra);
}

// Each bookmark names its packet by the frame number the window shows; a
// bookmark set without a note has no text after it.
void write_bookmarks(Out out, const SessionView& snapshot, ChunkedSpan<PreviewedTransfer> records) {
  fmt::format_to(out, "\n## Engineer Bookmarks & Notes\n");
  const std::size_t count = std::min(snapshot.annotations.size(), kMaxBookmarks);
  for (std::size_t i = 0; i < count; ++i) {
    const SessionAnnotation& a = snapshot.annotations[i];
    const std::string frame = frame_label(snapshot.metadata, records, a.targetId);
    if (trim_unicode_whitespace(a.text).empty()) {
      fmt::format_to(out, "- {}\n", OneLine{frame});
    } else {
      fmt::format_to(out, "- {}: {}\n", OneLine{frame}, OneLine{a.text});
    }
  }
}

void write_reproducer(Out out, const TransactionRow& focus, const PayloadMap& payloads,
                      const UsbDeviceSummary* device, std::uint8_t language) {
  std::string snippet = generate_reproducer(focus, find_transaction_payload(focus, payloads), device, language);
  if (snippet.empty() || snippet.back() != '\n') snippet += '\n';
  // The snippet quotes the device's ids as the session holds them.
  fmt::format_to(out, "\n## Reproducer Snippet ({})\n```{}\n{}```\n", snippet_language_name(language),
                 snippet_fence_tag(language), escape_control_characters(snippet, LineBreaks::Keep));
}

}  // namespace

// The first nodes to show, each descriptor once: hosts ask for the same
// descriptor twice during enumeration (the first 8 bytes of the device
// descriptor, then all of it; the configuration header, then the bundle), and
// drivers ask again later, and the first readings come from address 0, before
// the device has its own. A node whose fields are all in another node of the
// same kind and title, with the same values, is that descriptor again (a
// partial reading tells no more than the whole one); the fuller of the two
// is shown, in the place of the first.
void extend_brief_descriptors(BriefDescriptors& found, std::span<const UsbDescriptorNode> nodes) {
  if (found.scanned > nodes.size()) found = BriefDescriptors{};
  for (std::size_t i = found.scanned; i < nodes.size(); ++i) {
    const UsbDescriptorNode& node = nodes[i];
    bool same = false;
    for (std::size_t& kept_position : found.shown) {
      const UsbDescriptorNode& kept = nodes[kept_position];
      if (kept.kind != node.kind || kept.title != node.title) continue;
      if (fields_within(node.fields, kept.fields)) {
        same = true;
      } else if (fields_within(kept.fields, node.fields)) {
        kept_position = i;
        same = true;
      }
      if (same) break;
    }
    if (!same && found.shown.size() < kMaxDescriptorNodes) found.shown.push_back(i);
  }
  found.scanned = nodes.size();
}

BriefFocus find_brief_focus(const SessionView& snapshot, ChunkedSpan<TransactionRow> rows, std::size_t records) {
  BriefFocus focus{std::nullopt, rows.size(), records};
  if (rows.empty()) return focus;
  std::vector<DeviceTraffic> devices = tally_device_traffic(rows, snapshot);
  // A hub's rows are the bus keeping itself.
  if (std::any_of(devices.begin(), devices.end(), [](const DeviceTraffic& d) { return !d.hub; })) {
    std::erase_if(devices, [](const DeviceTraffic& d) { return d.hub; });
  }
  for (const DeviceTraffic& d : devices) {
    if (d.first_error && (!focus.position || *d.first_error < *focus.position)) focus.position = d.first_error;
  }
  if (focus.position) return focus;
  const DeviceTraffic* busiest = &devices.front();
  for (const DeviceTraffic& d : devices) {
    if (d.rows > busiest->rows) busiest = &d;
  }
  focus.position = busiest->first_position;
  return focus;
}

EngineerBrief build_engineer_brief(const SessionView& snapshot, ChunkedSpan<TransactionRow> rows,
                                   ChunkedSpan<PreviewedTransfer> records, const PayloadMap& payloads,
                                   std::span<const LintFinding> findings, const ReferenceDiff* comparison,
                                   std::optional<std::uint64_t> selected_seq, const BriefOptions& options,
                                   const BriefDescriptors* descriptors, const BriefFocus* known_focus,
                                   const PacketRowLookup& row_of) {
  std::optional<std::size_t> focus_position = selected_seq ? find_row(rows, *selected_seq) : std::nullopt;
  if (!focus_position) {
    const bool known =
        known_focus != nullptr && known_focus->rows == rows.size() && known_focus->records == records.size();
    focus_position = known ? known_focus->position : find_brief_focus(snapshot, rows, records.size()).position;
  }
  const TransactionRow* focus = focus_position ? &rows[*focus_position] : nullptr;
  const UsbDeviceSummary* device = choose_device(snapshot, focus);

  EngineerBrief brief;
  std::string& md = brief.markdown;
  md.reserve(kInitialCapacity);
  const Out out(md);

  md += "# USB Capture Summary (Quillon)\n\n";
  fmt::format_to(out, "- **Session**: `{}` | **Transactions**: {} | **Errors**: {} | **Total Bytes**: {}\n",
                 OneLine{snapshot.sessionId}, rows.size(), snapshot.statistics.errorCount,
                 snapshot.statistics.totalBytes);
  if (device) write_device_line(out, *device);
  if (const std::uint64_t dropped = snapshot.statistics.droppedEvents; dropped > 0) {
    fmt::format_to(out, "- **Incomplete capture**: {}\n", describe_dropped_events(dropped, rows));
  }
  if (options.include_status_notes && (!findings.empty() || !snapshot.diagnostics.empty())) {
    write_status_notes(out, snapshot, findings, rows, records, row_of);
  }
  if (options.include_descriptors && !snapshot.descriptors.empty()) {
    if (descriptors != nullptr && descriptors->scanned == snapshot.descriptors.size()) {
      write_descriptors(out, snapshot.descriptors, *descriptors);
    } else {
      BriefDescriptors found;
      extend_brief_descriptors(found, snapshot.descriptors);
      write_descriptors(out, snapshot.descriptors, found);
    }
  }
  if (options.include_context_window && focus) {
    brief.context_rows = write_context_window(out, rows, payloads, *focus_position, selected_seq, options);
  }
  if (options.include_comparison && comparison) write_comparison(out, *comparison);
  if (!snapshot.annotations.empty()) write_bookmarks(out, snapshot, records);
  if (options.include_reproducer && focus) {
    write_reproducer(out, *focus, payloads, device, options.snippet_language);
  }

  brief.estimated_tokens = std::max<std::uint64_t>(md.size() / 4, 1);
  return brief;
}

}  // namespace quillon
