#pragma once
// Real window events for scripted window tests (the gallery's typed pages,
// the workbench screenshots): each call pushes an SDL event for the current
// window onto SDL's queue, so the shell reads it at the start of the next
// frame exactly as it reads a user's input.
#include <SDL.h>

#include <string_view>

namespace orvik::testing {

void push_pointer_move(float x, float y);
void push_pointer_button(float x, float y, bool down);
// Wheel steps under the pointer; positive `dy` turns the wheel away from the
// user (the content moves down, showing what is above).
void push_wheel(float dy);
// A key press or release; `ctrl` holds Ctrl at the same time.
void push_key(SDL_Scancode scancode, bool down, bool ctrl = false);
void push_text(std::string_view utf8);

}  // namespace orvik::testing
