#include "backend/storage/session_loader.h"

#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "backend/storage/queries.h"
#include "backend/storage/store.h"
#include "backend/storage/views.h"
#include "domain/devices/configuration_power.h"
#include "domain/devices/endpoint_classes.h"
#include "domain/session/session_statistics.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/pairing.h"
#include "domain/verdict/session_verdicts.h"
#include "usb-core/decoder/lossy_text.h"

namespace quillon {

namespace {

// The last component of a path, ignoring trailing slashes and "." parts;
// nothing for "/", "" or a path ending in "..".
std::optional<std::string_view> file_name_of(std::string_view path) {
  while (!path.empty()) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == ".") {
      // "a/." names "a"; a lone "." has no file name.
      if (slash == std::string_view::npos) return std::nullopt;
      path = path.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "..") return std::nullopt;
    return last;
  }
  return std::nullopt;
}

// The name up to its last ".", unless that dot is the first character.
std::string_view stem_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Each maximal ill-formed part of a file name becomes U+FFFD.
std::string lossy_text(std::string_view text) {
  return decode_utf8_lossy(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Every record of a file of ours has its own id: payloads, selections and
// exports find records by it, so a file that repeats one is refused.
bool has_duplicate_transfer_id(const std::vector<PreviewedTransfer>& records) {
  std::unordered_set<CompactId> seen;
  seen.reserve(records.size());
  for (const PreviewedTransfer& record : records) {
    if (!seen.insert(record.transfer.id).second) return true;
  }
  return false;
}

// The classes owning the endpoints, as the import found them: from the
// configurations read and the devices sent hub port requests. Neither is
// stored as such; both come back from what is.
EndpointClasses loaded_endpoint_classes(const std::vector<PreviewedTransfer>& records,
                                        std::span<const UsbDescriptorNode> descriptors) {
  EndpointClassHints hints;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].transfer.setup) hints.note(records[i].transfer, 0, i);
  }
  return endpoint_classes(descriptors, hints);
}

}  // namespace

std::string session_title(const TextMap& metadata, const std::string& path, const std::string& session_id) {
  if (auto it = metadata.find("title"); it != metadata.end()) return it->second;
  if (auto name = file_name_of(path)) return lossy_text(stem_of(*name));
  return session_id;
}

namespace {

// Gives the records back what write_usbmon_header_row kept of them; a row
// that does not fit the records is passed by.
void apply_usbmon_headers(std::vector<PreviewedTransfer>& records, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty() || bytes.size() != records.size() * kUsbmonHeaderRowStride) return;
  const std::uint8_t* at = bytes.data();
  for (PreviewedTransfer& record : records) {
    UsbmonHeaderFields& h = record.usbmonHeader;
    h.transferFlags = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
                      std::uint32_t{at[3]} << 24;
    h.interval = static_cast<std::uint16_t>(at[4] | at[5] << 8);
    h.dataFlag = at[6];
    h.source = at[7];
    at += kUsbmonHeaderRowStride;
  }
}

Result<CaptureSession> read_session_file(const std::string& path) {
  auto store = open_store_checked(path);
  if (!store) return make_error(store.error());

  CaptureSession session;
  auto snapshot = load_session_manifest(*store);
  if (!snapshot) return make_error(snapshot.error());
  session.snapshot = std::move(snapshot.value());

  // The rest of the file is read, and the transaction rows built, while the
  // payloads are paired; errors still come in the order of the steps.
  Status rest{};
  SettledVerdicts settled;
  auto read_rest = [&](std::vector<PreviewedTransfer>& records) {
    if (has_duplicate_transfer_id(records)) {
      rest = make_error("duplicate .qtrace transfer id");
      return;
    }
    auto descriptors = load_descriptors(*store);
    if (!descriptors) {
      rest = make_error(descriptors.error());
      return;
    }
    session.snapshot.descriptors = std::move(descriptors.value());
    auto events = load_decoded_events(*store);
    if (!events) {
      rest = make_error(events.error());
      return;
    }
    session.snapshot.decodedEvents = std::move(events.value());
    auto timeline = load_timeline(*store);
    if (!timeline) {
      rest = make_error(timeline.error());
      return;
    }
    session.snapshot.timeline = std::move(timeline.value());
    auto iso = load_usbmon_iso(*store);
    if (!iso) {
      rest = make_error(iso.error());
      return;
    }
    session.usbmonIso = std::move(iso.value());
    auto headers = load_usbmon_header_row(*store);
    if (!headers) {
      rest = make_error(headers.error());
      return;
    }
    // Before pairing: the capture interfaces tell which completions are
    // copies of one another.
    apply_usbmon_headers(records, headers.value());
    // Rows on an endpoint of a class badged as the import badged them, so
    // that a session reopens with the classes it was saved with.
    std::vector<TransactionRow> rows = build_transaction_index(records, session.snapshot.decodedEvents);
    badge_rows_by_endpoint_class(rows, loaded_endpoint_classes(records, session.snapshot.descriptors));
    session.rows = std::move(rows);
    // The file's findings were settled when it was written.
    // A live session's file keeps the verdicts its capture gave, which
    // rested on what the records alone cannot tell (the system's word that
    // a device left); any other is judged as its import was.
    TextMap& metadata = session.snapshot.metadata;
    if (std::optional<SettledVerdicts> kept = settle_kept_live_verdicts(metadata, records, session.rows)) {
      settled = std::move(*kept);
    } else {
      settled = settle_row_verdicts(records, session.snapshot.devices, session.rows);
    }
    // The records' marks hold them from here on; a save writes them again.
    metadata.erase(std::string(kLiveVerdictsKey));
    // A capture saved after the kernel dropped events reads as it did.
    settle_numbered_kernel_drop_points(session.snapshot, records);
    mark_kernel_drop_rows(session.rows, records, session.snapshot);
  };
  auto transfers = load_transfers_and_payloads(*store, read_rest);
  if (!transfers) return make_error(transfers.error());
  if (!rest) return make_error(rest.error());
  // The records excused or accused with their rows show so in the raw view.
  mark_settled_records(transfers->records, settled);
  session.records = std::move(transfers->records);
  session.payloads = std::move(transfers->payloads);
  // The statistics are what the rows read now, whichever build wrote the
  // file's row: only the events the capture dropped are the file's word.
  TransferStatistics statistics = session_statistics(session.records, session.rows);
  statistics.droppedEvents = session.snapshot.statistics.droppedEvents;
  session.snapshot.statistics = std::move(statistics);
  // Saved before each configuration read was in its device's unit, too.
  settle_configuration_power(session.snapshot.descriptors, session.payloads);
  session.title = session_title(session.snapshot.metadata, path, session.snapshot.sessionId);
  return session;
}

}  // namespace

Result<CaptureSession> load_session_file(const std::string& path) {
  auto loaded = run_within_memory(kLoadOutOfMemory, [&] { return read_session_file(path); });
  // The engine running out of memory is said the same way.
  if (!loaded && is_engine_out_of_memory(loaded.error())) return make_error(kLoadOutOfMemory);
  return loaded;
}

Result<CaptureSession> load_session_file_roundtrip(const std::string& path) { return load_session_file(path); }

}  // namespace quillon
