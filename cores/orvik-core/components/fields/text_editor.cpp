#include "orvik-core/components/fields/text_editor.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstring>

#include "platform-core/window/imgui_input.h"

namespace orvik {

namespace {

constexpr const char* kEditorLabel = "##edit";

ImVec4 to_imvec4(Color32 c) {
  const Color32::Unmultiplied u = c.to_unmultiplied();
  return ImVec4(u.r / 255.0f, u.g / 255.0f, u.b / 255.0f, u.a / 255.0f);
}

// The ImGui item id of the editor of kit widget `id`: the bridge pushes the
// widget's id before the editor's label is hashed.
ImGuiID editor_imgui_id(Id id) { return ImHashStr(kEditorLabel, 0, id.imgui_id()); }

// A multi-line editor draws into a child window of its own, which ImGui
// would paint above every kit layer: its drawing is moved into the list the
// bridge captures, so it lies between the field's frame and what follows.
void move_child_drawing(ImGuiWindow* child, ImDrawList& into) {
  ImDrawList& from = *child->DrawList;
  for (const ImDrawCmd& cmd : from.CmdBuffer) {
    if (cmd.ElemCount == 0 || cmd.UserCallback != nullptr) continue;
    into.PushClipRect(ImVec2(cmd.ClipRect.x, cmd.ClipRect.y), ImVec2(cmd.ClipRect.z, cmd.ClipRect.w), true);
    // Indices are 16-bit: copy in chunks of whole triangles.
    unsigned done = 0;
    while (done < cmd.ElemCount) {
      const unsigned n = std::min(cmd.ElemCount - done, 30000u);
      into.PrimReserve(static_cast<int>(n), static_cast<int>(n));
      for (unsigned k = 0; k < n; ++k) {
        const ImDrawIdx idx = from.IdxBuffer[static_cast<int>(cmd.IdxOffset + done + k)];
        const ImDrawVert& v = from.VtxBuffer[static_cast<int>(idx + cmd.VtxOffset)];
        into.PrimWriteVtx(v.pos, v.uv, v.col);
        into.PrimWriteIdx(static_cast<ImDrawIdx>(into._VtxCurrentIdx - 1));
      }
      done += n;
    }
    into.PopClipRect();
  }
  from.CmdBuffer.resize(0);
  from.IdxBuffer.resize(0);
  from.VtxBuffer.resize(0);
}

// Puts `buffer` into the editor state as its text, the cursor at its end
// (undo history kept).
void load_editor_text(ImGuiInputTextState& st, const std::string& buffer) {
  st.TextW.resize(static_cast<int>(buffer.size()) + 1);
  const char* end = nullptr;
  st.CurLenW = ImTextStrFromUtf8(st.TextW.Data, st.TextW.Size, buffer.c_str(), nullptr, &end);
  st.CurLenA = static_cast<int>(end - buffer.c_str());
  st.TextA.resize(static_cast<int>(buffer.size()) + 1);
  std::memcpy(st.TextA.Data, buffer.c_str(), buffer.size() + 1);
  st.TextAIsValid = true;
  st.Stb.cursor = st.Stb.select_start = st.Stb.select_end = st.CurLenW;
}

// The input may act on keys this pass: it holds the keyboard (or held it and
// nobody took it since), and no pointer press or Tab is moving the focus.
bool input_is_active(const Context& ctx, Id input) {
  for (const InputEvent& e : ctx.input().events()) {
    if (e.kind == InputEvent::Kind::PointerButton && e.pressed) return false;
    if (e.is_key_press(Key::Tab)) return false;
  }
  return ctx.has_focus(input) || (!ctx.focused() && ctx.focused_previous_pass() == input);
}

}  // namespace

bool update_composing_flag(bool composing, const std::vector<InputEvent>& events) {
  for (const InputEvent& e : events) {
    if (e.kind == InputEvent::Kind::ImePreedit) composing = !e.text.empty();
    else if (e.kind == InputEvent::Kind::ImeCommit) composing = false;
  }
  return composing;
}

bool take_escape(Context& ctx) { return ctx.input().consume_key(Modifiers::none(), Key::Escape) > 0; }

FieldEscape take_field_escape(Ui& ui, Id input) {
  Context& ctx = ui.ctx();
  const Id composing_id = input.with("ime-composition");
  const bool active = input_is_active(ctx, input);
  bool composing = false;
  if (active) composing = update_composing_flag(ctx.memory().get_temp<bool>(composing_id).value_or(false), ctx.input().events());
  ctx.memory().insert_temp(composing_id, composing);
  // A press the field leaves alone stays in the kit's input for others.
  if (ctx.has_focus(input) || ctx.focused_previous_pass() == input) hide_key_from_editors(ctx, Key::Escape);
  if (!active || !ui.is_enabled() || !ctx.allows_interaction(ui.layer_id())) return FieldEscape::None;
  if (composing) return ctx.input().key_pressed(Key::Escape) ? FieldEscape::Composing : FieldEscape::None;
  return take_escape(ctx) ? FieldEscape::Pressed : FieldEscape::None;
}

Response run_text_editor(Ui& ui, Id id, Vec2 size, std::string& buffer, const TextEditorOptions& o) {
  Context& ctx = ui.ctx();
  // ImGui asks the atlas only for what the active editor holds; an inactive
  // field shows its text too.
  ctx.fonts().request_glyphs(buffer, o.font);
  if (!o.hint.empty()) ctx.fonts().request_glyphs(o.hint, o.font);
  ImFont* font = ctx.fonts().resolve(o.font);
  // While an editor is active ImGui edits its own copy and writes it back
  // every frame, ignoring the buffer: a text the caller put into the buffer
  // since the last frame (a swapped buffer, a cleared filter) is loaded into
  // the editor first so it is not overwritten.
  const Id written_id = id.with("editor-written");
  ImGuiContext* const g = ImGui::GetCurrentContext();
  const ImGuiID item = editor_imgui_id(id);
  if (g != nullptr && g->ActiveId == item && g->InputTextState.ID == item) {
    if (auto written = ctx.memory().get_temp<std::string>(written_id); written && *written != buffer)
      load_editor_text(g->InputTextState, buffer);
  }
  bool edited = false;
  Response r = ui.add_imgui(id, size, [&] {
    if (font != nullptr) {
      ImGui::PushFont(font);
      const float base = font->FontSize * font->Scale;
      if (base > 0.0f) ImGui::SetWindowFontScale(o.font.size / base);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(o.padding.x, o.padding.y));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(o.text_color));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_imvec4(o.hint_color));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, to_imvec4(o.selection_color));
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_None;
    if (o.password) flags |= ImGuiInputTextFlags_Password;
    if (o.multiline) {
      ImGuiWindow* host = ImGui::GetCurrentWindow();
      const int children_before = host->DC.ChildWindows.Size;
      edited = ImGui::InputTextMultiline(kEditorLabel, &buffer, ImVec2(size.x, size.y), flags);
      for (int i = children_before; i < host->DC.ChildWindows.Size; ++i)
        move_child_drawing(host->DC.ChildWindows[i], *host->DrawList);
    } else {
      edited = ImGui::InputTextWithHint(kEditorLabel, o.hint.empty() ? "" : std::string(o.hint).c_str(), &buffer, flags);
    }
    ImGui::PopStyleColor(7);
    ImGui::PopStyleVar(4);
    if (font != nullptr) {
      ImGui::SetWindowFontScale(1.0f);
      ImGui::PopFont();
    }
  });
  if (edited) r.mark_changed();
  if (g != nullptr && g->ActiveId == item) ctx.memory().insert_temp(written_id, buffer);
  else ctx.memory().remove_temp<std::string>(written_id);
  return r;
}

void hide_key_from_editors(Context& ctx, Key key) {
  for (const InputEvent& e : ctx.input().events()) {
    if (e.is_key_press(key)) quillon::hide_key_press_from_imgui(e.native_code);
  }
}

bool editor_state_held(Id id) {
  if (ImGui::GetCurrentContext() == nullptr) return false;
  return GImGui->InputTextState.ID == editor_imgui_id(id);
}

void clear_editor_text(Context&, Id id, std::string& buffer) {
  if (ImGui::GetCurrentContext() == nullptr) {
    buffer.clear();
    return;
  }
  ImGuiContext& g = *GImGui;
  ImGuiInputTextState& st = g.InputTextState;
  const ImGuiID item = editor_imgui_id(id);
  if (g.ActiveId != item) {
    if (g.ActiveId != 0 && g.ActiveId == st.ID) {
      // Another editor is being used: its state is not ours to replace.
      buffer.clear();
      return;
    }
    if (st.ID != item) {
      // A fresh state for this editor, which ImGui recycles (undo included)
      // when the editor becomes active again.
      st.ID = item;
      std::memset(&st.Stb, 0, sizeof st.Stb);
      st.Stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
      st.Stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
      st.Stb.initialized = 1;
      st.Stb.single_line = 1;
    }
    // While inactive the buffer is the text (the caller may have changed it).
    load_editor_text(st, buffer);
    st.ScrollX = 0.0f;
  }
  const int length = std::clamp(st.CurLenW, 0, std::max(st.TextW.Size - 1, 0));
  if (length > 0) {
    // An undo record that re-inserts the whole text at 0 (as the editor's
    // own deletions record theirs); the oldest records make room.
    ImStb::StbUndoState& u = st.Stb.undostate;
    u.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    u.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
    auto discard_oldest = [&u] {
      if (u.undo_point <= 0) return;
      if (u.undo_rec[0].char_storage >= 0) {
        const int n = u.undo_rec[0].insert_length;
        u.undo_char_point -= n;
        std::memmove(u.undo_char, u.undo_char + n, static_cast<size_t>(u.undo_char_point) * sizeof(u.undo_char[0]));
        for (int i = 0; i < u.undo_point; ++i) {
          if (u.undo_rec[i].char_storage >= 0) u.undo_rec[i].char_storage -= n;
        }
      }
      --u.undo_point;
      std::memmove(u.undo_rec, u.undo_rec + 1, static_cast<size_t>(u.undo_point) * sizeof(u.undo_rec[0]));
    };
    if (length <= STB_TEXTEDIT_UNDOCHARCOUNT) {
      if (u.undo_point == STB_TEXTEDIT_UNDOSTATECOUNT) discard_oldest();
      while (u.undo_char_point + length > STB_TEXTEDIT_UNDOCHARCOUNT && u.undo_point > 0) discard_oldest();
      ImStb::StbUndoRecord& rec = u.undo_rec[u.undo_point++];
      rec.where = 0;
      rec.insert_length = length;
      rec.delete_length = 0;
      rec.char_storage = u.undo_char_point;
      std::memcpy(&u.undo_char[u.undo_char_point], st.TextW.Data, static_cast<size_t>(length) * sizeof(ImWchar));
      u.undo_char_point += length;
    } else {
      // Too long to undo, as the editor itself would decide.
      u.undo_point = 0;
      u.undo_char_point = 0;
    }
  }
  if (st.TextW.Size < 1) st.TextW.resize(1);
  st.TextW[0] = 0;
  st.CurLenW = 0;
  st.CurLenA = 0;
  if (st.TextA.Size > 0) st.TextA[0] = 0;
  st.Stb.cursor = st.Stb.select_start = st.Stb.select_end = 0;
  st.ScrollX = 0.0f;
  buffer.clear();
}

}  // namespace orvik
