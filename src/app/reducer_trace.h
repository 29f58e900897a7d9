#pragma once
// The reducer's trace, selection, bookmark, brief and clipboard actions.
#include <cstdint>
#include <string>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"

namespace quillon {

struct WorkbenchApp;

void reduce_set_quick_preset(WorkbenchApp& app, std::uint8_t preset);
void reduce_toggle_errors_only(WorkbenchApp& app);
void reduce_set_filter_fields(WorkbenchApp& app, UiAction::SetFilterFields fields);
void reduce_clear_filters(WorkbenchApp& app);
// Empties the filter bar's fields: texts, endpoint, direction and type.
void clear_filter_fields(UiState& ui);
void reduce_filter_endpoint(WorkbenchApp& app, std::string endpoint);
void reduce_sort_by(WorkbenchApp& app, std::uint8_t column);
void reduce_move_selection(WorkbenchApp& app, std::int32_t delta);
void reduce_next_error(WorkbenchApp& app);
// The last error before the selection, wrapping to the last error.
void reduce_previous_error(WorkbenchApp& app);
// Keeps the text typed in the inspector's note field as the note of the
// transaction it was typed for (a bookmark is made for it when there is
// none), and so as an unsaved change. Nothing happens when the text is
// blank (emptying the field removes nothing), equals the saved note, or was
// typed in a session that has since been replaced.
void keep_note_draft(WorkbenchApp& app);
// An empty note toggles the bookmark; taking off one that holds a note asks
// "Remove the bookmark and its note?" first. Text typed for the packet's
// transaction and not yet kept becomes the note of a bookmark this sets.
void reduce_toggle_bookmark(WorkbenchApp& app, const std::string& packet_id, std::string note);
// Removes the bookmark asked about, when it still holds the note it was asked with.
void reduce_answer_remove_bookmark(WorkbenchApp& app, bool remove);
void reduce_set_snippet_language(WorkbenchApp& app, std::uint8_t language);
void reduce_copy_trace_summary(WorkbenchApp& app);
void reduce_copy_reproducer(WorkbenchApp& app, std::uint8_t language);
void reduce_copy_text(WorkbenchApp& app, const std::string& label, std::string text);

}  // namespace quillon
