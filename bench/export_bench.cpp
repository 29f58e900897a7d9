// Export speed over a session of one million transactions: CSV, pcapng
// (one million URB events), the plain-text and HTML reports (which show the
// first 2000 and 1000 rows but count all) and the JSON export, rendered in
// memory; plus one CSV export through the dispatcher onto disk, and the
// streamed pcapng and JSON exports of transfers that repeat one large payload
// with the peak memory they take. Last, crafted files opened into a model as
// the window opens them and then exported, which once took time growing with
// the square of the file: a device per failing transfer, and a saved session
// whose finding names many packets it does not hold.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/session_export.h"
#include "backend/capture/import/capture_import.h"

#include "backend/export/csv_export.h"
#include "backend/export/export_session.h"
#include "backend/export/html_report.h"
#include "backend/export/json_export.h"
#include "backend/export/pcapng_export.h"
#include "backend/export/text_report.h"
#include "usb-core/text/endpoint_label.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/rfc3339.h"
#include "id_forms_session.h"
#include "usbmon_capture_generator.h"

namespace quillon {
namespace {

constexpr std::size_t kRows = 1'000'000;
constexpr std::int64_t kBase = 1767225600;

std::string urb_id(std::size_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(0xffff888100000000ULL + n * 0x40));
  return buf;
}

// One million URB events (the pcapng measure is per event): alternating
// submissions and completions of bulk IN transfers on two endpoints, each
// completion carrying 64 bytes. One million rows over them, every row pairing
// a submission with its completion (the pairs repeat after the last event);
// one row in 50 stalled.
const CaptureSession& big_session() {
  static const CaptureSession session = [] {
    CaptureSession s;
    s.snapshot = new_session_snapshot("import-8d0f4c2e-5b1a-4c39-9e7d-2f6a0b3c1d55", "2026-01-01T00:00:00.000000Z");
    s.title = "Throughput run \xE2\x80\x94 bulk IN";
    s.snapshot.statistics.totalPackets = 2 * kRows;
    s.snapshot.statistics.totalBytes = 64 * kRows;
    std::vector<std::uint8_t> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 7);
    const PayloadBytes payload(std::move(bytes));
    const std::string hex = format_payload_hex_preview(payload);
    const std::string ascii = format_payload_ascii_preview(payload);

    s.records.reserve(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      const bool completion = i % 2 == 1;
      const std::int64_t micros = static_cast<std::int64_t>(i) * 125;
      PreviewedTransfer p;
      UsbTransfer& t = p.transfer;
      t.id = "packet-" + std::to_string(i);
      t.timestamp = format_rfc3339_micros(kBase + micros / 1'000'000, micros % 1'000'000);
      t.urbId = urb_id(i / 2);
      t.eventType = completion ? "callback" : "submission";
      t.deviceKey = "linux:1:7";
      t.bus = 1;
      t.address = 7;
      t.direction = UsbDirection::In;
      t.endpoint = (i / 2) % 2 ? 0x81 : 0x83;
      t.endpointLabel = format_endpoint_label(t.endpoint, t.direction);
      t.transferType = UsbTransferType::Bulk;
      if (completion) t.status = (i / 2) % 50 == 49 ? -32 : 0;
      t.requestedLength = 64;
      t.actualLength = completion ? 64 : 0;
      if (completion) {
        t.capturedLength = 64;
        t.dataRef = "payload-" + std::to_string(i + 1);
        p.payloadPreview = PayloadPreview::from_texts(hex, ascii);
        p.payloadPreviewLength = 64;
        s.payloads.emplace(t.id, payload);
      }
      s.records.push_back(std::move(p));
    }

    s.rows.reserve(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      TransactionRow r;
      r.seq = i + 1;
      r.txId = "tx-" + std::to_string(r.seq);
      r.urbId = urb_id(i);
      const std::size_t pair = i % (kRows / 2);
      r.submitPacketId = "packet-" + std::to_string(2 * pair);
      r.completePacketId = "packet-" + std::to_string(2 * pair + 1);
      r.primaryPacketId = *r.completePacketId;
      const std::int64_t micros = static_cast<std::int64_t>(i) * 250;
      r.timestamp = format_rfc3339_micros(kBase + micros / 1'000'000, micros % 1'000'000);
      r.relMs = static_cast<double>(micros) / 1000.0;
      r.durationUs = 95 + i % 40;
      r.deviceKey = "linux:1:7";
      r.endpoint = i % 2 ? 0x81 : 0x83;
      r.endpointLabel = format_endpoint_label(r.endpoint, UsbDirection::In);
      r.direction = UsbDirection::In;
      r.transferType = UsbTransferType::Bulk;
      r.status = i % 50 == 49 ? -32 : 0;
      r.isError = i % 50 == 49;
      r.requestedLength = 64;
      r.actualLength = r.isError ? 0 : 64;
      r.capturedLength = r.actualLength;
      r.summary = r.isError ? "Bulk IN (0/64 B) \xC2\xB7 STALL" : "Bulk IN (64/64 B) \xC2\xB7 \"sensor\" frame";
      r.badge = "BULK";
      r.payloadPreview = PayloadPreview::from_texts(hex, ascii);
      s.rows.push_back(std::move(r));
    }
    return s;
  }();
  return session;
}

template <class Render>
void run_export(benchmark::State& state, Render render) {
  const CaptureSession& session = big_session();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = render(session);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_CsvExport(benchmark::State& state) { run_export(state, render_csv_export); }
void BM_PcapngExport(benchmark::State& state) { run_export(state, render_pcapng_export); }
void BM_TextReport(benchmark::State& state) { run_export(state, render_text_report); }
void BM_HtmlReport(benchmark::State& state) { run_export(state, render_html_report); }
void BM_JsonExport(benchmark::State& state) { run_export(state, render_json_export); }

void BM_CsvExportToDisk(benchmark::State& state) {
  const CaptureSession& session = big_session();
  std::string dir = (std::filesystem::temp_directory_path() / "quillon-export-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("cannot create a scratch directory");
    return;
  }
  const std::string target = dir + "/transactions.csv";
  for (auto _ : state) {
    const Status done = export_session(target, ExportKind::Csv, session);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove_all(dir);
}

// The process's peak resident memory is counted again from now on (Linux);
// status_mb reads it ("VmHWM") or the resident memory now ("VmRSS"), in
// megabytes.
void reset_peak_memory() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "we")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double status_mb(const char* field) {
  double kb = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    const std::string format = std::string(field) + ": %lf kB";
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, format.c_str(), &kb) == 1) break;
    }
    std::fclose(f);
  }
  return kb / 1024.0;
}

// A session whose transfers all name one 1 MB payload, exported onto disk:
// the output is hundreds of times the session, the memory taken is not.
const CaptureSession& repeated_payload_session() {
  static const CaptureSession session = [] {
    CaptureSession s;
    s.snapshot = new_session_snapshot("import-repeated", "2026-01-01T00:00:00.000000Z");
    const PayloadBytes shared(std::size_t{1} << 20, 0x5A);
    for (std::size_t i = 0; i < 256; ++i) {
      PreviewedTransfer p;
      p.transfer.id = "packet-" + std::to_string(i);
      p.transfer.eventType = "callback";
      p.transfer.dataRef = "payload-shared";
      p.transfer.transferType = UsbTransferType::Bulk;
      s.records.push_back(p);
      s.payloads.emplace(p.transfer.id, shared);
    }
    return s;
  }();
  return session;
}

void BM_RepeatedPayloadToDisk(benchmark::State& state) {
  const CaptureSession& session = repeated_payload_session();
  const auto kind = static_cast<ExportKind>(state.range(0));
  std::string dir = (std::filesystem::temp_directory_path() / "quillon-export-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("cannot create a scratch directory");
    return;
  }
  const std::string target = dir + "/repeated.out";
  reset_peak_memory();
  const double resident = status_mb("VmRSS");
  for (auto _ : state) {
    const Status done = export_session(target, kind, session);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  std::error_code ec;
  state.counters["output MB"] = static_cast<double>(std::filesystem::file_size(target, ec)) / 1e6;
  // What the export took above what the process held before it.
  state.counters["peak growth MB"] = status_mb("VmHWM") - resident;
  std::filesystem::remove_all(dir);
}

// Loads a copy of `session` into a fresh model, as the window does when it
// opens a file, and writes it as `kind` (RawBytes: the Markdown brief) into
// a scratch directory; only the open and the export are timed.
void open_and_export(benchmark::State& state, const CaptureSession& session, ExportKind kind) {
  std::string dir = (std::filesystem::temp_directory_path() / "quillon-export-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("cannot create a scratch directory");
    return;
  }
  const std::string target = dir + "/crafted.out";
  for (auto _ : state) {
    state.PauseTiming();
    CaptureSession copy = session;
    state.ResumeTiming();
    const Status done = export_opened_capture(std::move(copy), "crafted.pcapng", kind, target);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  std::filesystem::remove_all(dir);
}

const CaptureSession& imported(std::map<std::int64_t, CaptureSession>& cache, std::int64_t key,
                               const std::vector<std::uint8_t>& file) {
  auto it = cache.find(key);
  if (it == cache.end()) {
    auto session = import_capture(file, "crafted.pcapng");
    if (!session) std::abort();
    it = cache.emplace(key, std::move(session.value())).first;
  }
  return it->second;
}

// Every transfer fails on a device of its own: the brief's focus device is
// found among the devices by key, not by a search per device.
void BM_OpenAndExportFailingDevices(benchmark::State& state) {
  static std::map<std::int64_t, CaptureSession> sessions;
  const std::int64_t devices = state.range(0);
  const CaptureSession& session =
      imported(sessions, devices, bench::failing_devices_capture(static_cast<std::uint64_t>(devices)));
  open_and_export(state, session, static_cast<ExportKind>(state.range(1)));
}

// A session of generated traffic whose finding names packets it does not
// hold (arg 1 of them): the records are searched for them all in one pass.
void BM_OpenAndExportMissingPackets(benchmark::State& state) {
  static std::map<std::int64_t, CaptureSession> sessions;
  const std::int64_t events = state.range(0);
  const CaptureSession& base =
      imported(sessions, events, bench::generate_usbmon_capture(static_cast<std::uint64_t>(events)));
  CaptureSession session = base;
  std::vector<EvidenceRef> missing;
  for (std::int64_t k = 0; k < state.range(1); ++k) {
    missing.push_back(EvidenceRef{"packet", "packet-" + std::to_string(events + 1000 + k)});
  }
  std::vector<Diagnostic>& diagnostics = session.snapshot.diagnostics.edit();
  diagnostics.insert(
      diagnostics.begin(),
      new_diagnostic(DiagnosticSeverity::Error, "Transfers missing", "The finding names packets of another capture",
                     "The session was edited", "Capture again", std::move(missing)));
  open_and_export(state, session, static_cast<ExportKind>(state.range(2)));
}

// The generated capture with its packet ids in another form (arg 1:
// id_forms_session.h), opened into a model and exported as each kind.
void BM_OpenAndExportIdForms(benchmark::State& state) {
  static std::map<std::pair<std::int64_t, std::int64_t>, CaptureSession> sessions;
  auto it = sessions.find({state.range(0), state.range(1)});
  if (it == sessions.end()) {
    auto session = bench::id_forms_session(static_cast<std::size_t>(state.range(0)),
                                           static_cast<testing::PacketIdForm>(state.range(1)));
    if (!session) std::abort();
    it = sessions.emplace(std::pair{state.range(0), state.range(1)}, std::move(session.value())).first;
  }
  state.SetLabel(std::string(testing::packet_id_form_name(static_cast<testing::PacketIdForm>(state.range(1)))) +
                 " ids");
  open_and_export(state, it->second, static_cast<ExportKind>(state.range(2)));
}

void failing_devices_args(benchmark::internal::Benchmark* b) {
  for (const std::int64_t devices : {10'000, 100'000}) {
    for (const ExportKind kind : {ExportKind::RawBytes, ExportKind::Text, ExportKind::Pdf, ExportKind::Html,
                                  ExportKind::Csv, ExportKind::Json, ExportKind::Pcapng, ExportKind::SessionFile}) {
      b->Args({devices, static_cast<std::int64_t>(kind)});
    }
  }
}

void missing_packets_args(benchmark::internal::Benchmark* b) {
  for (const std::int64_t ids : {1'000, 10'000}) {
    for (const ExportKind kind : {ExportKind::Text, ExportKind::RawBytes, ExportKind::Pdf, ExportKind::Html}) {
      b->Args({200'000, ids, static_cast<std::int64_t>(kind)});
    }
  }
}

void id_forms_args(benchmark::internal::Benchmark* b) {
  for (const std::int64_t events : {12'500, 125'000}) {
    for (const testing::PacketIdForm form : testing::kPacketIdForms) {
      for (const ExportKind kind : {ExportKind::Pcapng, ExportKind::Csv, ExportKind::Json, ExportKind::Text,
                                    ExportKind::Html, ExportKind::Pdf, ExportKind::RawBytes, ExportKind::SessionFile}) {
        b->Args({events, static_cast<std::int64_t>(form), static_cast<std::int64_t>(kind)});
      }
    }
  }
}

// A fresh output buffer of hundreds of megabytes costs more on first touch
// than on reuse; three repetitions show the spread, the median is the figure.
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PcapngExport)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_TextReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonExport)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_CsvExportToDisk)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_RepeatedPayloadToDisk)
    ->Arg(static_cast<int>(ExportKind::Pcapng))
    ->Arg(static_cast<int>(ExportKind::Json))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Args: devices, export kind.
BENCHMARK(BM_OpenAndExportFailingDevices)->Apply(failing_devices_args)->Unit(benchmark::kMillisecond)->Iterations(1);
// Args: events, packets named that the session does not hold, export kind.
BENCHMARK(BM_OpenAndExportMissingPackets)->Apply(missing_packets_args)->Unit(benchmark::kMillisecond)->Iterations(1);
// Args: events, packet id form, export kind.
BENCHMARK(BM_OpenAndExportIdForms)->Apply(id_forms_args)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
