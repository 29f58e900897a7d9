#include "domain/verdict/session_verdicts.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "domain/transaction/pairing.h"
#include "usb-core/convert/transfer_fields.h"

namespace quillon {
namespace {

bool is_completion_event(const UsbTransfer& t) {
  return t.eventType == kEventCallback || t.eventType == kEventSubmitError;
}

const UsbDeviceSummary* find_device(std::span<const UsbDeviceSummary> devices, std::string_view key) {
  for (const UsbDeviceSummary& d : devices) {
    if (d.key == key) return &d;
  }
  return nullptr;
}

bool contains(const std::vector<std::string>& sorted, std::string_view id) {
  return std::binary_search(sorted.begin(), sorted.end(), id, std::less<>{});
}

// The row each failed completion gave its failing status, by packet id.
template <class Rows>
std::unordered_map<std::string, std::size_t> rows_by_failing_packet(const Rows& rows) {
  std::unordered_map<std::string, std::size_t> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TransactionRow& row = rows[i];
    if (row.status && *row.status < 0) out.emplace(failing_packet(row), i);
  }
  return out;
}

// Gives each copy of a failed completion the verdict of its twin: the twin
// found the request the copy completes, so its verdict is the one with the
// most context. `excused` is kept sorted.
template <class Rows>
void align_copies(ChunkedSpan<PreviewedTransfer> records, Rows& rows, std::vector<std::string>& excused) {
  const std::vector<CompletionCopy> copies = find_completion_copies(records);
  if (copies.empty()) return;
  const Rows& view = rows;
  const std::unordered_map<std::string, std::size_t> row_of = rows_by_failing_packet(view);
  bool changed = false;
  for (const CompletionCopy& c : copies) {
    const auto copy = row_of.find(c.copy);
    const auto twin = row_of.find(c.twin);
    if (copy == row_of.end() || twin == row_of.end()) continue;
    const bool error = view[twin->second].isError;
    if (view[copy->second].isError == error) continue;
    rows[copy->second].isError = error;
    if (error) {
      std::erase(excused, c.copy);
    } else {
      excused.push_back(c.copy);
    }
    changed = true;
  }
  if (changed) std::sort(excused.begin(), excused.end());
}

template <class Rows>
std::vector<std::string> settle(ChunkedSpan<PreviewedTransfer> records, std::span<const UsbDeviceSummary> devices,
                                Rows& rows) {
  // Read through a const view: writing through the list would copy chunks a
  // save may share.
  const Rows& view = rows;
  std::vector<std::size_t> candidates;
  bool no_answer = false;
  for (std::size_t i = 0; i < view.size(); ++i) {
    const TransactionRow& row = view[i];
    if (!row_needs_context(row)) continue;
    no_answer = no_answer || is_no_answer_status(*row.status);
    candidates.push_back(i);
  }
  std::vector<std::string> excused;
  // Without a failure that needs context, every verdict is the status's,
  // and a copy's status is its twin's.
  if (candidates.empty()) return excused;
  const std::vector<std::string> unplugged = no_answer ? unplug_completions(records) : std::vector<std::string>{};
  for (std::size_t i : candidates) {
    const TransactionRow& row = view[i];
    std::string packet = failing_packet(row);
    const bool gone = is_no_answer_status(*row.status) && contains(unplugged, packet);
    if (is_fault(row_verdict(row, find_device(devices, row.deviceKey.view()), gone))) continue;
    rows[i].isError = false;
    excused.push_back(std::move(packet));
  }
  std::sort(excused.begin(), excused.end());
  align_copies(records, rows, excused);
  return excused;
}

template <class Records>
void mark(Records& records, const std::vector<std::string>& excused) {
  if (excused.empty()) return;
  // Read through a const view: only the records marked are written, so a
  // list whose chunks a save shares copies no more than theirs.
  const Records& view = records;
  for (std::size_t i = 0; i < view.size(); ++i) {
    const UsbTransfer& t = view[i].transfer;
    if (!t.status || *t.status >= 0 || !is_completion_event(t)) continue;
    CompactId::Buffer buffer;
    if (!contains(excused, t.id.view(buffer))) continue;
    records[i].failureExcused = true;  // a list's chunk is copied first when a save shares it
  }
}

}  // namespace

UnplugCompletions find_unplug_completions(ChunkedSpan<PreviewedTransfer> records) {
  UnplugCompletions out;
  if (records.empty()) return out;
  const std::optional<std::int64_t> end = timestamp_micros(records[records.size() - 1].transfer.timestamp);
  if (!end) return out;
  // Walked backwards: per device, whether the stretch since its last event
  // is still one of no answers, never a second apart.
  struct Device {
    std::string_view key;
    std::int64_t next = 0;  // time of the device's event after the one at hand
    bool open = false;
    bool gone = false;  // silent for a second while the records go on
  };
  std::vector<Device> seen;
  for (std::size_t i = records.size(); i-- > 0;) {
    const UsbTransfer& t = records[i].transfer;
    const std::optional<std::int64_t> time = timestamp_micros(t.timestamp);
    if (!time) continue;
    const std::string_view key = t.deviceKey.view();
    auto it = std::find_if(seen.begin(), seen.end(), [&](const Device& d) { return d.key == key; });
    if (it == seen.end()) {
      seen.push_back(Device{key, *time, true, *end - *time >= kUnplugWindowUs});
      it = seen.end() - 1;
    } else if (it->open && it->next - *time > kUnplugWindowUs) {
      it->open = false;
    }
    it->next = *time;
    if (!it->open) continue;
    if (completion_shows_device_present(t)) {
      it->open = false;
    } else if (is_completion_event(t) && t.status && is_no_answer_status(*t.status)) {
      (it->gone ? out.unplugged : out.open).push_back(t.id.str());
    }
  }
  std::sort(out.unplugged.begin(), out.unplugged.end());
  std::sort(out.open.begin(), out.open.end());
  return out;
}

std::vector<CompletionCopy> find_completion_copies(ChunkedSpan<PreviewedTransfer> records) {
  std::vector<CompletionCopy> out;
  struct First {
    std::uint32_t interface = 0;
    const CompactId* id = nullptr;
  };
  std::unordered_map<CompletionCopyKey, First, CompletionCopyHash> seen;
  for (const PreviewedTransfer& record : records) {
    const UsbTransfer& t = record.transfer;
    if (!t.status || *t.status >= 0 || !is_completion_event(t)) continue;
    const std::uint32_t on = record.usbmonHeader.interface_id();
    const auto [it, first] = seen.try_emplace(completion_copy_key(t), First{on, &t.id});
    if (!first && it->second.interface != on) out.push_back(CompletionCopy{t.id.str(), it->second.id->str()});
  }
  std::sort(out.begin(), out.end(), [](const CompletionCopy& a, const CompletionCopy& b) { return a.copy < b.copy; });
  return out;
}

std::vector<std::string> unplug_completions(ChunkedSpan<PreviewedTransfer> records) {
  return find_unplug_completions(records).unplugged;
}

std::string failing_packet(const TransactionRow& row) {
  if (row.completePacketId && *row.completePacketId == row.primaryPacketId) return row.primaryPacketId.str();
  if (row.completePacketId) return row.completePacketId->str();
  return row.primaryPacketId.str();
}

bool row_needs_context(const TransactionRow& row) {
  if (!row.isError || !row.status) return false;
  const std::int32_t s = *row.status;
  return (is_stall_status(s) && row.transferType == UsbTransferType::Control && row.setup) || is_no_answer_status(s);
}

bool contains_packet(const std::vector<std::string>& sorted, std::string_view id) { return contains(sorted, id); }

CompletionVerdict row_verdict(const TransactionRow& row, const UsbDeviceSummary* device, bool unplugged) {
  if (!row.status) return CompletionVerdict::NoFailure;
  UsbTransfer completion;
  completion.eventType = kEventCallback;
  completion.status = row.status;
  completion.transferType = row.transferType;
  const VerdictContext context{row.setup ? &*row.setup : nullptr, device, unplugged};
  return completion_verdict(completion, context);
}

std::vector<std::string> settle_row_verdicts(ChunkedSpan<PreviewedTransfer> records,
                                             std::span<const UsbDeviceSummary> devices,
                                             std::vector<TransactionRow>& rows) {
  return settle(records, devices, rows);
}

std::vector<std::string> settle_row_verdicts(ChunkedSpan<PreviewedTransfer> records,
                                             std::span<const UsbDeviceSummary> devices,
                                             ChunkedList<TransactionRow>& rows) {
  return settle(records, devices, rows);
}

void mark_excused_records(std::vector<PreviewedTransfer>& records, const std::vector<std::string>& excused) {
  mark(records, excused);
}

void mark_excused_records(ChunkedList<PreviewedTransfer>& records, const std::vector<std::string>& excused) {
  mark(records, excused);
}

void drop_excused_failures(SessionView& snapshot, const std::vector<std::string>& excused) {
  if (excused.empty()) return;
  const auto count = static_cast<std::uint64_t>(excused.size());
  snapshot.statistics.errorCount -= std::min(snapshot.statistics.errorCount, count);
  std::vector<Diagnostic>& diagnostics = snapshot.diagnostics.edit();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    Diagnostic& d = diagnostics[i];
    const bool excused_failure = d.ruleId == "usb.transfer.failed-completion" && d.related.size() == 1 &&
                                 d.related.front().kind == "packet" && contains(excused, d.related.front().id);
    if (excused_failure) continue;
    // Numbered by position, as the capture sources number them.
    if (kept != i && d.id == numbered_id("diag-", i)) d.id = numbered_id("diag-", kept);
    if (kept != i) diagnostics[kept] = std::move(d);
    ++kept;
  }
  diagnostics.resize(kept);
}

void settle_session_verdicts(CaptureSession& session) {
  const std::vector<std::string> excused =
      settle_row_verdicts(session.records, session.snapshot.devices, session.rows);
  mark_excused_records(session.records, excused);
  drop_excused_failures(session.snapshot, excused);
}

}  // namespace quillon
