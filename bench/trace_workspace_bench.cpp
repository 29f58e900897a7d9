// Cost of one frame of the trace workspace (sidebar, scope strip, filter bar
// and trace table, with the inspector's panel) in a headless window over a
// session of 1,000 and 1,000,000 paired rows, the table wheeled to a
// different place every frame. The cost must not grow with the rows: the
// views build only the rows in view and read the model's counts and buckets.

#if __has_include("ui/trace_workspace.h")

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "domain/session/session_model.h"
#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/theme.h"
#include "ui/trace_workspace.h"
#include "usb-core/text/endpoint_label.h"

namespace {

using namespace quillon;

SessionModel model_with_rows(std::size_t count) {
  SessionModel model = initial_session_state();
  model.rows.resize(count);
  const SharedText in_label = format_endpoint_label(0x81, UsbDirection::In);
  const SharedText out_label = format_endpoint_label(0x02, UsbDirection::Out);
  for (std::size_t i = 0; i < count; ++i) {
    TransactionRow& r = model.rows[i];
    r.seq = i + 1;
    r.txId = "tx-" + std::to_string(i + 1);
    r.primaryPacketId = "packet-" + std::to_string(2 * i + 1);
    r.submitPacketId = r.primaryPacketId;
    r.completePacketId = "packet-" + std::to_string(2 * i + 2);
    r.relMs = static_cast<double>(i) * 0.125;
    r.durationUs = 90 + (i * 37) % 3000;
    const bool in = i % 3 != 0;
    r.direction = in ? UsbDirection::In : UsbDirection::Out;
    r.endpointLabel = in ? in_label : out_label;
    r.transferType = in ? UsbTransferType::Interrupt : UsbTransferType::Bulk;
    r.badge = in ? "HID" : "BULK";
    r.isError = i % 997 == 0;
    r.status = r.isError ? -32 : 0;
    r.actualLength = (i * 37) % 512;
    r.summary = in ? "Interrupt IN (8 B) \u00b7 [01 06 00 00 00 00 00 00]" : "Bulk OUT (64 B) \u00b7 [55 53 42 43]";
  }
  for (int n = 0; n < 12; ++n) {
    SessionAnnotation a;
    a.targetId = "packet-" + std::to_string(1 + 2 * n * 7919 % (2 * count));
    a.text = "note";
    model.snapshot.annotations.push_back(a);
  }
  model.scope_buckets = build_scope_buckets(model.rows, kScopeBucketCount);
  model.preset_counts = count_preset_rows(model.rows);
  refresh_trace_view(model);
  model.selected_transaction = count / 2;
  return model;
}

void BM_TraceWorkspaceFrame(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const SessionModel model = model_with_rows(rows);
  orvik::testing::HarnessOptions options;
  options.size = {1380.0f, 860.0f};
  orvik::testing::Harness h(options);
  orvik::register_kit_fonts(h.ctx());
  h.update_fonts();
  orvik::install_theme(orvik::make_dark_theme(), h.ctx());
  UiState draft;
  draft.show_start_screen = false;
  auto draw = [&](orvik::Ui& root) {
    const WorkbenchView view{model, "Ready", "", {}, std::nullopt};
    UiActions actions;
    draw_trace_workspace(root, view, draft, actions);
    benchmark::DoNotOptimize(actions);
  };
  h.frame(draw);
  h.frame(draw);
  h.move_pointer({800.0f, 400.0f});  // over the table's rows
  h.frame(draw);

  const double steps = static_cast<double>(rows) * 28.0 / 40.0;
  std::uint64_t seed = 0x9e3779b97f4a7c15ull;
  for (auto _ : state) {
    // A wheel turn of any size: a different place every frame.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double f = static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
    h.push_event(quillon::InputEvent::wheel(0.0f, static_cast<float>(f * steps)));
    h.frame(draw);
  }
}
BENCHMARK(BM_TraceWorkspaceFrame)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

#else
int main() { return 0; }
#endif
