#include "platform-core/window/imgui_input.h"

#include <SDL_scancode.h>
#include <imgui.h>

#include <cfloat>

namespace quillon {

void configure_imgui_io(ImGuiIO& io) {
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_RendererHasVtxOffset;
  io.BackendPlatformName = "quillon-window";
  // Idle windows do not repaint, so a blinking caret would freeze half the time.
  io.ConfigInputTextCursorBlink = false;
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

void apply_pass_input(ImGuiIO& io, const PassInput& input) {
  io.DisplaySize = ImVec2(input.width, input.height);
  io.DisplayFramebufferScale = ImVec2(input.pixels_per_point, input.pixels_per_point);
  // ImGui insists on a positive step; a re-run pass is (almost) no time later.
  io.DeltaTime = input.dt > 0.0f ? input.dt : 1e-5f;
  for (const InputEvent& e : input.events) {
    switch (e.kind) {
      case InputEvent::Kind::Key:
        // A repeat changes nothing ImGui does not know (it repeats held keys
        // itself) and would press again a key released from it.
        if (e.repeat) break;
        if (e.native_code > 0 && e.native_code < static_cast<int>(IM_ARRAYSIZE(io.KeysDown)))
          io.KeysDown[e.native_code] = e.pressed;
        break;
      case InputEvent::Kind::Text:
      case InputEvent::Kind::ImeCommit:
        io.AddInputCharactersUTF8(e.text.c_str());
        break;
      case InputEvent::Kind::PointerMoved:
        io.MousePos = ImVec2(e.x, e.y);
        break;
      case InputEvent::Kind::PointerButton:
        io.MousePos = ImVec2(e.x, e.y);
        if (static_cast<int>(e.button) < IM_ARRAYSIZE(io.MouseDown)) io.MouseDown[static_cast<int>(e.button)] = e.pressed;
        break;
      case InputEvent::Kind::PointerGone:
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        break;
      case InputEvent::Kind::Wheel:
        io.MouseWheel += e.dy;
        io.MouseWheelH += e.dx;
        break;
      case InputEvent::Kind::WindowFocus:
        if (!e.focused) {
          // Keys released while another window had focus never reach us.
          for (bool& down : io.KeysDown) down = false;
        }
        break;
      case InputEvent::Kind::ImePreedit:
        break;
    }
  }
  io.KeyCtrl = input.modifiers.ctrl || input.modifiers.command;
  io.KeyShift = input.modifiers.shift;
  io.KeyAlt = input.modifiers.alt;
  io.KeySuper = false;
}

bool imgui_samples_key(int native_code, bool ctrl_held) {
  switch (native_code) {
    case SDL_SCANCODE_TAB:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_KP_ENTER:
      return true;
    case SDL_SCANCODE_A:
    case SDL_SCANCODE_C:
    case SDL_SCANCODE_V:
    case SDL_SCANCODE_X:
    case SDL_SCANCODE_Y:
    case SDL_SCANCODE_Z:
      return ctrl_held;
    default:
      return false;
  }
}

void hide_key_press_from_imgui(int native_code) {
  if (ImGui::GetCurrentContext() == nullptr) return;
  ImGuiIO& io = ImGui::GetIO();
  if (native_code <= 0 || native_code >= static_cast<int>(IM_ARRAYSIZE(io.KeysDownDuration))) return;
  // A duration of exactly 0 is how ImGui recognises a fresh press; anything
  // slightly above keeps the key held without a press this frame.
  if (io.KeysDownDuration[native_code] == 0.0f) io.KeysDownDuration[native_code] = FLT_MIN;
}

void release_held_keys_from_imgui() {
  if (ImGui::GetCurrentContext() == nullptr) return;
  ImGuiIO& io = ImGui::GetIO();
  // Its next event (the release, or a new press) sets it again.
  for (int code = 0; code < static_cast<int>(IM_ARRAYSIZE(io.KeysDown)); ++code) {
    if (!io.KeysDown[code]) continue;
    io.KeysDown[code] = false;
    io.KeysDownDuration[code] = -1.0f;
  }
}

}  // namespace quillon
