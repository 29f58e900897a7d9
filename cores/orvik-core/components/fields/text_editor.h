#pragma once
// The toolkit's text editor as the kit's inputs run it: Dear ImGui's one-line
// or multi-line editor on a std::string, in a kit font and colours, without a
// frame of its own, taking part in the kit's keyboard focus. Also what the
// kit does to the editor's kept state (clearing with an undo point).
// ImGui keeps editor state (cursor, selection, undo) for one editor at a
// time: the active one, or the one active last. GUI thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvik-core/host/ui.h"

namespace orvik {

struct TextEditorOptions {
  FontId font;
  std::string_view hint;  // drawn in hint_color while the text is empty
  Color32 text_color;
  Color32 hint_color;
  Color32 selection_color;
  bool password = false;   // shows masking glyphs instead of the characters
  bool multiline = false;
  Vec2 padding;            // inner margin of the editor (x, y)
};

// Runs the editor as the kit widget `id` in a rectangle of `size` at the next
// place of `ui`; interactive only when the region is enabled. The result's
// changed flag is set when the text was edited. The buffer's characters (and
// the hint's) are requested from the glyph atlas every frame, active or not.
Response run_text_editor(Ui& ui, Id id, Vec2 size, std::string& buffer, const TextEditorOptions& options);

// Hides this pass's presses of `key` from the editors while leaving them in
// the kit's input (a key the kit decides about, which the editor would act on).
void hide_key_from_editors(Context& ctx, Key key);

// The composition flag folded over a pass's input-method events: a non-empty
// pre-edit starts a composition, an empty one or a commit ends it.
bool update_composing_flag(bool composing, const std::vector<InputEvent>& events);

// Removes this pass's Escape presses made without Ctrl (from the kit's input
// and from ImGui's); true when there was one.
bool take_escape(Context& ctx);

// What this pass's Escape is to a field whose editor is the kit widget
// `input`. The editor itself never sees Escape while the field has the
// keyboard: it would put back the text it held when it became active, and
// the field decides instead.
enum class FieldEscape : std::uint8_t {
  None,       // no Escape for the field (not pressed, not active, disabled)
  Composing,  // pressed while an input method composes: the press stays for it
  Pressed,    // pressed for the field, and taken from the kit's input
};
// Also keeps the field's composition flag under `input`+"ime-composition".
// Call with the field's region before the editor runs. The field is active
// while it holds the keyboard (or held it and nobody took it since), no
// pointer press or Tab of this pass moves the focus, and no modal covers it.
FieldEscape take_field_escape(Ui& ui, Id input);

// Whether ImGui holds editor state for the kit widget `id` (it is active, or
// was the last editor active).
bool editor_state_held(Id id);

// Empties the `buffer` of a one-line editor so that the editor's undo restores it: an undo point with
// the current text is added to the editor's kept state and the cursor goes to
// 0. When no state is held for `id` and no other editor is active, a fresh
// state is started for it; when another editor is active the text is only
// emptied (ImGui cannot keep state for two editors).
void clear_editor_text(Context& ctx, Id id, std::string& buffer);

}  // namespace orvik
