#include "backend/capture/import/capture_import.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "backend/capture/import/device_inventory.h"
#include "backend/capture/import/session_id.h"
#include "backend/capture/previewed_transfer_rule.h"
#include "domain/transaction/pairing.h"
#include "pcap-core/pcap/capture/capture_file.h"
#include "usb-core/convert/darwin_record.h"
#include "usb-core/convert/transfer_fields.h"
#include "usb-core/convert/usbmon_record.h"
#include "usb-core/convert/usbpcap_record.h"
#include "usb-core/decoder/lossy_text.h"
#include "usb-core/decoder/transfer_payload.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/stats/transfer_statistics.h"

namespace quillon {
namespace {

constexpr std::uint32_t kLinkUsbLinux = 189;
constexpr std::uint32_t kLinkUsbLinuxMmapped = 220;
constexpr std::uint32_t kLinkUsbPcap = 249;
constexpr std::uint32_t kLinkUsbDarwin = 266;

// Records go through conversion and decoding a slice at a time, so that only
// one slice's worth of converted events is ever held outside the session.
constexpr std::size_t kSliceRecords = 4096;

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

struct ConvertedEntry {
  ConvertedRecord converted;
  std::uint64_t record_index = 0;
  std::uint32_t link_type = 0;
};

// Converts records [begin, end) into `entries`. Each record's buffer becomes
// its payload or is released, so the file's bytes are never held twice.
void convert_slice(std::vector<CaptureRecord>& records, std::size_t begin, std::size_t end,
                   std::vector<ConvertedEntry>& entries) {
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint32_t link_type = records[i].link_type;
    if (auto converted = convert_capture_record(std::move(records[i]), i)) {
      entries.push_back({std::move(*converted), i, link_type});
    }
    std::vector<std::uint8_t>().swap(records[i].data);
  }
}

// Numbers one converted record into the session and runs the decoders on it.
void register_transfer(ConvertedEntry& entry, CaptureSession& session, DeviceInventory& inventory) {
  SessionView& view = session.snapshot;
  UsbTransfer& transfer = entry.converted.transfer;
  transfer.id = numbered_id("packet-", entry.record_index);
  std::span<const std::uint8_t> payload;
  if (!entry.converted.payload.empty()) {
    transfer.dataRef = numbered_id("payload-", entry.record_index);
    auto [it, inserted] = session.payloads.insert_or_assign(transfer.id, std::move(entry.converted.payload));
    payload = it->second;
  }

  UsbDeviceSummary& device = inventory.note_transfer(transfer, entry.link_type);
  DecodedPayload decoded = decode_transfer_payload(transfer, payload);
  for (UsbDescriptorNode& node : decoded.descriptors) {
    if (node.id.empty()) node.id = numbered_id("desc-", view.descriptors.size());
    DeviceInventory::apply_descriptor(device, node);
    view.descriptors.push_back(std::move(node));
  }
  for (DecodedEvent& event : decoded.events) {
    if (event.id.empty()) event.id = numbered_id("ev-", view.decodedEvents.size());
    view.decodedEvents.push_back(std::move(event));
  }
  for (Diagnostic& diagnostic : diagnose_failed_transfer(transfer)) {
    diagnostic.id = numbered_id("diag-", view.diagnostics.size());
    view.diagnostics.push_back(std::move(diagnostic));
  }
  // Built in place: the event's texts are moved once more, not through temporaries.
  PreviewedTransfer& record = session.records.emplace_back();
  record.transfer = std::move(transfer);
  set_payload_preview(record, payload);
}

Result<std::vector<CaptureRecord>> parse_records(ByteSpan content, ImportProfile* profile) {
  PhaseTimer timer(phase(profile, &ImportProfile::parse_ms));
  auto read = read_capture_file(content);
  if (!read) return make_error("PCAP read failed: " + read.error());
  return read;
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return make_error("PCAP read failed: " + std::string(std::strerror(errno)));
  // The size on disk only sizes the first read; the content is whatever the reads return.
  std::error_code ec;
  const auto size_hint = std::filesystem::file_size(path, ec);
  std::vector<std::uint8_t> content(ec ? std::size_t{1} << 20 : static_cast<std::size_t>(size_hint) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const std::size_t n = std::fread(content.data() + used, 1, content.size() - used, file);
    used += n;
    if (n == 0) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) return make_error("PCAP read failed: " + std::string(std::strerror(error)));
  content.resize(used);
  return content;
}

}  // namespace

std::optional<ConvertedRecord> convert_capture_record(const CaptureRecord& record, std::uint64_t record_index) {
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

std::optional<ConvertedRecord> convert_capture_record(CaptureRecord&& record, std::uint64_t record_index) {
  switch (record.link_type) {
    case kLinkUsbLinux:
      return convert_usbmon_record(std::move(record), record_index);
    case kLinkUsbLinuxMmapped:
      return convert_usbmon_mmapped_record(std::move(record), record_index);
    case kLinkUsbPcap:
      return convert_usbpcap_record(std::move(record), record_index);
    case kLinkUsbDarwin:
      return convert_darwin_usb_record(std::move(record), record_index);
    default:
      return std::nullopt;
  }
}

Result<CaptureSession> import_capture_records(std::vector<CaptureRecord> records,
                                              const std::filesystem::path& source_path, ImportProfile* profile) {
  if (profile) profile->records = records.size();
  if (records.empty()) return make_error("No USB records found in capture file.");
  const std::uint32_t first_link_type = records.front().link_type;

  CaptureSession session;
  DeviceInventory inventory;
  std::vector<ConvertedEntry> entries;
  entries.reserve(std::min(records.size(), kSliceRecords));
  session.records.reserve(records.size());
  session.payloads.reserve(records.size());
  for (std::size_t begin = 0; begin < records.size(); begin += kSliceRecords) {
    const std::size_t end = std::min(records.size(), begin + kSliceRecords);
    {
      PhaseTimer timer(phase(profile, &ImportProfile::convert_ms));
      convert_slice(records, begin, end, entries);
    }
    PhaseTimer timer(phase(profile, &ImportProfile::decode_ms));
    for (ConvertedEntry& entry : entries) register_transfer(entry, session, inventory);
    entries.clear();
  }
  std::vector<CaptureRecord>().swap(records);
  if (session.records.empty()) return refuse_without_transfers(first_link_type);

  SessionView& view = session.snapshot;
  view.devices = inventory.take_devices();
  view.sessionId = new_import_session_id();
  view.state.status = CaptureStatus::Finished;
  view.state.startedAt = session.records.front().transfer.timestamp;
  view.state.endedAt = session.records.back().transfer.timestamp;
  {
    PhaseTimer timer(phase(profile, &ImportProfile::statistics_ms));
    std::vector<const UsbTransfer*> transfers;
    transfers.reserve(session.records.size());
    for (const PreviewedTransfer& record : session.records) transfers.push_back(&record.transfer);
    view.statistics = compute_transfer_statistics(std::span<const UsbTransfer* const>(transfers),
                                                  view.state.startedAt, *view.state.endedAt);
  }
  {
    PhaseTimer timer(phase(profile, &ImportProfile::pair_ms));
    session.rows = build_transaction_index(session.records, view.decodedEvents);
  }
  session.title = session_title(source_path);
  view.metadata["title"] = session.title;
  view.metadata["sourcePath"] = path_text(source_path);
  return session;
}

Result<CaptureSession> import_capture(ByteSpan content, const std::filesystem::path& source_path,
                                      ImportProfile* profile) {
  auto records = parse_records(content, profile);
  if (!records) return make_error(records.error());
  return import_capture_records(std::move(records).value(), source_path, profile);
}

Result<CaptureSession> import_capture_file(const std::filesystem::path& path, ImportProfile* profile) {
  std::vector<std::uint8_t> content;
  {
    PhaseTimer timer(phase(profile, &ImportProfile::read_ms));
    auto read = read_whole_file(path);
    if (!read) return make_error(read.error());
    content = std::move(read).value();
  }
  auto records = parse_records(content, profile);
  std::vector<std::uint8_t>().swap(content);  // the records own copies of what they need
  if (!records) return make_error(records.error());
  return import_capture_records(std::move(records).value(), path, profile);
}

}  // namespace quillon
