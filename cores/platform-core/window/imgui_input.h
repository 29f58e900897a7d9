#pragma once
// Feeds a pass's input into Dear ImGui's io, so that the toolkit's own widgets
// (text editors) see the same events as our layer. Both the SDL shell and the
// headless harness go through here.
#include "platform-core/window/window_port.h"

struct ImGuiIO;

namespace quillon {

// One-time io setup: key map (SDL scancodes), no .ini file of its own, no
// keyboard navigation, our own cursor handling.
void configure_imgui_io(ImGuiIO& io);

// Applies the pass's events and frame timing to io before ImGui::NewFrame.
// A pass run again after a discard has no events: ImGui then sees no new
// presses, clicks or characters.
void apply_pass_input(ImGuiIO& io, const PassInput& input);

// Whether Dear ImGui's widgets read this key's held state (sampled once per
// frame): the editing and navigation keys always, the letters of its
// shortcuts (A, C, V, X, Y, Z) only with Ctrl held. Other keys reach it as
// text, which is never lost however many arrive in one frame.
bool imgui_samples_key(int native_code, bool ctrl_held);

// Makes a key press of this frame invisible to ImGui's widgets for the rest
// of the frame (the key still counts as held).
void hide_key_press_from_imgui(int native_code);

// Every key held right now reads as up to ImGui's widgets until it is pressed
// again. An editor given the keyboard must not act on a key pressed before
// (the Enter that answered a question and is still held): ImGui repeats a
// held key by itself, and that repeat would confirm the new field.
void release_held_keys_from_imgui();

}  // namespace quillon
