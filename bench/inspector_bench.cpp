// Cost of one frame of the packet inspector in a headless window, in the raw
// URB view with the last record of the capture focused: the Decoded Fields
// tab and the Hex / ASCII tab over a 5000-byte payload. The same run
// measures 1,000 and 1,000,000 records: the cost must not grow with them,
// and the dump must not be formatted again every frame.

#if __has_include("ui/packet_inspector.h")

#include <benchmark/benchmark.h>

#include <string>

#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/theme.h"
#include "ui/packet_inspector.h"

namespace {

using namespace quillon;

SessionModel raw_session(std::size_t records) {
  SessionModel model = initial_session_state();
  model.records.resize(records);
  for (std::size_t i = 0; i < records; ++i) {
    UsbTransfer& t = model.records[i].transfer;
    t.id = "packet-" + std::to_string(i + 1);
    t.urbId = "ffff8880" + std::to_string(i);
    t.eventType = "callback";
    t.endpointLabel = "0x81 IN";
    t.transferType = UsbTransferType::Bulk;
    t.status = 0;
  }
  const std::string& last = model.records.back().transfer.id;
  std::vector<std::uint8_t> payload(5000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  model.payloads[last] = std::move(payload);
  model.focused_packet = last;
  model.settings.traceViewMode = TraceViewMode::RawUrbs;
  return model;
}

void BM_InspectorFrame(benchmark::State& state) {
  SessionModel model = raw_session(static_cast<std::size_t>(state.range(0)));
  model.inspector_tab = static_cast<std::uint8_t>(state.range(1));
  orvik::testing::HarnessOptions options;
  options.size = {1380.0f, 300.0f};
  orvik::testing::Harness h(options);
  orvik::install_theme(orvik::make_dark_theme(), h.ctx());
  UiState draft;
  UiActions actions;
  auto draw = [&](orvik::Ui& root) {
    actions.clear();
    inspector_panel(root, WorkbenchView{model, {}, {}, {}, {}}, draft, actions);
  };
  h.update_fonts();
  h.frame(draw);
  h.update_fonts();
  h.frame(draw);
  for (auto _ : state) benchmark::DoNotOptimize(h.frame(draw).shapes.size());
}
BENCHMARK(BM_InspectorFrame)
    ->ArgNames({"records", "tab"})
    ->Args({1000, 0})
    ->Args({1000000, 0})
    ->Args({1000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

#else
int main() { return 0; }
#endif
