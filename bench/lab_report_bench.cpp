// Time to produce the PDF lab report: of the failing STM32 lab that the
// acceptance run exports, and of a fuller session (eight devices, a full
// diagnostics table, 40 of 500 URB events, 30 notable bus events, some Chinese
// text so that both bundled faces are subset). Also the font preparation alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "backend/capture/lab/lab_capture.h"
#include "backend/export/report/lab_report.h"
#include "pdf-core/report/font.h"
#include "usb-core/text/payload_text.h"

namespace {

using namespace quillon;

// Fills the session by hand with fixed values, so each run lays out the same report.
CaptureSession lab_sized_session() {
  CaptureSession s;
  s.snapshot = new_session_snapshot("lab-stm32-enum-fail", "2026-01-01T00:00:00.000Z");
  SessionView& v = s.snapshot;
  v.state.status = CaptureStatus::Finished;
  v.state.endedAt = "2026-01-01T00:00:02.000Z";
  for (int i = 0; i < 8; ++i) {
    UsbDeviceSummary d;
    // Keys run from linux:1:2 to linux:1:9 and must agree with the bus and address set below.
    d.key = "linux:1:" + std::to_string(i + 2);
    d.bus = 1;
    d.address = static_cast<std::uint16_t>(i + 2);
    d.vid = "0483";
    d.pid = "5740";
    // Only the fourth device has Chinese text, which is enough to bring in the second typeface.
    d.product = i == 3 ? "调试探针 Debug Probe" : "STM32 Virtual COM Port";
    d.manufacturer = "STMicroelectronics";
    d.serial = "205A33A5" + std::to_string(i);
    d.speed = "12";
    d.deviceClass = "Communications";
    v.devices.push_back(d);
  }
  // Positional initializers, so their order must follow the struct's fields. The totals are not
  // computed from the records below, which are all bulk on 0x81 IN; the three transfer types add
  // up to 500 and the endpoints' last numbers to 32000.
  v.statistics = {500, 32000, 12, 16000.4, {{"bulk", 300}, {"control", 180}, {"interrupt", 20}},
                  {{"0x00 OUT", 180, 2000}, {"0x81 IN", 200, 25000}, {"0x02 OUT", 100, 5000}}};
  for (int i = 0; i < 60; ++i) {
    // Every third entry is an error: 20 errors and 40 warnings. The packet numbers named reach 59
    // * 4 = 236, within the 500 records made below.
    v.diagnostics.push_back(new_diagnostic(
        i % 3 == 0 ? DiagnosticSeverity::Error : DiagnosticSeverity::Warning, "Configuration descriptor truncated",
        "GET_DESCRIPTOR(Configuration) answered 9 of 67 bytes at packet-" + std::to_string(i * 4),
        "The firmware reports wTotalLength larger than the data it sends", "Check the descriptor table size", {}));
  }
  for (int i = 0; i < 30; ++i) {
    v.timeline.push_back({"tl-" + std::to_string(i), "2026-01-01T00:00:00.500Z", DiagnosticSeverity::Warning,
                          "Endpoint stalled", "EPIPE on ep0", {}});
  }
  std::vector<std::uint8_t> payload(64);
  // The cast wraps modulo 256: i = 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  for (int i = 0; i < 500; ++i) {
    PreviewedTransfer p;
    p.transfer.id = "packet-" + std::to_string(i);
    p.transfer.endpointLabel = "0x81 IN";
    p.transfer.transferType = UsbTransferType::Bulk;
    // Odd records carry status 0 and even ones none. The explicit optional gives both branches a
    // common type, which a bare 0 and nullopt lack.
    p.transfer.status = i % 2 ? std::optional<std::int32_t>(0) : std::nullopt;
    p.transfer.requestedLength = 64;
    p.transfer.actualLength = 64;
    p.payloadPreview = PayloadPreview(payload);
    s.records.push_back(p);
  }
  return s;
}

// The caller builds the session beforehand, so the loop times the report alone, including the
// release of each PDF.
void run_report(benchmark::State& state, const CaptureSession& session) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto pdf = build_lab_report(session, session.records, "2026-01-01T00:00:00.000Z");
    if (!pdf) {
      state.SkipWithError(pdf.error().c_str());
      return;
    }
    bytes = pdf.value().size();
    benchmark::DoNotOptimize(pdf.value().data());
  }
  // A plain counter, not a rate: the size of the last PDF built. A failed build returns before
  // reaching it.
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

void BM_AcceptanceLabReport(benchmark::State& state) {
  const auto& entry = lab_catalogue_entry(LabCapture::Stm32EnumStall);
  // The temporary session lives until run_report returns, so passing it by reference is fine.
  run_report(state, build_stm32_lab_capture(entry.id, entry.title, false));
}
BENCHMARK(BM_AcceptanceLabReport)->Unit(benchmark::kMillisecond);

void BM_FullSessionReport(benchmark::State& state) { run_report(state, lab_sized_session()); }
BENCHMARK(BM_FullSessionReport)->Unit(benchmark::kMillisecond);

// The character set is filled before the loop, so only the font preparation is timed. Argument 0
// gives the 95 printable ASCII characters; any other adds 17 Chinese ones, 112 in total.
void BM_PrepareFonts(benchmark::State& state) {
  ReportCharSet set;
  for (char32_t c = 0x20; c < 0x7F; ++c) set.insert(c);
  if (state.range(0) != 0) {
    // Going through u32string drops the literal's terminating zero, which would otherwise be
    // inserted as a character.
    for (char32_t c : std::u32string(U"调试探针设备枚举失败描述符长度错误")) set.insert(c);
  }
  for (auto _ : state) {
    auto fonts = prepare_report_fonts(set);
    benchmark::DoNotOptimize(fonts.ok());
  }
}
// Registers two runs, reported as cjk:0 and cjk:1, whose difference shows the cost of the Chinese
// characters.
BENCHMARK(BM_PrepareFonts)->Arg(0)->Arg(1)->ArgNames({"cjk"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
