#include "backend/capture/import/capture_import.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/capture/import/device_inventory.h"
#include "usb-core/memory/thread_room.h"
#include "backend/capture/import/file_content.h"
#include "backend/capture/import/session_id.h"
#include "backend/capture/import/slice_pipeline.h"
#include "backend/capture/previewed_transfer_rule.h"
#include "domain/devices/configuration_power.h"
#include "domain/devices/device_attribution.h"
#include "domain/devices/device_descriptions.h"
#include "domain/devices/endpoint_classes.h"
#include "domain/transaction/control_requests.h"
#include "domain/transaction/kernel_drop_points.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/pairing.h"
#include "pcap-core/pcap/capture/capture_file.h"
#include "usb-core/convert/darwin_record.h"
#include "usb-core/convert/transfer_fields.h"
#include "usb-core/convert/usbmon_record.h"
#include "usb-core/convert/usbpcap_record.h"
#include "usb-core/decoder/lossy_text.h"
#include "usb-core/decoder/transfer_payload.h"
#include "usb-core/memory/huge_pages.h"
#include "domain/verdict/session_verdicts.h"
#include "usb-core/stats/failed_transfer.h"
#include "domain/session/session_statistics.h"
#include "usb-core/stats/transfer_statistics.h"

namespace quillon {
namespace {

constexpr std::uint32_t kLinkUsbLinux = 189;
constexpr std::uint32_t kLinkUsbLinuxMmapped = 220;
constexpr std::uint32_t kLinkUsbPcap = 249;
constexpr std::uint32_t kLinkUsbDarwin = 266;

// Records go through conversion and decoding a slice at a time, so that only
// a few slices' worth of converted events are held outside the session (two
// slices per thread), and a slice is work enough (a millisecond or two) to be
// worth handing to a thread.
constexpr std::size_t kSliceRecords = 2048;

using Clock = std::chrono::steady_clock;

class PhaseTimer {
 public:
  explicit PhaseTimer(double* sink) : sink_(sink), start_(Clock::now()) {}
  ~PhaseTimer() {
    if (sink_) *sink_ += std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  double* sink_;
  Clock::time_point start_;
};

double* phase(ImportProfile* profile, double ImportProfile::*member) {
  return profile ? &(profile->*member) : nullptr;
}

bool is_network_link_type(std::uint32_t link_type) {
  return link_type == 0 || link_type == 1 || link_type == 101 || link_type == 113 || link_type == 276;
}

bool is_usb_link_type(std::uint32_t link_type) {
  return link_type == kLinkUsbLinux || link_type == kLinkUsbLinuxMmapped || link_type == kLinkUsbPcap ||
         link_type == kLinkUsbDarwin;
}

// Why a file that was read without error gave no transfer.
Error refuse_without_transfers(std::uint32_t first_link_type) {
  const std::string dlt = std::to_string(first_link_type);
  if (is_network_link_type(first_link_type)) {
    return make_error("This file uses network link type DLT " + dlt +
                      " (Ethernet/IP), not USB. Open network PCAPs in Wirevale.");
  }
  if (!is_usb_link_type(first_link_type)) {
    return make_error("Unsupported link type DLT " + dlt +
                      ". Quillon imports USBPcap (249), Linux usbmon (220/189), and macOS USB (266).");
  }
  return make_error("No readable USB records in capture file: every DLT " + dlt +
                    " record is too short or malformed for its header.");
}

std::string path_text(const std::filesystem::path& path) {
  const std::string& native = path.native();
  return decode_utf8_lossy(ByteView(reinterpret_cast<const std::uint8_t*>(native.data()), native.size()));
}

std::string session_title(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty()) return "Imported USB Capture";
  return path_text(name);
}

// What a worker makes of one record before it is numbered into the session:
// everything that depends on the record alone. The payload's buffer is made
// here, so that its allocations fall on the workers too.
struct PreparedRecord {
  PreviewedTransfer record;
  std::uint64_t packet = 0;  // N of its id "packet-N"
  PayloadBytes payload;
  DecodedPayload decoded;
  std::vector<Diagnostic> diagnostics;
  std::uint32_t link_type = 0;
  std::string_view link_speed;  // the device's speed, when the header tells it (static text)
  ByteSpan usbmon_iso;  // see ConvertedRecord; the file's bytes outlive the registration
};

// A run of consecutive records of the file, and what became of those the
// converters took.
struct RecordSlice {
  std::uint64_t first_index = 0;
  std::vector<CaptureRecordView> views;
  std::vector<PreparedRecord> prepared;  // in record order
  // What the prepared records hold in all, for sizing the session's lists.
  std::size_t events = 0;
  std::size_t descriptors = 0;
  std::size_t diagnostics = 0;
};

// Converts, decodes and previews the records of one slice. Reads nothing but
// the slice, so slices can be prepared on any thread in any order.
void prepare_slice(RecordSlice& slice) {
  slice.prepared.clear();
  slice.prepared.reserve(slice.views.size());
  slice.events = 0;
  slice.descriptors = 0;
  slice.diagnostics = 0;
  std::uint64_t index = slice.first_index;
  for (const CaptureRecordView& view : slice.views) {
    std::optional<ConvertedRecord> converted = convert_capture_record(view, index);
    if (converted) {
      UsbTransfer& transfer = converted->transfer;
      transfer.id = CompactId::numbered(IdPrefix::Packet, index);
      PreparedRecord& out = slice.prepared.emplace_back();
      out.packet = index;
      out.payload = std::move(converted->payload);
      const std::span<const std::uint8_t> payload = out.payload;
      if (!payload.empty()) transfer.dataRef = CompactId::numbered(IdPrefix::Payload, index);
      out.link_type = view.link_type;
      out.link_speed = converted->link_speed;
      out.usbmon_iso = converted->usbmon_iso;
      out.decoded = decode_transfer_payload(transfer, payload);
      if (view.link_type == kLinkUsbPcap) {
        // A record of the stack, not a transfer: named by its URB function.
        if (std::optional<std::string> text = usbpcap_non_transfer_text(view)) {
          out.decoded.events.push_back(
              new_decoded_event(transfer, "usbpcap", "URB function", std::move(*text), {}, DiagnosticSeverity::Info));
        }
      }
      out.diagnostics = diagnose_failed_transfer(transfer);
      out.record.transfer = std::move(transfer);
      out.record.usbmonHeader = converted->header;
      set_payload_preview(out.record, out.payload);
      slice.events += out.decoded.events.size();
      slice.descriptors += out.decoded.descriptors.size();
      slice.diagnostics += out.diagnostics.size();
    }
    ++index;
  }
}

// Numbers one prepared record into the session: its payload, its device and
// the ids of its descriptors, events and diagnostics follow capture order.
// What registration notes for the passes after it: the records sent to
// address 0, and whether any mass-storage command was seen. And the control
// requests still waiting for their answers.
struct RegistrationNotes {
  std::vector<std::size_t> address_zero;
  EndpointClassHints classes;
  OpenControlRequests requests;
};

void register_transfer(PreparedRecord& prepared, CaptureSession& session, std::vector<PreviewedTransfer>& records,
                       DeviceInventory& inventory, RegistrationNotes& notes) {
  SessionView& view = session.snapshot;
  const UsbTransfer& transfer = prepared.record.transfer;
  if (transfer.address == 0) notes.address_zero.push_back(records.size());
  notes.classes.note(transfer, prepared.record.usbmonHeader.interface_id(), records.size());
  if (transfer.transferType == UsbTransferType::Control) notes.classes.note_report_descriptor(transfer, prepared.payload);
  // An answer is a descriptor only when its request asked for one: a macOS
  // completion repeats the bytes an OUT request sent (a firmware download).
  const std::optional<OpenControlRequest> request =
      notes.requests.follow(transfer, prepared.record.usbmonHeader.interface_id());
  settle_answered_descriptors(prepared.decoded.descriptors, transfer, request, prepared.payload);
  if (!prepared.payload.empty()) session.payloads.insert_or_assign(prepared.packet, std::move(prepared.payload));
  if (!prepared.usbmon_iso.empty()) {
    session.usbmonIso.insert_or_assign(prepared.packet,
                                       std::vector<std::uint8_t>(prepared.usbmon_iso.begin(), prepared.usbmon_iso.end()));
  }
  UsbDeviceSummary& device = inventory.note_transfer(transfer, prepared.link_type);
  // What the capture's own header says outranks what descriptors imply later.
  if (!prepared.link_speed.empty() && device.speed != prepared.link_speed) device.speed = std::string(prepared.link_speed);
  for (UsbDescriptorNode& node : prepared.decoded.descriptors) {
    if (node.id.empty()) node.id = numbered_id("desc-", view.descriptors.size());
    DeviceInventory::apply_descriptor(device, node);
    view.descriptors.push_back(std::move(node));
  }
  for (DecodedEvent& event : prepared.decoded.events) {
    notes.classes.mass_storage = notes.classes.mass_storage || event.decoder == "mass-storage";
    if (event.id.empty()) event.id = numbered_id("ev-", view.decodedEvents.size());
    view.decodedEvents.push_back(std::move(event));
  }
  for (Diagnostic& diagnostic : prepared.diagnostics) {
    diagnostic.id = numbered_id("diag-", view.diagnostics.size());
    view.diagnostics.push_back(std::move(diagnostic));
  }
  records.push_back(std::move(prepared.record));
}

// Makes room in `list` for `adding` more items. When it is full, the list is
// sized for the whole file at the rate seen so far (`done` of `total` records
// taken, this slice's among them) rather than doubled: a doubling moves every
// item again and writes to fresh memory each time, on the thread that
// registers the records in order.
template <class T>
void reserve_at_rate(std::vector<T>& list, std::size_t adding, std::uint64_t done, std::uint64_t total) {
  const std::size_t needed = list.size() + adding;
  if (needed <= list.capacity()) return;
  const double rate = static_cast<double>(needed) / static_cast<double>(std::max<std::uint64_t>(done, 1));
  const double projected = rate * static_cast<double>(std::max(total, done)) * 1.0625;
  list.reserve(std::max<std::size_t>(needed, static_cast<std::size_t>(projected)));
}

// Chunks come as the elements do: nothing to reserve.
template <class T>
void reserve_at_rate(ChunkedList<T>&, std::size_t, std::uint64_t, std::uint64_t) {}

void reserve_for_slice(const RecordSlice& slice, SessionView& view, std::uint64_t done, std::uint64_t total) {
  reserve_at_rate(view.decodedEvents, slice.events, done, total);
  reserve_at_rate(view.descriptors.edit(), slice.descriptors, done, total);
  reserve_at_rate(view.diagnostics.edit(), slice.diagnostics, done, total);
}

// How many records a walk visits, and the link type of the first.
struct RecordCount {
  std::uint64_t records = 0;
  std::optional<CutShort> cut;  // the file ends inside a record after `records`
  std::uint32_t first_link_type = 0;
  // Records whose time in the file is out of range, and the first of them (from 1).
  std::uint64_t times_out_of_range = 0;
  std::uint64_t first_time_out_of_range = 0;
  // What the capturing interfaces counted as dropped (pcapng statistics
  // blocks), and where they counted it.
  std::optional<std::uint64_t> dropped;
  std::vector<CaptureDropPoint> drop_points;
  std::vector<CapturePacketComment> comments;  // a pcapng file's packet comments
};

// "record 7 has a time out of range ..." for the import's warning.
std::string describe_times_out_of_range(std::uint64_t count, std::uint64_t first) {
  const std::string shown = "; shown at the latest time a record can carry";
  if (count == 1) return "record " + std::to_string(first) + " has a time out of range" + shown;
  return std::to_string(count) + " records have a time out of range, the first record " + std::to_string(first) + shown;
}

// The first walk over the file: checks the whole framing before anything is
// converted, so a malformed file fails exactly as a whole read would, and
// counts the records so that the session's list is sized once.
Result<RecordCount> count_records(ByteSpan content, ImportProfile* profile) {
  PhaseTimer timer(phase(profile, &ImportProfile::parse_ms));
  RecordCount count;
  auto walked = walk_capture_file(
      content,
      [&count](const CaptureRecordView& record) {
        if (count.records == 0) count.first_link_type = record.link_type;
        ++count.records;
        if (record.time_out_of_range && count.times_out_of_range++ == 0) count.first_time_out_of_range = count.records;
      },
      &count.cut, &count.dropped, &count.drop_points, &count.comments);
  if (!walked) return make_error("PCAP read failed: " + walked.error());
  // A file cut short keeps what was recorded before the cut; with nothing
  // whole before it there is nothing to open.
  if (count.cut && count.records == 0) return make_error("PCAP read failed: " + describe_cut_short(*count.cut));
  return count;
}

// A session whose records are converted and decoded, before statistics and pairing.
struct ConvertedSession {
  CaptureSession session;
  // The session's records until the import is done with them: one array, so
  // that the converter threads can fault in its pages ahead of registration.
  std::vector<PreviewedTransfer> records;
  DeviceInventory inventory;
  RegistrationNotes notes;
  std::uint32_t first_link_type = 0;
  std::optional<CutShort> cut;
  std::optional<std::string> time_warning;
  std::uint64_t dropped = 0;  // events the capture lost, as its file counts them
  std::vector<CaptureDropPoint> drop_points;  // and where it counted them
  std::vector<CapturePacketComment> comments;
};

// Converts and decodes the records a walk visits, a slice at a time on the
// threads `options` allows, and registers them in capture order. `walk` calls
// its visitor for every record and returns a Status.
// With `file`, the walked content is that file's, and the memory of what the
// records registered so far came from goes back: it is not read again.
template <class Walk>
Result<ConvertedSession> convert_records(const Walk& walk, RecordCount count, ImportProfile* profile,
                                         ImportOptions options, FileContent* file = nullptr) {
  if (profile) profile->records = count.records;
  if (count.records == 0) return make_error("No USB records found in capture file.");

  ConvertedSession out;
  out.first_link_type = count.first_link_type;
  out.cut = count.cut;
  out.dropped = count.dropped.value_or(0);
  out.drop_points = std::move(count.drop_points);
  out.comments = std::move(count.comments);
  if (count.times_out_of_range != 0) {
    out.time_warning = describe_times_out_of_range(count.times_out_of_range, count.first_time_out_of_range);
  }
  CaptureSession& session = out.session;
  out.records.reserve(count.records);
  advise_huge_pages(out.records.data(), out.records.capacity() * sizeof(PreviewedTransfer));
  session.payloads.reserve(count.records);

  const std::size_t slice_records = options.slice_records != 0 ? options.slice_records : kSliceRecords;
  const std::uint64_t slices = (count.records + slice_records - 1) / slice_records;
  const unsigned threads = pipeline_threads(options.threads, slices);
  PreviewedTransfer* const records = out.records.data();
  const std::uint64_t capacity = out.records.capacity();
  auto prepare = [threads, records, capacity](RecordSlice& slice) {
    // The slice's records land at or before its own place in the list (the
    // converters skip some): fault those pages in here rather than on the
    // thread that registers the records.
    if (threads > 1 && slice.first_index < capacity) {
      const std::uint64_t n = std::min<std::uint64_t>(slice.views.size(), capacity - slice.first_index);
      populate_pages(records + slice.first_index, n * sizeof(PreviewedTransfer));
    }
    prepare_slice(slice);
  };
  double register_ms = 0;
  std::uint64_t records_consumed = 0;
  SlicePipeline<RecordSlice> pipeline(threads, prepare, [&](RecordSlice& slice) {
    PhaseTimer timer(&register_ms);
    records_consumed += slice.views.size();
    reserve_for_slice(slice, session.snapshot, records_consumed, count.records);
    for (PreparedRecord& prepared : slice.prepared) {
      register_transfer(prepared, session, out.records, out.inventory, out.notes);
    }
    // Slices are registered in capture order, and the walk is past them.
    if (file && !slice.views.empty()) {
      const ByteSpan last = slice.views.back().data;
      file->release_before(last.data() + last.size());
    }
  });
  const auto convert_start = Clock::now();
  RecordSlice slice;
  slice.views.reserve(std::min<std::uint64_t>(count.records, slice_records));
  std::uint64_t index = 0;
  auto submit = [&] {
    pipeline.submit(slice);
    slice.views.clear();
    slice.views.reserve(std::min<std::uint64_t>(count.records - std::min(index, count.records), slice_records));
    slice.first_index = index;
  };
  Status walked = walk([&](const CaptureRecordView& record) {
    slice.views.push_back(record);
    ++index;
    if (slice.views.size() == slice_records) submit();
  });
  if (!slice.views.empty()) submit();
  pipeline.finish();
  if (profile) {
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - convert_start).count();
    profile->convert_ms += total - register_ms;
    profile->decode_ms += register_ms;
  }
  if (!walked) return make_error("PCAP read failed: " + walked.error());
  return out;
}

// Whose traffic is whose, what each endpoint carries and what the devices
// are, from what the capture holds: before pairing, which summarises rows
// from the decoded events.
EndpointClasses settle_devices(CaptureSession& session, ConvertedSession& converted) {
  SessionView& view = session.snapshot;
  const std::vector<std::size_t>& zero = converted.notes.address_zero;
  const std::vector<std::string> moved_from =
      attribute_address_zero(converted.records, zero, view.descriptors.edit(), view.decodedEvents);
  settle_configuration_power(view.descriptors, session.payloads);
  EndpointClasses classes = endpoint_classes(view.descriptors, converted.notes.classes);
  decode_by_endpoint_class(converted.records, view.decodedEvents, session.payloads, classes,
                           converted.notes.classes.mass_storage);
  view.devices = converted.inventory.take_devices();
  if (!moved_from.empty()) {
    // Address 0 keeps an entry only for records no device claimed; the
    // devices they went to have one.
    std::set<std::string, std::less<>> still_used;
    for (std::size_t p : zero) still_used.insert(converted.records[p].transfer.deviceKey.str());
    std::erase_if(view.devices, [&](const UsbDeviceSummary& d) {
      return std::find(moved_from.begin(), moved_from.end(), d.key) != moved_from.end() && !still_used.count(d.key);
    });
    for (const std::string& key : still_used) {
      auto it = std::lower_bound(view.devices.begin(), view.devices.end(), key,
                                 [](const UsbDeviceSummary& d, const std::string& k) { return d.key < k; });
      if (it != view.devices.end() && it->key == key) {
        // What the descriptors read there said went with them: the ids and
        // class come again from those that stayed, if any.
        it->vid.reset();
        it->pid.reset();
        it->deviceClass.reset();
        continue;
      }
      UsbDeviceSummary added;
      added.key = key;
      added.platform = view.devices.empty() ? HostPlatform::Unknown : view.devices.front().platform;
      // Keys read "platform:bus:address".
      const std::size_t last = key.rfind(':');
      const std::size_t first = last == std::string::npos || last == 0 ? std::string::npos : key.rfind(':', last - 1);
      if (first != std::string::npos) {
        added.bus = static_cast<std::uint16_t>(std::strtoul(key.c_str() + first + 1, nullptr, 10));
        added.address = static_cast<std::uint16_t>(std::strtoul(key.c_str() + last + 1, nullptr, 10));
      }
      added.product = located_device_name(added.bus.value_or(0), added.address.value_or(0));
      view.devices.insert(it, std::move(added));
    }
  }
  describe_devices_from_descriptors(view.devices, view.descriptors, &session.payloads);
  return classes;
}

// The place among the session's records of the first one the import took
// from the file's records from index `file_index` on (the number of records
// when none). The import numbers each record by its index in the file, in
// file order, and skips some: the session's records taken before that index
// are those numbered below it.
std::size_t first_record_from(ChunkedSpan<PreviewedTransfer> records, std::uint64_t file_index) {
  const auto at = std::partition_point(records.begin(), records.end(), [&](const PreviewedTransfer& r) {
    return r.transfer.id.number_of(IdPrefix::Packet).value_or(0) < file_index;
  });
  return static_cast<std::size_t>(at - records.begin());
}

// A file's drop points as the session keeps them, as places between the
// session's records: a gap after n records of the file follows the last
// record the session took from them.
std::vector<KernelDropPoint> kernel_drop_points_of(const std::vector<CaptureDropPoint>& points,
                                                   ChunkedSpan<PreviewedTransfer> records) {
  std::vector<KernelDropPoint> kept;
  kept.reserve(points.size());
  for (const CaptureDropPoint& point : points) {
    const auto before = static_cast<std::uint64_t>(first_record_from(records, point.records_before));
    const std::optional<std::uint64_t> after = before == 0 ? std::nullopt : std::optional<std::uint64_t>(before - 1);
    // Gaps with no record of the session between them are one.
    if (!kept.empty() && kept.back().after == after) {
      kept.back().droppedThrough = point.dropped_through;
    } else {
      kept.push_back(KernelDropPoint{after, point.dropped_through});
    }
  }
  return kept;
}

// The verdicts of a live session's own pcapng, as the file says them: each
// packet comment of ours gives the verdict the capture gave that completion,
// and every failure without one reads by its status, as the capture read
// it. Nothing when the file holds no such comment and no section comment
// saying that its verdicts are the capture's (then even a capture that
// marked no failure reads each by its status). A comment counts only on a
// failed completion whose status alone reads otherwise, as the capture
// marked them. The devices whose unplug rests on the system's word are
// listed gone, as the session listed them.
std::optional<SettledVerdicts> settle_commented_verdicts(CaptureSession& session,
                                                         const std::vector<CapturePacketComment>& comments) {
  if (comments.empty()) return std::nullopt;
  const ChunkedList<PreviewedTransfer>& records = session.records;
  std::vector<std::size_t> excused;
  std::vector<std::size_t> accused;
  std::vector<std::string> gone;
  bool live = false;
  for (const CapturePacketComment& comment : comments) {
    if (comment.section) {
      live = live || comment.text == kLiveVerdictsSectionComment;
      continue;
    }
    const std::optional<CommentedVerdict> verdict = read_live_verdict_comment(comment.text);
    if (!verdict) continue;
    const std::size_t place = first_record_from(records, comment.record);
    if (place == records.size()) continue;
    const UsbTransfer& t = records[place].transfer;
    if (t.id.number_of(IdPrefix::Packet) != comment.record) continue;
    if (!t.status || *t.status >= 0 || !is_completion_record(t)) continue;
    std::vector<std::size_t>& list = verdict->excused ? excused : accused;
    if (is_failed_completion(t) == verdict->excused && (list.empty() || list.back() < place)) {
      list.push_back(place);
      if (verdict->reportedGone) gone.push_back(t.deviceKey.str());
    }
  }
  if (!live && excused.empty() && accused.empty()) return std::nullopt;
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  keep_disconnected_devices(session.snapshot.metadata, gone);
  return settle_live_verdicts_at(excused, accused, session.records, session.rows);
}

// Statistics, pairing and the session's identity and metadata.
Result<CaptureSession> finish_import(ConvertedSession converted, const std::filesystem::path& source_path,
                                     ImportProfile* profile, ImportOptions options) {
  CaptureSession session = std::move(converted.session);
  if (converted.records.empty()) return refuse_without_transfers(converted.first_link_type);

  SessionView& view = session.snapshot;
  const EndpointClasses classes = settle_devices(session, converted);
  session.records = std::move(converted.records);  // taken over where they are
  view.sessionId = new_import_session_id();
  view.state.status = CaptureStatus::Finished;
  view.state.startedAt = session.records.front().transfer.timestamp;
  view.state.endedAt = session.records.back().transfer.timestamp;
  TransferEventCounts events;
  auto compute_statistics = [&session, &events, profile] {
    PhaseTimer timer(phase(profile, &ImportProfile::statistics_ms));
    events = count_record_events(session.records);
  };
  // Counting the events and pairing only read the records and write apart,
  // so with a thread to spare the events are counted beside the pairing.
  std::exception_ptr statistics_error;
  std::jthread beside;
  if (pipeline_threads(options.threads, 2) > 1) {
    try {
      require_room_for_threads();
      beside = std::jthread([&compute_statistics, &statistics_error] {
        try {
          compute_statistics();
        } catch (...) {
          statistics_error = std::current_exception();
        }
      });
    } catch (...) {  // no thread to be had: count them here
    }
  }
  if (!beside.joinable()) compute_statistics();
  {
    PhaseTimer timer(phase(profile, &ImportProfile::pair_ms));
    std::vector<TransactionRow> rows = build_transaction_index(session.records, view.decodedEvents, options.threads);
    badge_rows_by_endpoint_class(rows, classes);
    session.rows = std::move(rows);
  }
  if (beside.joinable()) beside.join();
  if (statistics_error) std::rethrow_exception(statistics_error);
  // A file that counts what its capture dropped opens as the capture ended:
  // the rows whose completion went with the drops, or that were paired
  // across them, read so. Each statistics block that counted more is a gap
  // after the records before it.
  view.statistics.droppedEvents = converted.dropped;
  keep_kernel_drop_points(view.metadata, kernel_drop_points_of(converted.drop_points, session.records));
  mark_kernel_drop_rows(session.rows, session.records, view);
  {
    // The bytes are the rows', once a pair across a drop claims none.
    PhaseTimer timer(phase(profile, &ImportProfile::statistics_ms));
    TransferStatistics statistics = make_transfer_statistics(events, bytes_by_endpoint(session.rows),
                                                             view.state.startedAt, *view.state.endedAt);
    statistics.droppedEvents = converted.dropped;
    view.statistics = std::move(statistics);
  }
  if (std::optional<SettledVerdicts> settled = settle_commented_verdicts(session, converted.comments)) {
    mark_settled_records(session.records, *settled);
    settle_failure_counts(view, *settled, session.records);
    view.metadata[std::string(kCapturedLiveKey)] = "true";
  } else {
    settle_session_verdicts(session);
  }
  session.title = session_title(source_path);
  view.metadata["title"] = session.title;
  view.metadata["sourcePath"] = path_text(source_path);
  std::string warning = converted.cut ? describe_cut_short(*converted.cut) : std::string();
  if (converted.time_warning) warning += (warning.empty() ? "" : "; ") + *converted.time_warning;
  if (!warning.empty()) view.metadata[std::string(kImportWarningKey)] = std::move(warning);
  return session;
}

// With `file`, the content is that file's, and its memory goes back to the
// system as the conversion leaves it behind.
Result<ConvertedSession> convert_content(ByteSpan content, ImportProfile* profile, ImportOptions options,
                                         FileContent* file = nullptr) {
  auto count = count_records(content, profile);
  if (!count) return make_error(count.error());
  // The second walk stops where the first found the cut.
  return convert_records(
      [content](CaptureRecordVisitor visit) {
        std::optional<CutShort> cut;
        return walk_capture_file(content, visit, &cut);
      },
      *count, profile, options, file);
}

}  // namespace

std::optional<ConvertedRecord> convert_capture_record(const CaptureRecordView& record, std::uint64_t record_index) {
  switch (record.link_type) {
    case kLinkUsbLinux:
      return convert_usbmon_record(record, record_index);
    case kLinkUsbLinuxMmapped:
      return convert_usbmon_mmapped_record(record, record_index);
    case kLinkUsbPcap:
      return convert_usbpcap_record(record, record_index);
    case kLinkUsbDarwin:
      return convert_darwin_usb_record(record, record_index);
    default:
      return std::nullopt;
  }
}

Result<CaptureSession> import_capture_records(std::vector<CaptureRecord> records,
                                              const std::filesystem::path& source_path, ImportProfile* profile,
                                              ImportOptions options) {
  RecordCount count;
  count.records = records.size();
  if (!records.empty()) count.first_link_type = records.front().link_type;
  auto converted = convert_records(
      [&records](CaptureRecordVisitor visit) {
        for (const CaptureRecord& record : records) visit(view_of(record));
        return Status{};
      },
      count, profile, options);
  std::vector<CaptureRecord>().swap(records);
  if (!converted) return make_error(converted.error());
  return finish_import(std::move(converted).value(), source_path, profile, options);
}

Result<CaptureSession> import_capture(ByteSpan content, const std::filesystem::path& source_path,
                                      ImportProfile* profile, ImportOptions options) {
  auto converted = convert_content(content, profile, options);
  if (!converted) return make_error(converted.error());
  return finish_import(std::move(converted).value(), source_path, profile, options);
}

namespace {

Result<CaptureSession> import_capture_file_whole(const std::filesystem::path& path, ImportProfile* profile,
                                                 ImportOptions options) {
  Result<ConvertedSession> converted = make_error(std::string());
  {
    Result<FileContent> file = make_error(std::string());
    {
      PhaseTimer timer(phase(profile, &ImportProfile::read_ms));
      file = open_file_content(path, check_capture_file_start);
    }
    if (!file) return make_error("PCAP read failed: " + file.error());
    // The converted records own copies of what they keep, so the file's
    // bytes are released here, before statistics and pairing.
    converted = convert_content(file->bytes(), profile, options, &*file);
  }
  if (!converted) return make_error(converted.error());
  return finish_import(std::move(converted).value(), path, profile, options);
}

}  // namespace

Result<CaptureSession> import_capture_file(const std::filesystem::path& path, ImportProfile* profile,
                                           ImportOptions options) {
  return run_within_memory(kImportOutOfMemory, [&] { return import_capture_file_whole(path, profile, options); });
}

}  // namespace quillon
