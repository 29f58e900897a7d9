#include "app/reducer_trace.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/reducer.h"
#include "app/notices.h"
#include "app/workbench_app.h"
#include "domain/brief/reproducer.h"
#include "orvik-core/host/context.h"
#include "usb-core/text/unicode_text.h"
#include "ui/trace_table.h"

namespace quillon {
namespace {

// Display index of the first visible entry that `is_current` accepts; 0 when none does.
template <class IsCurrent>
std::size_t current_position(const OrderedPositions& visible, IsCurrent&& is_current) {
  std::size_t index = 0;
  for (const std::size_t position : visible) {
    if (is_current(position)) return index;
    ++index;
  }
  return 0;
}

// `position + delta` kept within 0 … count - 1, computed in 64 bits so that
// neither a large delta nor a long list can overflow.
std::size_t moved_position(std::size_t position, std::int32_t delta, std::size_t count) {
  const std::int64_t last = static_cast<std::int64_t>(count) - 1;
  const std::int64_t moved = static_cast<std::int64_t>(position) + static_cast<std::int64_t>(delta);
  return static_cast<std::size_t>(std::clamp<std::int64_t>(moved, 0, last));
}

const TransactionRow* row_with_seq(const SessionModel& model, std::uint64_t seq) {
  if (seq >= 1 && seq <= model.rows.size() && model.rows[seq - 1].seq == seq) return &model.rows[seq - 1];
  for (const TransactionRow& row : model.rows) {
    if (row.seq == seq) return &row;
  }
  return nullptr;
}

}  // namespace

void reduce_set_quick_preset(WorkbenchApp& app, std::uint8_t preset) {
  if (preset >= kQuickFilterPresetCount) return;
  app.model.preset = static_cast<QuickFilterPreset>(preset);
  if (preset <= 1) app.model.errors_only = preset == 1;
  refresh_trace_view(app.model);
}

void reduce_toggle_errors_only(WorkbenchApp& app) {
  app.model.errors_only = !app.model.errors_only;
  refresh_trace_view(app.model);
}

void reduce_set_filter_fields(WorkbenchApp& app, UiAction::SetFilterFields fields) {
  PacketFilter& filter = app.model.filter;
  filter.endpoint = trim_to_option(fields.endpoint);
  filter.direction = fields.direction;
  filter.transferType = fields.transfer_type;
  filter.text = trim_to_option(fields.text);
  filter.hex = trim_to_option(fields.hex);
  refresh_trace_view(app.model);
}

void reduce_clear_filters(WorkbenchApp& app) {
  SessionModel& model = app.model;
  model.filter = PacketFilter{};
  model.preset = QuickFilterPreset::All;
  model.errors_only = false;
  model.selected_device.reset();
  model.device_scope = false;
  clear_filter_fields(app.ui);
  refresh_trace_view(model);
}

void clear_filter_fields(UiState& ui) {
  ui.filter_text.clear();
  ui.filter_hex.clear();
  ui.filter_endpoint.clear();
  ui.filter_direction.reset();
  ui.filter_transfer_type.reset();
}

void reduce_filter_endpoint(WorkbenchApp& app, std::string endpoint) {
  app.ui.filter_endpoint = endpoint;
  app.model.filter.endpoint = endpoint;
  refresh_trace_view(app.model);
  app.model.notice = make_info_notice("Filtered endpoint", fmt::format("Showing {}", endpoint));
}

void reduce_sort_by(WorkbenchApp& app, std::uint8_t column) {
  if (column >= kTraceSortColumnCount) return;
  const auto chosen = static_cast<TraceSortColumn>(column);
  if (chosen == app.model.sort_column) {
    app.model.descending = !app.model.descending;
  } else {
    app.model.sort_column = chosen;
    app.model.descending = false;
  }
  refresh_trace_view(app.model);
}

void reduce_move_selection(WorkbenchApp& app, std::int32_t delta) {
  SessionModel& model = app.model;
  if (model.settings.traceViewMode == TraceViewMode::Paired) {
    const OrderedPositions& visible = model.trace.visibleRows;
    if (visible.empty()) return;
    const std::size_t position = current_position(visible, [&](std::size_t row) {
      return model.selected_transaction && model.rows[row].seq == *model.selected_transaction;
    });
    const std::size_t target = visible[moved_position(position, delta, visible.size())];
    select_transaction(model, model.rows[target].seq);
  } else {
    const OrderedPositions& visible = model.trace.visibleRecords;
    if (visible.empty()) return;
    const std::size_t position = current_position(visible, [&](std::size_t record) {
      return model.focused_packet && model.records[record].transfer.id == *model.focused_packet;
    });
    const std::size_t target = visible[moved_position(position, delta, visible.size())];
    const std::string packet_id = model.records[target].transfer.id;
    focus_packet(model, packet_id);
  }
}

namespace {

// The error the table shows next after the current entry (or before it),
// in the table's order and wrapping; from the top (or the bottom) when the
// current entry is not shown. Entries the filter hides are never chosen.
void step_to_error(WorkbenchApp& app, bool forward) {
  SessionModel& model = app.model;
  const TraceSource source = trace_source(model);
  bool found = false;
  if (model.settings.traceViewMode == TraceViewMode::Paired) {
    std::optional<std::size_t> current;
    // A row's seq is its position plus one.
    if (const std::optional<std::uint64_t> seq = model.selected_transaction;
        seq && *seq >= 1 && *seq <= model.rows.size() && model.rows[*seq - 1].seq == *seq) {
      current = *seq - 1;
    }
    if (const std::optional<std::size_t> row = next_visible_error_row(model.trace, source, current, forward)) {
      select_transaction(model, model.rows[*row].seq);
      found = true;
    }
  } else {
    const std::optional<std::size_t> current =
        model.focused_packet ? record_position(model, *model.focused_packet) : std::nullopt;
    if (const std::optional<std::size_t> record = next_visible_error_record(model.trace, source, current, forward)) {
      const std::string packet_id = model.records[*record].transfer.id;
      focus_packet(model, packet_id);
      found = true;
    }
  }
  if (found) {
    model.descriptors_workspace = false;
    return;
  }
  model.notice = next_error_seq(model) ? make_info_notice("No errors shown", "The filter hides every USB error transfer.")
                                       : make_info_notice("Clean capture", "No USB error transfers found.");
}

}  // namespace

void reduce_next_error(WorkbenchApp& app) { step_to_error(app, true); }

void reduce_previous_error(WorkbenchApp& app) { step_to_error(app, false); }

namespace {

// The packets of the transaction holding the packet; a bookmark on either
// half of a transaction counts for both.
PacketFocus transaction_of(const SessionModel& model, std::string_view packet_id) {
  const TransactionRow* row = row_of_packet(model, packet_id);
  return row != nullptr ? PacketFocus::of_row(*row) : PacketFocus::of_packet(packet_id);
}

// The packet's bookmark, with or without a note.
const SessionAnnotation* bookmark_of(const SessionModel& model, std::string_view packet_id) {
  const PacketFocus focus = transaction_of(model, packet_id);
  for (const SessionAnnotation& annotation : model.snapshot.annotations) {
    if (focus.contains(annotation.targetId)) return &annotation;
  }
  return nullptr;
}

// The packet's bookmark when it holds a note. A bookmark set without a note
// has no text (a session that stored the automatic label has it cleared
// when it opens).
const SessionAnnotation* noted_bookmark(const SessionModel& model, std::string_view packet_id) {
  const SessionAnnotation* bookmark = bookmark_of(model, packet_id);
  return bookmark == nullptr || trim_unicode_whitespace(bookmark->text).empty() ? nullptr : bookmark;
}

// The note field's text when it is not yet kept: typed in the open session,
// not blank, and not the transaction's saved note.
const std::string* pending_note(const WorkbenchApp& app) {
  const UiState& ui = app.ui;
  if (ui.note_target.empty() || ui.note_generation != app.model.load_generation) return nullptr;
  if (trim_unicode_whitespace(ui.note_text).empty()) return nullptr;
  const SessionAnnotation* saved = bookmark_of(app.model, ui.note_target);
  return saved != nullptr && saved->text == ui.note_text ? nullptr : &ui.note_text;
}

void toggle_bookmark(WorkbenchApp& app, const std::string& packet_id, std::string note) {
  const std::size_t before = app.model.snapshot.annotations.size();
  add_packet_annotation(app.model, packet_id, std::move(note));
  const bool removed = app.model.snapshot.annotations.size() < before;
  // Named by the frame number the inspector and the table show.
  app.model.notice = make_success_notice_with_text(removed ? "Bookmark removed" : "Bookmark updated",
                                                   frame_label(app.model, packet_id));
  // The note field shows the saved note again: text left in it for a
  // bookmark taken off would otherwise be kept as a new one.
  app.ui.note_target.clear();
}

}  // namespace

void keep_note_draft(WorkbenchApp& app) {
  const std::string* note = pending_note(app);
  if (note == nullptr) return;
  // Only the note changes; the field goes on with what it holds.
  add_packet_annotation(app.model, app.ui.note_target, *note);
}

void reduce_toggle_bookmark(WorkbenchApp& app, const std::string& packet_id, std::string note) {
  if (const std::string* pending = pending_note(app)) {
    // A bookmark set on the transaction the text was typed for takes it as
    // its note. Otherwise the text is kept first, so that taking a bookmark
    // off asks about the note the user sees.
    const bool sets = trim_unicode_whitespace(note).empty() && bookmark_of(app.model, packet_id) == nullptr &&
                      transaction_of(app.model, packet_id).contains(app.ui.note_target);
    if (sets) note = *pending;
    else keep_note_draft(app);
  }
  if (trim_unicode_whitespace(note).empty()) {
    if (const SessionAnnotation* noted = noted_bookmark(app.model, packet_id)) {
      app.ui.bookmark_removal = BookmarkRemoval{packet_id, noted->text};
      app.ui.dialog = WorkbenchDialog::RemoveBookmark;
      return;
    }
  }
  toggle_bookmark(app, packet_id, std::move(note));
}

void reduce_answer_remove_bookmark(WorkbenchApp& app, bool remove) {
  if (app.ui.dialog == WorkbenchDialog::RemoveBookmark) app.ui.dialog = WorkbenchDialog::None;
  const BookmarkRemoval asked = std::exchange(app.ui.bookmark_removal, BookmarkRemoval{});
  if (!remove || asked.packet_id.empty()) return;
  // Another session, or a note edited since, was not what the user agreed to lose.
  const SessionAnnotation* noted = noted_bookmark(app.model, asked.packet_id);
  if (noted == nullptr || noted->text != asked.note) return;
  toggle_bookmark(app, asked.packet_id, std::string());
}

void reduce_set_snippet_language(WorkbenchApp& app, std::uint8_t language) {
  app.ui.snippet_language = language;
  app.model.brief_options.snippet_language = language;
  refresh_brief(app.model);
}

void reduce_copy_trace_summary(WorkbenchApp& app) {
  refresh_brief(app.model);
  app.gui->copy_text(app.model.brief.markdown);
  app.model.notice =
      make_success_notice("Trace summary copied", "Formatted Markdown trace summary copied to clipboard.");
}

void reduce_copy_reproducer(WorkbenchApp& app, std::uint8_t language) {
  const SessionModel& model = app.model;
  if (!model.selected_transaction) return;
  const TransactionRow* row = row_with_seq(model, *model.selected_transaction);
  if (row == nullptr) return;
  const UsbDeviceSummary* device = reproducer_device(model, row->deviceKey.view());
  app.gui->copy_text(generate_reproducer(*row, focused_payload_bytes(model), device, language));
  app.model.notice = make_success_notice_with_text(
      "Snippet copied", fmt::format("{} reproducer copied to clipboard.", snippet_language_name(language)));
}

void reduce_copy_text(WorkbenchApp& app, const std::string& label, std::string text) {
  app.gui->copy_text(std::move(text));
  app.model.notice = make_success_notice_with_text("Copied", fmt::format("{} copied to clipboard.", label));
}

}  // namespace quillon
