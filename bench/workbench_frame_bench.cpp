// One whole frame of the workbench (title bar and menus, toolbar, status bar,
// central area, edges) drawn headless, with the stall lab loaded and with a
// session of a million URB events: the frame must cost the same at any
// session size. Also a frame with the File menu open.
#include <benchmark/benchmark.h>

#include "app/notices.h"
#include "backend/capture/lab/lab_capture.h"
#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/fonts.h"
#include "ui/workbench_frame.h"

namespace quillon {
namespace {

SessionModel stall_lab_model() {
  SessionModel model = initial_session_state();
  load_capture_session(model, load_lab_capture(LabCapture::Stm32EnumStall), SessionSource::from_lab(0));
  return model;
}

// The stall lab's events repeated to a million, with their rows and the
// visible lists of an unfiltered trace.
SessionModel million_event_model() {
  SessionModel model = stall_lab_model();
  const std::vector<PreviewedTransfer> records = model.records.to_vector();
  const std::vector<TransactionRow> rows = model.rows.to_vector();
  model.records.reserve(1000000);
  while (model.records.size() < 1000000) model.records.push_back(records[model.records.size() % records.size()]);
  model.rows.reserve(500000);
  while (model.rows.size() < 500000) {
    TransactionRow row = rows[model.rows.size() % rows.size()];
    row.seq = model.rows.size() + 1;
    model.rows.push_back(std::move(row));
  }
  refresh_trace_view(model);
  return model;
}

void run_frames(benchmark::State& state, const SessionModel& model, bool open_file_menu) {
  orvik::testing::Harness h(orvik::testing::HarnessOptions{{1380.0f, 860.0f}});
  orvik::register_kit_fonts(h.ctx());
  UiState draft;
  draft.show_start_screen = false;
  auto draw = [&](orvik::Ui& root) {
    // What the frame step computes for the view, then the drawing.
    const WorkbenchView view{model, status_line_text(model, 0), summarize_session_labels(model), {}, std::nullopt};
    benchmark::DoNotOptimize(draw_workbench(root, view, draft));
  };
  for (int i = 0; i < 8; ++i) {
    h.update_fonts();
    h.frame(draw);
  }
  if (open_file_menu) {
    std::optional<orvik::Rect> file;
    for (const orvik::WidgetInfo& w : h.last().widgets)
      if (w.label == "File") file = w.rect;
    if (file) h.click(file->center(), draw);
    for (int i = 0; i < 4; ++i) {
      h.update_fonts();
      h.frame(draw);
    }
  }
  for (auto _ : state) {
    h.advance_time(1.0 / 60.0);
    h.frame(draw);
  }
}

void BM_FrameStallLab(benchmark::State& state) {
  const SessionModel model = stall_lab_model();
  run_frames(state, model, false);
}
BENCHMARK(BM_FrameStallLab)->Unit(benchmark::kMicrosecond);

void BM_FrameStallLabFileMenuOpen(benchmark::State& state) {
  const SessionModel model = stall_lab_model();
  run_frames(state, model, true);
}
BENCHMARK(BM_FrameStallLabFileMenuOpen)->Unit(benchmark::kMicrosecond);

void BM_FrameMillionEvents(benchmark::State& state) {
  static const SessionModel model = million_event_model();
  run_frames(state, model, false);
}
BENCHMARK(BM_FrameMillionEvents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
