/*
 * Drives the frame step and checks what reaches the model, the UI state and the fake services,
 * whose log records requests, polls and event drains. Most tests hand controller_frame a scripted
 * pass; the last ones run real frames of a headless window through the app. A frame starts with
 * pass 0, which does the input work and copies the UI state into a draft. A discarded pass leaves
 * that draft and its actions in the app for the next pass, and the kept pass commits the draft
 * before its actions are reduced. A test that scripts a discarded pass therefore has to follow it
 * with a kept one before it expects changes.
 */
#include "app/controller.h"

#include <gtest/gtest.h>

#include "app/reducer.h"
#include "app/testing/fake_services.h"
#include "domain/session/session_test_capture.h"
#include "domain/session/trace_refresh.h"
#include "orvik-core/host/ui.h"

namespace quillon {
namespace {

using testing::TestApp;

// A pass scripted by the test: its index, whether the toolkit will discard
// it, its dropped files and what its widgets do.
struct ScriptedPass final : FramePass {
  int index = 0;
  bool discard = false;
  DroppedFiles files;
  // May be left empty: such a pass leaves the draft alone and pushes no actions.
  std::function<UiActions(const WorkbenchView&, UiState&)> draw;
  int renders = 0;

  int pass_index() const override { return index; }
  bool will_discard() const override { return discard; }
  DroppedFiles read_dropped_files() const override { return files; }
  UiActions render(const WorkbenchView& view, UiState& draft) override {
    ++renders;
    return draw ? draw(view, draft) : UiActions{};
  }
};

// Callers keep the result in a named variable, because controller_frame takes the pass by
// non-const reference. One pass can then serve several frames, as each call with index 0 and no
// discard is a complete frame.
ScriptedPass pass(int index, bool discard, std::function<UiActions(const WorkbenchView&, UiState&)> draw = {}) {
  ScriptedPass p;
  p.index = index;
  p.discard = discard;
  p.draw = std::move(draw);
  return p;
}

TEST(FrameStep, AClickFollowedByADiscardedPassActsOnce) {
  TestApp t;
  const bool errors_only = t->model.errors_only;
  // The first pass types a letter and sees a click, then asks to be discarded.
  ScriptedPass first = pass(0, true, [](const WorkbenchView&, UiState& draft) {
    // Edits the draft by appending, so the text the next pass finds tells whether it got the same
    // draft ("a") or a fresh copy of the UI state (empty).
    draft.filter_text += "a";
    return UiActions{UiAction::ToggleErrorsOnly{}};
  });
  controller_frame(*t, first);
  EXPECT_EQ(t->model.errors_only, errors_only);  // nothing applied before the commit
  EXPECT_EQ(t->ui.filter_text, "");              // nothing committed
  // A discarded pass returns before the commit, so the draft has to outlive the call for the
  // repeated pass to continue on it.
  ASSERT_TRUE(t->draft);

  // The repeated pass works on the same draft and sees the same click again.
  std::string seen;
  ScriptedPass second = pass(1, false, [&](const WorkbenchView&, UiState& draft) {
    seen = draft.filter_text;
    return UiActions{UiAction::ToggleErrorsOnly{}};
  });
  controller_frame(*t, second);
  EXPECT_EQ(seen, "a");
  // Both passes pushed the toggle. Pass 1 finds the actions of pass 0 already stored and drops its
  // own; running both would flip the flag twice and leave it at its old value.
  EXPECT_EQ(t->model.errors_only, !errors_only);  // once
  EXPECT_EQ(t->ui.filter_text, "a");
  EXPECT_FALSE(t->draft);
  EXPECT_TRUE(t->actions.empty());
}

TEST(FrameStep, AnActionOfARepeatedPassCountsWhenTheFirstPushedNone) {
  TestApp t;
  ScriptedPass first = pass(0, true);
  controller_frame(*t, first);
  // Pass 0 stored an empty action list, so what pass 1 pushes is taken over instead of being
  // treated as a repeat.
  ScriptedPass second = pass(1, false, [](const WorkbenchView&, UiState&) {
    return UiActions{UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}};
  });
  controller_frame(*t, second);
  EXPECT_TRUE(t->model.descriptors_workspace);
}

TEST(FrameStep, ActionsRunInPushOrderAfterTheCommit) {
  TestApp t;
  bool committed_when_reduced = false;
  ScriptedPass only = pass(0, false, [](const WorkbenchView&, UiState& draft) {
    draft.show_start_screen = false;
    draft.filter_endpoint = "0x81";
    // The order shows in the result: lab 1 and then lab 0 must end on lab 0. ClearFilters can only
    // empty the "0x81" written to the draft if the commit comes first; the other way round, the
    // commit would put "0x81" back.
    return UiActions{UiAction::LoadLab{1}, UiAction::LoadLab{0}, UiAction::ClearFilters{}};
  });
  controller_frame(*t, only);
  committed_when_reduced = t->ui.filter_endpoint.empty();  // ClearFilters ran on the committed state
  EXPECT_TRUE(committed_when_reduced);
  EXPECT_EQ(t->model.source, SessionSource::from_lab(0));
  EXPECT_TRUE(t->model.reference);
  EXPECT_FALSE(t->ui.show_start_screen);
}

// The kept pass is drawn before its commit and its actions: a frame that
// changed something asks for the next one, or a click's effect (an example
// opened from the start screen, say) would stay unseen until more input came.
TEST(FrameStep, AFrameThatChangedSomethingAsksForTheNext) {
  TestApp t;
  const std::shared_ptr<RepaintSignal> repaint = t.harness.ctx().repaint_signal();
  struct Case {
    const char* name;
    std::function<UiActions(const WorkbenchView&, UiState&)> draw;
    bool discard;
    bool repaint;
  };
  // The last two fields are whether the pass is discarded and whether a repaint is expected
  // straight after it. The cases share one app, so each starts from the state the earlier ones
  // left.
  const std::vector<Case> cases{
      {"nothing changed", {}, false, false},
      {"an action", [](const WorkbenchView&, UiState&) { return UiActions{UiAction::LoadLab{2}}; }, false, true},
      {"a draft edit",
       [](const WorkbenchView&, UiState& draft) {
         // Flips the value instead of setting a fixed one, so the draft differs from the committed
         // state whatever the earlier cases left there.
         draft.show_start_screen = !draft.show_start_screen;
         return UiActions{};
       },
       false, true},
      {"a draft written with its own value",
       [](const WorkbenchView&, UiState& draft) {
         // The frame step compares the draft with the UI state by value, so writing an equal
         // string does not count as a change.
         draft.filter_text = std::string(draft.filter_text);
         return UiActions{};
       },
       false, false},
      {"an action in a discarded pass", [](const WorkbenchView&, UiState&) { return UiActions{UiAction::LoadLab{3}}; },
       true, false},
  };
  for (const Case& c : cases) {
    // Uses up the request an earlier case left behind; otherwise its deadline would still stand
    // and be taken for one made by this case.
    repaint->take_due(RepaintSignal::Clock::now());
    ScriptedPass p = pass(0, c.discard, c.draw);
    controller_frame(*t, p);
    EXPECT_EQ(repaint->deadline().has_value(), c.repaint) << c.name;
    if (c.discard) {
      // Finishes the frame with a pass that pushes nothing itself. The LoadLab{3} kept from the
      // discarded pass is still stored, so this pass has an action to run and asks for the
      // repaint.
      ScriptedPass rest = pass(1, false);
      controller_frame(*t, rest);
      EXPECT_TRUE(repaint->deadline().has_value()) << c.name << ": the kept pass after it";
    }
  }
}

TEST(FrameStep, InputWorkHappensOnceAFrameBeforeTheDraftIsTaken) {
  TestApp t;
  // No result is set, so the poll finds the dialog unanswered and the frame carries on.
  t.log->pending_dialog = DialogKind::OpenCapture;  // a dialog still open
  // The event writes to the app's UI state, not to a draft. It shows in the draft only if worker
  // events are applied before the copy is made.
  t.log->worker_events.push_back([](WorkbenchApp& app) { app.ui.dialog = WorkbenchDialog::About; });
  WorkbenchDialog seen = WorkbenchDialog::None;
  ScriptedPass first = pass(0, true, [&](const WorkbenchView&, UiState& draft) {
    seen = draft.dialog;
    return UiActions{};
  });
  controller_frame(*t, first);
  ScriptedPass second = pass(1, false);
  controller_frame(*t, second);
  EXPECT_EQ(seen, WorkbenchDialog::About);  // the event was applied before the draft was copied
  // Had the draft been copied before the event, the commit would have overwritten About with the
  // older value.
  EXPECT_EQ(t->ui.dialog, WorkbenchDialog::About);
  // The frame had two passes, but polling and draining belong to pass 0 alone, hence one of each.
  EXPECT_EQ(t.log->worker_event_drains, 1);
  EXPECT_EQ(t.log->live_event_drains, 1);
  EXPECT_EQ(t.log->dialog_polls, 1);
}

// With no draft open, a pass of index 1 makes one itself, so rendering has something to write to
// and the commit works as usual.
TEST(FrameStep, APassAboveZeroWithoutADraftBeginsTheFrame) {
  TestApp t;
  ScriptedPass late = pass(1, false, [](const WorkbenchView&, UiState& draft) {
    draft.note_text = "n";
    return UiActions{UiAction::ToggleErrorsOnly{}};
  });
  controller_frame(*t, late);
  EXPECT_EQ(t->ui.note_text, "n");
  EXPECT_TRUE(t->model.errors_only);
  // Only the draft is made up for; the input work is tied to index 0 and stays undone in this
  // frame.
  EXPECT_EQ(t.log->worker_event_drains, 0);
}

TEST(FrameStep, DialogResults) {
  TestApp t;
  reduce_action(*t, UiAction::LoadLab{0});
  // Later counts are compared with this one, so requests queued while setting up do not matter.
  const std::size_t requests = t.log->requests.size();

  // Cancelled: nothing at all, and the slot is free.
  t.log->pending_dialog = DialogKind::OpenCapture;
  t.log->dialog_result = DialogCompletion{DialogKind::OpenCapture, DialogCompletion::Outcome::Cancelled, {}, {}};
  ScriptedPass p = pass(0, false);
  controller_frame(*t, p);
  EXPECT_FALSE(t->model.notice);
  EXPECT_FALSE(t->model.busy_text);
  EXPECT_FALSE(t.log->pending_dialog);
  EXPECT_EQ(t.log->requests.size(), requests);

  // The chooser went away part-way: the same request as a typed path, with
  // a notice saying why.
  t.log->pending_dialog = DialogKind::SaveSession;
  t.log->dialog_result =
      DialogCompletion{DialogKind::SaveSession, DialogCompletion::Outcome::Failed, {}, "the file chooser service left the bus"};
  controller_frame(*t, p);
  EXPECT_EQ(t->model.notice,
            (Notice{"File dialog unavailable",
                    "The desktop's file chooser failed (the file chooser service left the bus) \u2014 type a path instead.",
                    NoticeSeverity::Warning}));
  EXPECT_FALSE(t.log->pending_dialog);
  EXPECT_EQ(t->ui.dialog, WorkbenchDialog::FilePath);
  EXPECT_EQ(t->ui.path_dialog.kind, DialogKind::SaveSession);
  // The chooser's own words go to the typed-path dialog as well as into the notice; an empty
  // detail would be passed on as "failed".
  EXPECT_EQ(t->ui.path_dialog.chooser_failure, "the file chooser service left the bus");
  t->ui.dialog = WorkbenchDialog::None;

  // Saving.
  t.log->pending_dialog = DialogKind::SaveSession;
  t.log->dialog_result = DialogCompletion{DialogKind::SaveSession, DialogCompletion::Outcome::Chosen, "/tmp/s.qtrace", {}};
  // Read before the frame, because making the save request takes this id and moves the counter on.
  const std::uint64_t id = t->next_request_id;
  controller_frame(*t, p);
  EXPECT_EQ(t->model.busy_text, "Saving .qtrace session\u2026");
  ASSERT_EQ(t.log->requests.size(), requests + 1);
  // This reference is used only until the export loop below, which queues more requests and could
  // move the stored ones.
  const WorkerRequest& save = t.log->requests.back();
  ASSERT_TRUE(std::holds_alternative<WorkerRequest::SaveSession>(save.job));
  EXPECT_EQ(std::get<WorkerRequest::SaveSession>(save.job).path, "/tmp/s.qtrace");
  // The file is written under its own name as the session's title.
  CaptureSession expected = build_capture_session(t->model);
  expected.title = "s.qtrace";
  expected.snapshot.metadata["title"] = "s.qtrace";
  EXPECT_EQ(std::get<WorkerRequest::SaveSession>(save.job).session, expected);
  EXPECT_FALSE(t->model.notice);  // the fallback's notice is not left standing
  EXPECT_EQ(save.request_id, id);
  // Saving leaves the load generation as it was, unlike opening a capture, which raises it further
  // down.
  EXPECT_EQ(save.generation, t->model.load_generation);

  // Exports: kind and busy text by dialog.
  const struct {
    DialogKind dialog;
    ExportKind kind;
    const char* busy;
  } exports[] = {{DialogKind::ExportPcapng, ExportKind::Pcapng, "Exporting .pcapng\u2026"},
                 {DialogKind::ExportCsv, ExportKind::Csv, "Exporting .csv\u2026"},
                 {DialogKind::ExportJson, ExportKind::Json, "Exporting .json\u2026"},
                 {DialogKind::ExportText, ExportKind::Text, "Exporting .txt\u2026"},
                 {DialogKind::ExportHtml, ExportKind::Html, "Exporting .html\u2026"},
                 {DialogKind::ExportPdf, ExportKind::Pdf, "Exporting .pdf\u2026"},
                 {DialogKind::ExportMarkdown, ExportKind::RawBytes, "Exporting .md\u2026"}};
  for (const auto& e : exports) {
    t.log->pending_dialog = e.dialog;
    // The path has no extension, so the one in the busy text must come from the dialog kind and
    // not from the chosen file.
    t.log->dialog_result = DialogCompletion{e.dialog, DialogCompletion::Outcome::Chosen, "/tmp/out", {}};
    controller_frame(*t, p);
    EXPECT_EQ(t->model.busy_text, e.busy);
    const auto* job = std::get_if<WorkerRequest::Export>(&t.log->requests.back().job);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->kind, e.kind);
    // Only the Markdown export writes the brief, built as the session is now.
    EXPECT_EQ(std::string(job->raw_bytes.begin(), job->raw_bytes.end()),
              e.kind == ExportKind::RawBytes ? t->model.brief.markdown : std::string());
  }

  // Opening.
  t.log->pending_dialog = DialogKind::OpenCapture;
  t.log->dialog_result = DialogCompletion{DialogKind::OpenCapture, DialogCompletion::Outcome::Chosen, "/tmp/c.pcap", {}};
  // Taken before the frame, since opening a capture raises the generation by one as soon as the
  // request is made.
  const std::uint64_t generation = t->model.load_generation;
  controller_frame(*t, p);
  EXPECT_EQ(t->model.busy_text, "Loading USB capture\u2026");
  EXPECT_EQ(t->model.load_generation, generation + 1);
  const auto* open = std::get_if<WorkerRequest::OpenCapture>(&t.log->requests.back().job);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, "/tmp/c.pcap");
}

TEST(FrameStep, ASaveOrExportDuringATracePassKeepsTheLiveBatchesHeldForIt) {
  const test_capture::Capture capture = test_capture::make_capture(9, 300);
  // The two cut sizes give three batches: the first is taken in before the pass starts, the other
  // two arrive while it is pending.
  const std::vector<LiveCaptureBatch> batches = test_capture::cut_into_batches(capture, {200, 60});
  ASSERT_EQ(batches.size(), 3u);
  for (const DialogKind kind : {DialogKind::SaveSession, DialogKind::ExportPcapng}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TestApp t;
    WorkbenchApp& app = *t;
    // Every refresh goes to a pass of its own, as in a large session.
    app.model.trace_refresh.runner = nullptr;
    app.trace_runner =
        std::make_unique<TraceRefreshRunner>(std::function<void()>{}, 0, PassSplit{.threads = 2, .chunk = 32});
    app.model.trace_refresh.runner = app.trace_runner.get();
    clear_session(app.model);
    app.model.source = SessionSource::live();
    app.model.snapshot.state.status = CaptureStatus::Running;
    ingest_live_batch(app.model, batches[0]);
    // Changing the filter gives the refresh below something to work out, and that pass is what the
    // later batches have to wait for.
    app.model.filter.text = "bulk";
    refresh_trace_view(app.model);
    ASSERT_TRUE(trace_pass_pending(app.model));
    ingest_live_batch(app.model, batches[1]);
    ingest_live_batch(app.model, batches[2]);
    ASSERT_EQ(app.model.trace_refresh.held_batches.size(), 2u);

    // The file is chosen before the frame would apply the pass.
    t.log->pending_dialog = kind;
    t.log->dialog_result = DialogCompletion{kind, DialogCompletion::Outcome::Chosen, "/tmp/out", {}};
    ScriptedPass p = pass(0, false);
    // The frame step answers the dialog before it applies a finished trace pass. The request is
    // therefore built while the two batches are still held, and has to take them in itself.
    controller_frame(app, p);
    const WorkerRequest& request = t.log->requests.back();
    const CaptureSession& written = kind == DialogKind::SaveSession
                                        ? std::get<WorkerRequest::SaveSession>(request.job).session.get()
                                        : std::get<WorkerRequest::Export>(request.job).session.get();
    // Compared with the whole capture: a request holding only the first batch's records would mean
    // the held ones were left out of the file.
    EXPECT_EQ(written.records, capture.events);
    EXPECT_EQ(written.rows, app.model.rows);
    EXPECT_TRUE(app.model.trace_refresh.held_batches.empty());

    // The filter's pass ran again over the grown session (the same frame
    // applies it when it has already ended).
    EXPECT_EQ(app.trace_runner->started(), 2u);
    if (trace_pass_pending(app.model)) {
      // Waits for the pass still running and then applies it by hand, as the first pass of a later
      // frame would.
      app.trace_runner->latest()->join();
      ASSERT_TRUE(apply_trace_pass(app.model));
    }
    // A reference view worked out from scratch on one thread with the same source and query. The
    // view built by the split pass must match it in both rows and records.
    TraceView fresh;
    refresh_trace_view(fresh, trace_source(app.model), trace_query(app.model), PassSplit{.threads = 1});
    EXPECT_EQ(app.model.trace.visibleRows, fresh.visibleRows);
    EXPECT_EQ(app.model.trace.visibleRecords, fresh.visibleRecords);
  }
}

TEST(FrameStep, DroppedFiles) {
  EXPECT_EQ(read_dropped_files({"/home/u/a.pcap", "/b.pcap"}, {"/x/one.qtrace", "/x/two", "/x/three"}).dropped_path,
            "/x/one.qtrace");
  EXPECT_EQ(read_dropped_files({"/home/u/a.pcap", "/b.pcap"}, {}).hovered_name, "a.pcap");
  // A path ending in a slash has no last component, so there is no name to show; an empty dropped
  // path likewise counts as no drop.
  EXPECT_EQ(read_dropped_files({"/home/u/"}, {""}).hovered_name, std::nullopt);
  EXPECT_EQ(read_dropped_files({}, {""}).dropped_path, std::nullopt);

  TestApp t;
  ScriptedPass hover = pass(0, false);
  hover.files.hovered_name = "a.pcap";
  std::optional<std::string> shown;
  hover.draw = [&](const WorkbenchView& view, UiState&) {
    shown = view.hovered_file;
    return UiActions{};
  };
  controller_frame(*t, hover);
  EXPECT_EQ(shown, "a.pcap");

  ScriptedPass drop = pass(0, false);
  drop.files.dropped_path = "/x/one.qtrace";
  controller_frame(*t, drop);
  // The name hovered in the previous frame must go as well, or the window would keep showing
  // a.pcap after the drop.
  EXPECT_FALSE(t->hovered_file);
  // The start screen is hidden only when the drop did not raise the unsaved changes question; here
  // it did not.
  EXPECT_FALSE(t->ui.show_start_screen);
  const auto* open = std::get_if<WorkerRequest::OpenCapture>(&t.log->requests.back().job);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, "/x/one.qtrace");

  // While a dialog is open, files are neither shown nor opened.
  const std::size_t requests = t.log->requests.size();
  // Has no result, so the dialog is still pending when dropped files are handled, and the frame
  // step returns before reading them.
  t.log->pending_dialog = DialogKind::SaveSession;
  ScriptedPass blocked = pass(0, false);
  blocked.files = {"b.pcap", "/x/b.pcap"};
  controller_frame(*t, blocked);
  EXPECT_FALSE(t->hovered_file);
  EXPECT_EQ(t.log->requests.size(), requests);
}

// The same through the window's own passes: the host layer runs a pass again
// when it asks to be discarded.
TEST(FrameStep, TheWindowsDiscardedPassIsRunAgainAndActsOnce) {
  int renders = 0;
  TestApp t(std::nullopt, [&](orvik::Ui& root, const WorkbenchView&, UiState& draft) {
    ++renders;
    if (root.ctx().pass_index() == 0) {
      // Appended in pass 0 only, so a final "0" shows that the second pass went on from the first
      // one's draft.
      draft.filter_hex += "0";
      root.ctx().request_discard("measure the newly hovered menu");
    }
    return UiActions{UiAction::ToggleErrorsOnly{}};
  });
  const auto& frame = t.frame();
  EXPECT_EQ(frame.passes, 2);
  EXPECT_EQ(renders, 2);
  EXPECT_TRUE(t->model.errors_only);
  EXPECT_EQ(t->ui.filter_hex, "0");
  EXPECT_EQ(t.log->worker_event_drains, 1);
}

// The views see the model read-only; only the reducer changes it, after the
// pass is drawn. Runs real frames of the headless window through the app.
TEST(FrameStep, DrawingNeverChangesTheModel) {
  // Holds copies, because both snapshots are taken from the same model object and references would
  // compare equal whatever drawing did. The defaulted comparison covers every member, so a part of
  // the model added here is checked too.
  struct Seen {
    CaptureSession session;
    std::optional<std::uint64_t> selected;
    bool errors_only = false;
    std::vector<std::size_t> visible;
    std::optional<Notice> notice;
    std::uint64_t generation = 0;
    bool operator==(const Seen&) const = default;
  };
  auto seen_of = [](const SessionModel& model) {
    return Seen{build_capture_session(model), model.selected_transaction, model.errors_only,
                model.trace.visibleRows.to_vector(), model.notice, model.load_generation};
  };
  std::optional<Seen> before;
  std::optional<Seen> after_drawing;
  // Both snapshots are overwritten by each pass drawn, so they end up describing the last one.
  TestApp t(std::nullopt, [&](orvik::Ui& root, const WorkbenchView& view, UiState& draft) {
    before = seen_of(view.model);
    UiActions actions = draw_placeholder_workbench(root, view, draft);
    after_drawing = seen_of(view.model);
    return actions;
  });
  reduce_action(*t, UiAction::LoadLab{0});
  t->ui.show_start_screen = false;
  // Gives the drawing code real input to react to. Without it the two snapshots could match merely
  // because nothing had been asked for.
  t.harness.key(orvik::Key::E, orvik::Modifiers::ctrl_only());
  t.harness.key_press(orvik::Key::ArrowDown);
  t.frame();
  ASSERT_TRUE(before && after_drawing);
  EXPECT_EQ(*before, *after_drawing);
  // The shortcuts' actions ran after drawing.
  EXPECT_TRUE(t->model.errors_only);
  // Confirms that the frame did change the model once drawing was over, so the equality above is
  // not empty.
  EXPECT_NE(seen_of(t->model), *before);
}

}  // namespace
TEST(Controller, CtrlTwoShowsTheDescriptorWorkspaceOfTheLoadedSession) {
  TestApp t;
  reduce_action(*t, UiAction::LoadLab{0});
  t->ui.show_start_screen = false;
  t.frame();
  // The workspace is not drawn while its tab is inactive, so nothing has picked a descriptor yet.
  EXPECT_FALSE(t->ui.selected_descriptor);
  t.harness.key(orvik::Key::Num2, orvik::Modifiers::ctrl_only());
  // The shortcut's action is reduced after this frame is drawn, so the workspace first appears in
  // the next one. That is why a second frame is needed before the selection is checked.
  t.frame();
  ASSERT_TRUE(t->model.descriptors_workspace);
  t.frame();
  // The workspace drew its tree: the first row is selected and committed.
  ASSERT_TRUE(t->ui.selected_descriptor);
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(t->ui.selected_descriptor->rfind("dev-0-", 0), 0u);
  bool tree_row = false;
  // Looks through the widgets of the last frame for a selectable row whose value is the committed
  // id, which ties the selection to a row actually drawn.
  for (const orvik::WidgetInfo& w : t.harness.last().widgets) {
    tree_row = tree_row || (w.role == orvik::WidgetRole::SelectableLabel && w.value == t->ui.selected_descriptor);
  }
  EXPECT_TRUE(tree_row);
}

}  // namespace quillon
