// The text inputs page: the search field (rest with its hint badge, with
// text and its clear button, focused, disabled), the text field (prefix and
// suffix, secret, valid, large with an icon, warning and error with their
// messages) and the text area (plain, flat, invalid), dark and light. In the
// plain screenshot the dark text field holds the keyboard, so its halo
// shows. Scripted, it clicks into the dark search field and types, clears
// with Escape, undoes with Ctrl+Z and types on, then writes two lines into
// the text area, all through real window events.
#include <array>
#include <string>

#include "orvik-core/components/fields/text_area.h"
#include "orvik-core/components/fields/text_field.h"
#include "orvik-core/components/search_field/search_field.h"
#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/host/testing/window_events.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

using ::orvik::testing::push_pointer_move;
using ::orvik::testing::push_pointer_button;
using ::orvik::testing::push_key;
using ::orvik::testing::push_text;

// Left inset of the first column, measured from the panel's own x0.
constexpr float kLeft = 16.0f;
// Distance between the left edges of the two columns. A 230 wide field leaves a gap of 14, and the
// second column ends at 16 + 244 + 230 = 490, inside the 520 wide panel. The wide text area's 474
// is 244 + 230, so it spans both columns.
constexpr float kColumn = 244.0f;

// What one panel holds between frames, and where its inputs landed.
struct Panel {
  // The buffers live here because edits must survive from frame to frame. `search_empty` and
  // `flat` start empty and collect what the script types, and the scripted checks compare their
  // final contents.
  std::string search_empty, search_text = "bulk", search_disabled = "usb";
  std::string ep = "81", secret = "hunter2", valid = "0x0403", large, warn = "DE AD BE EF 00", invalid = "x9";
  std::string area = "Stalls after SET_CONFIGURATION\nRetry with a fresh cable", flat, area_invalid = "????";
  // Rectangles noted while drawing, in window coordinates with x0 already added. They describe the
  // latest drawn frame, so the samples and the script need no second copy of the layout.
  Rect search_empty_rect, search_text_rect, focused_look, text_plain, text_warn, text_valid, area_rect;
  Id text_plain_input;
  // Counts the frames in which the first search field reported a clear; the scripted run expects
  // exactly one.
  int clears = 0;
};
// Index 0 is the dark panel and 1 the light one. Drawing, sampling and the script all rely on this
// order.
std::array<Panel, 2> g_panels;
// Counts whole frames, not panel draws: only the light panel advances it.
uint64_t g_frame = 0;
// Set by the script callback and read when samples are collected, to choose between the plain and
// the scripted checks.
bool g_scripted = false;

// Takes its colour from the theme resolved for this panel, so the same call suits the dark and the
// light side.
void caption(Ui& panel, float x, float y, const char* text) {
  const OrvikTheme t = resolve_theme(panel);
  panel.painter().text({x, y}, Align2::left_top(), text, FontId{11.0f, "proportional"}, t.text_muted);
}

// A region at (x, y) of the given size.
template <class F>
void place(Ui& panel, float x, float y, Vec2 size, F&& contents, bool disabled = false) {
  // The rectangle is absolute, not relative to the panel, so callers must add x0 themselves.
  // Explicit positions also keep one field's height from moving the fields after it.
  UiBuilder b;
  b.max_rect = Rect::from_min_size({x, y}, size);
  b.layout = Layout::top_down(Align::Min);
  // Disabling happens on the region, so the contents need no disabled setting of their own.
  b.disabled = disabled;
  panel.scope(b, [&](Ui& r) { contents(r); });
}

// Draws one panel and records where its inputs landed. It runs once per panel in each frame, with
// the dark panel expected first, because the frame counter moves on at the end of the light one.
void draw_inputs(Ui& panel, float x0, bool dark) {
  Panel& p = g_panels[dark ? 0 : 1];
  const OrvikTheme theme = resolve_theme(panel);
  // Left edges of the two columns. For the light panel at x0 = 520 they are 536 and 780.
  const float a = x0 + kLeft, b = a + kColumn;
  panel.painter().text({a, 10.0f}, Align2::left_top(),
                       std::string("Search field, text field, text area") + (dark ? " (dark)" : " (light)"),
                       FontId{16.0f, "proportional"}, theme.text);

  caption(panel, a, 38.0f, "Search field: rest with hint, with text, focused, disabled");
  place(panel, a, 54.0f, {230.0f, 30.0f}, [&](Ui& r) {
    const auto res = show_search_field(r, SearchField{.width = 230.0f,
                                                      .id = Id::from_text("gallery-search"),
                                                      .buffer = p.search_empty,
                                                      .placeholder = "Search transfers",
                                                      .clear_label = "Clear search",
                                                      .hint = "Ctrl+F"});
    // The reported rectangle covers only the editable text, so it is widened by 28 on the left to
    // take in the space before it. The script clicks the centre of the result.
    p.search_empty_rect = Rect(res.input.rect.min - Vec2(28.0f, 0.0f), res.input.rect.max);
    // Escape in the script must arrive here as one clear; the undo that follows brings the text
    // back without lowering the count.
    if (res.cleared) ++p.clears;
  });
  place(panel, b, 54.0f, {230.0f, 30.0f}, [&](Ui& r) {
    show_search_field(r, SearchField{.width = 230.0f,
                                                      .id = Id::from_text("gallery-search-2"),
                                                      .buffer = p.search_text,
                                                      .placeholder = "Search transfers",
                                                      .clear_label = "Clear search"});
    // Only the corner comes from the layout; the size is the field's nominal 230 by 28. The fill
    // sample is measured from this corner.
    p.search_text_rect = Rect::from_min_size(r.min_rect().min, {230.0f, 28.0f});
  });
  // The focused look, painted without taking the window's one keyboard focus.
  place(panel, a, 92.0f, {230.0f, 30.0f}, [&](Ui& r) {
    // No input widget is created here, only space of a search field's size, so this look has
    // neither an id nor a buffer.
    const Rect rect = r.allocate_space({230.0f, 28.0f});
    p.focused_look = rect;
    // Reserved before the text is painted and filled by paint_search_frame after it, so that the
    // frame lies beneath the text. Reserving later would put the frame on top.
    const FieldFrameSlots slots = FieldFrameSlots::reserve(r.painter());
    r.painter().text({rect.min.x + 28.0f, rect.center().y}, Align2::left_center(), "control transfers",
                     FontId{13.0f, "proportional"}, theme.text);
    paint_search_frame(r, rect, 5, theme, true, slots, 1.0f, 230.0f, true, true, std::nullopt);
  });
  // The final `true` passed to place disables the whole region; the SearchField itself is
  // described like the others.
  place(panel, b, 92.0f, {230.0f, 30.0f}, [&](Ui& r) {
    show_search_field(r, SearchField{.width = 230.0f,
                                     .id = Id::from_text("gallery-search-off"),
                                     .buffer = p.search_disabled,
                                     .placeholder = "Search transfers",
                                     .clear_label = "Clear search"});
  }, true);

  caption(panel, a, 134.0f, "Text field: prefix and suffix, secret, valid, large with icon");
  place(panel, a, 150.0f, {230.0f, 30.0f}, [&](Ui& r) {
    const Response res = show_text_field(r, TextField{.width = 230.0f,
                                                     .id = Id::from_text("gallery-ep"),
                                                     .buffer = p.ep,
                                                     .placeholder = "Endpoint",
                                                     .show_label = "Show secret",
                                                     .hide_label = "Hide secret",
                                                     .prefix = "0x",
                                                     .suffix = "IN"});
    // Kept for the focus request at the end of this function, which needs the id of the input
    // itself.
    p.text_plain_input = res.id;
    p.text_plain = Rect::from_min_size(r.min_rect().min, {230.0f, 28.0f});
  });
  place(panel, b, 150.0f, {230.0f, 30.0f}, [&](Ui& r) {
    show_text_field(r, TextField{.width = 230.0f,
                                 .id = Id::from_text("gallery-secret"),
                                 .buffer = p.secret,
                                 .placeholder = "Password",
                                 .show_label = "Show secret",
                                 .hide_label = "Hide secret",
                                 .secret = true});
  });
  place(panel, a, 188.0f, {230.0f, 30.0f}, [&](Ui& r) {
    show_text_field(r, TextField{.state = FieldState::valid(),
                                 .width = 230.0f,
                                 .id = Id::from_text("gallery-valid"),
                                 .buffer = p.valid,
                                 .placeholder = "Vendor id",
                                 .show_label = "Show secret",
                                 .hide_label = "Hide secret"});
    p.text_valid = Rect::from_min_size(r.min_rect().min, {230.0f, 28.0f});
  });
  // The large field starts 2 higher than its neighbour and gets a region 36 high instead of 30. It
  // ends at 222, above the caption at 232.
  place(panel, b, 186.0f, {230.0f, 36.0f}, [&](Ui& r) {
    show_text_field(r, TextField{.width = 230.0f,
                                 .id = Id::from_text("gallery-large"),
                                 .buffer = p.large,
                                 .placeholder = "Device name",
                                 .show_label = "Show secret",
                                 .hide_label = "Hide secret",
                                 .size = FieldSize::Large,
                                 .icon = IconId::Search});
  });

  caption(panel, a, 232.0f, "Text field: warning and error with their messages");
  // The region is 60 high, not 30, to leave room for the message under the field. It ends at 308,
  // above the next caption at 320.
  place(panel, a, 248.0f, {230.0f, 60.0f}, [&](Ui& r) {
    show_text_field(r, TextField{.state = FieldState::warn("Pattern longer than the captured bytes"),
                                 .width = 230.0f,
                                 .id = Id::from_text("gallery-warn"),
                                 .buffer = p.warn,
                                 .placeholder = "Hex pattern",
                                 .show_label = "Show secret",
                                 .hide_label = "Hide secret",
                                 .monospace = true});
    // The height stays 28 so that the rectangle covers the field without its message; the border
    // sample reads its top edge.
    p.text_warn = Rect::from_min_size(r.min_rect().min, {230.0f, 28.0f});
  });
  place(panel, b, 248.0f, {230.0f, 60.0f}, [&](Ui& r) {
    show_text_field(r, TextField{.state = FieldState::invalid("Not a number"),
                                 .width = 230.0f,
                                 .id = Id::from_text("gallery-invalid"),
                                 .buffer = p.invalid,
                                 .placeholder = "Packet limit",
                                 .show_label = "Show secret",
                                 .hide_label = "Hide secret"});
  });

  caption(panel, a, 320.0f, "Text area: plain (3 rows), flat with a warning, invalid");
  place(panel, a, 336.0f, {474.0f, 90.0f}, [&](Ui& r) {
    const Response res = show_text_area(r, TextArea{.width = 474.0f,
                                                    .id = Id::from_text("gallery-note"),
                                                    .buffer = p.area,
                                                    .placeholder = "Add a note",
                                                    .rows = 3});
    // The response covers the text only, so the padding of 10 at the sides and 8 above and below
    // is added back to get the outer frame.
    p.area_rect = Rect(res.rect.min - Vec2(10.0f, 8.0f), res.rect.max + Vec2(10.0f, 8.0f));
  });
  place(panel, a, 418.0f, {230.0f, 80.0f}, [&](Ui& r) {
    show_text_area(r, TextArea{.state = FieldState::warn(""),
                               .width = 230.0f,
                               .id = Id::from_text("gallery-flat"),
                               .buffer = p.flat,
                               .placeholder = "Flat note",
                               .rows = 2,
                               .flat = true});
  });
  place(panel, b, 418.0f, {230.0f, 90.0f}, [&](Ui& r) {
    show_text_area(r, TextArea{.state = FieldState::invalid("Only ASCII"),
                               .width = 230.0f,
                               .id = Id::from_text("gallery-area-invalid"),
                               .buffer = p.area_invalid,
                               .placeholder = "Bytes",
                               .rows = 2,
                               .monospace = true});
  });

  // In the plain screenshot the dark panel's first text field has the keyboard.
  if (dark && g_frame == 1) panel.ctx().request_focus(p.text_plain_input);
  // Advancing after the second panel gives both panels the same number within a frame. Advancing
  // on each draw would make the focus request above miss its frame.
  if (!dark) ++g_frame;
}

// Turns the recorded rectangles into pixel checks for both panels. It must run after drawing,
// since the rectangles are empty before that.
void add_samples(std::vector<Sample>& out, bool scripted) {
  for (int i = 0; i < 2; ++i) {
    const bool dark = i == 0;
    const Panel& p = g_panels[i];
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    // The expected fill is worked out here separately from the widgets, so a change to the field
    // colours in either style has to be repeated in this line.
    const Color32 fill = dark ? mix_colors(t.bg, t.surface, 0.34f) : t.surface_raised;
    const char* side = dark ? "dark " : "light ";
    // Builds a colour test. The colour and tolerance are captured by value because the test is
    // called after this loop iteration has ended.
    auto is = [](Color32 c, int tol = 10) {
      return [c, tol](const uint8_t* px) { return near(px, c.r, c.g, c.b, tol); };
    };
    const Rect s = p.search_text_rect;
    // Right of the short text and above its middle, so no glyph covers the pixel: a field at (260,
    // 54) is read at (410, 59). The tolerance is a tight 4 because the fill is flat.
    out.push_back({std::string(side) + "search field fill", static_cast<int>(s.min.x + 150), static_cast<int>(s.min.y + 5), is(fill, 4)});
    const Rect f = p.focused_look;
    // The top edge, 100 in from the corner and so clear of the rounding. The tolerance of 40
    // leaves room for a thin line blended with its surroundings.
    out.push_back({std::string(side) + "focused search border in accent", static_cast<int>(f.min.x + 100),
                   static_cast<int>(f.min.y), is(t.accent, 40)});
    const Rect w = p.text_warn;
    out.push_back({std::string(side) + "warning border", static_cast<int>(w.min.x + 100), static_cast<int>(w.min.y), is(t.warning, 40)});
    const Rect ar = p.area_rect;
    // Four above the bottom edge lies within the padding of 8 added when the rectangle was
    // recorded, so text cannot reach this pixel.
    out.push_back({std::string(side) + "text area fill", static_cast<int>(ar.max.x - 20), static_cast<int>(ar.max.y - 4), is(fill, 4)});
    // Skipped in a scripted run, where the clicks have moved the focus away from this field by the
    // time of the screenshot.
    if (dark && !scripted) {
      // The halo of the focused field: accent at alpha 38 over the panel.
      // The halo of the focused field: the accent at alpha 32 to 38 over the
      // panel, depending on how far the focus transition has come.
      const Rect tp = p.text_plain;
      // The bounds use 30 and 40, a little wider than the transition's range, which gives blend
      // factors of about 0.12 and 0.16.
      const Color32 low = mix_colors(t.bg, t.accent, 30.0f / 255.0f), high = mix_colors(t.bg, t.accent, 40.0f / 255.0f);
      // Reads 4 above the field, outside its border. Blue must lie between the two bounds with 8
      // to spare, and must exceed red by more than 12, so a neutral grey does not pass.
      out.push_back({"dark focused text field halo", static_cast<int>(tp.min.x + 100), static_cast<int>(tp.min.y - 4),
                     [low, high](const uint8_t* px) { return px[2] + 8 >= low.b && px[2] <= high.b + 8 && px[2] > px[0] + 12; }});
    }
  }
}

// The constructor adds the page to the gallery list during static initialisation. The style
// argument is ignored because draw_inputs resolves the theme from the panel.
const GalleryPageRegistration kInputsPage{GalleryPage{
    .name = "inputs",
    .draw = [](Ui& root, float x0, StylePtr, bool dark) { draw_inputs(root, x0, dark); },
    .samples =
        [](std::vector<Sample>& samples, const uint8_t*, int, int) {
          add_samples(samples, g_scripted);
          // Without the script the buffers still hold their starting values, so the typing checks
          // below would fail.
          if (!g_scripted) return;
          const Panel& p = g_panels[0];
          // Typing gives "hello", Escape empties the field and counts one clear, Ctrl+Z restores
          // "hello", and " usb" completes "hello usb". The test ignores its pixel, so the position
          // 0, 0 is only a placeholder.
          samples.push_back({"typed into the search field, cleared, undone and typed on: \"" + p.search_empty + "\"", 0, 0,
                             [s = p.search_empty, c = p.clears](const uint8_t*) { return s == "hello usb" && c == 1; }});
          samples.push_back({"typed two lines into the flat text area", 0, 0,
                             [a = p.flat](const uint8_t*) { return a == "line one\nline two"; }});
        },
    .frames_before_shot = 12,
    .script =
        [](Context&, uint64_t frame) {
          // Set on every scripted frame and never reset, so it is in place before the samples are
          // collected.
          g_scripted = true;
          const Panel& p = g_panels[0];
          // Comes from the previous frame's drawing. It is still empty at frame 0, but the first
          // event that uses it is sent at frame 4.
          const Vec2 search = p.search_empty_rect.center();
          // This position is written out by hand and must follow the flat area's place call, at
          // kLeft and 418. The dark panel has x0 = 0, so the click lands at (124, 431).
          const Rect flat = Rect::from_min_size({kLeft + 8.0f, 418.0f + 3.0f}, {200.0f, 20.0f});
          // Each frame sends at most one event, with presses and releases on separate frames, so
          // every step is processed before the next depends on it. The last text goes out at frame
          // 38, leaving several frames before the screenshot at 46.
          switch (frame) {
            case 4: push_pointer_move(search.x, search.y); break;
            case 5: push_pointer_button(search.x, search.y, true); break;
            case 7: push_pointer_button(search.x, search.y, false); break;
            case 10: push_text("hello"); break;
            case 13: push_key(SDL_SCANCODE_ESCAPE, true); break;
            case 15: push_key(SDL_SCANCODE_ESCAPE, false); break;
            // Ctrl goes down before Z and comes up after it, and both Z events carry the modifier
            // too, so the press is read as undo and not as a letter.
            case 17: push_key(SDL_SCANCODE_LCTRL, true, true); break;
            case 18: push_key(SDL_SCANCODE_Z, true, true); break;
            case 20: push_key(SDL_SCANCODE_Z, false, true); break;
            case 21: push_key(SDL_SCANCODE_LCTRL, false); break;
            // The leading space matters: the result is right only if undo leaves the caret after
            // "hello".
            case 23: push_text(" usb"); break;
            // From here the click moves the keyboard focus to the flat text area, so the remaining
            // text and Return go there.
            case 26: push_pointer_move(flat.center().x, flat.center().y); break;
            case 27: push_pointer_button(flat.center().x, flat.center().y, true); break;
            case 29: push_pointer_button(flat.center().x, flat.center().y, false); break;
            case 32: push_text("line one"); break;
            // Return is released before the second line is typed; its press supplies the line
            // break that the check expects.
            case 34: push_key(SDL_SCANCODE_RETURN, true); break;
            case 36: push_key(SDL_SCANCODE_RETURN, false); break;
            case 38: push_text("line two"); break;
            default: break;
          }
        },
    .frames_before_scripted_shot = 46,
}};

}  // namespace
}  // namespace orvik::gallery
