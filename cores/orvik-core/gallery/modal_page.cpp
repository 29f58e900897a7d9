// The modal page: a dialog open over each panel's content (a list of
// captures and a few buttons), with a header tile, subtitle, close control,
// a body of settings and a footer with its actions. Pixel checks sample the
// darkened content behind the backdrop, the dialog's raised surface and the
// footer's fill.
#include <array>
#include <string>
#include <vector>

#include "orvik-core/components/button/button.h"
#include "orvik-core/components/modal/modal.h"
#include "orvik-core/components/switch/switch.h"
#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

// Distance of the title and the capture rows from the panel's left edge; x0 is added where it is
// used.
constexpr float kLeft = 16.0f;

struct Placed {
  Rect window;
  Rect panel;
};
// Index 0 is the dark panel and 1 the light one, here, in g_switch and in the loop of samples. All
// three must keep that order.
std::array<Placed, 2> g_placed;
// Held outside draw so that the switches have a state that outlives a frame. The dark one starts
// on and the light one off, which puts both looks in one picture.
std::array<bool, 2> g_switch{true, false};

void draw(Ui& panel, float x0, StylePtr style, bool dark) {
  Placed& placed = g_placed[dark ? 0 : 1];
  // Takes the theme from the region, so the caller must have set a region theme on the panel.
  const OrvikTheme t = resolve_theme(panel);
  const Rect area = Rect::from_min_size({x0, 0.0f}, {kPanelWidth, kHeight});
  placed.panel = area;
  panel.painter().text({x0 + kLeft, 10.0f}, Align2::left_top(), dark ? "Modal dialog (dark)" : "Modal dialog (light)",
                       FontId{16.0f, "proportional"}, t.text);
  // The content under the dialog.
  for (int i = 0; i < 20; ++i) {
    // Rows are 28 apart: the first is at 48, the twentieth at 48 + 28 * 19 = 580. Packet counts
    // grow by 512 a row, so row 3 reads 1536.
    panel.painter().text({x0 + kLeft, 48.0f + 28.0f * static_cast<float>(i)}, Align2::left_top(),
                         "capture-" + std::to_string(i + 1) + ".qtrace    bus 3    " + std::to_string(512 * (i + 1)) +
                             " packets",
                         FontId{13.0f, "proportional"}, t.text);
  }

  ModalOptions o;
  // Both dialogs are open in the same context at once, so each needs an id of its own.
  o.id = Id::from_text(dark ? "gallery-modal-dark" : "gallery-modal-light");
  o.title = "Capture stop trigger";
  o.subtitle = "Stop the live capture when a matching packet arrives";
  o.close_label = "Close";
  o.preferred_width = 440.0f;
  o.header_tone = StatusTone::Accent;
  o.header_icon = IconId::Info;
  o.measure_first = true;  // shown complete in the first frame, no fade
  const int p = dark ? 0 : 1;
  // The dialog is built from the context and not from the panel's region, so it is handed the area
  // to cover and, as the last argument, the style and theme to use.
  const auto result = show_modal_over(
      panel.ctx(), area, o,
      [&](Ui& body) {
        body.label("The trigger is checked for every packet while the capture runs.");
        body.add_space(8.0f);
        show_switch(body, Switch{g_switch[p], "Stop on the first error status"});
        body.add_space(8.0f);
        body.label("Endpoint: 0x81 (bulk in)");
        body.label("Packet limit: 10,000");
      },
      [&](Ui& footer) {
        // Laid out from the right, so Save, added first, ends up at the right edge with Cancel to
        // its left.
        footer.with_layout(Layout::right_to_left(Align::Center), [&](Ui& row) {
          Button save;
          save.label = "Save";
          save.variant = ButtonVariant::Primary;
          show_button(row, save);
          Button cancel;
          cancel.label = "Cancel";
          cancel.variant = ButtonVariant::Secondary;
          show_button(row, cancel);
        });
      },
      ThemeSnapshot{style, t});
  // Stored each frame for samples, which looks for the surface, the footer and the width by this
  // rect.
  placed.window = result.window_rect;
}

// The position is truncated to whole pixels, and the check keeps its own copies of the colour and
// tolerance because it runs after this call returns.
Sample expect(std::string what, Vec2 at, std::array<int, 3> c, int tol = 3) {
  return {std::move(what), static_cast<int>(at.x), static_cast<int>(at.y),
          [=](const uint8_t* px) { return near(px, c[0], c[1], c[2], tol); }};
}
std::array<int, 3> rgb(Color32 c) { return {c.r, c.g, c.b}; }

// Relies on draw having run for both panels, as the positions come from g_placed.
void samples(std::vector<Sample>& out, const uint8_t*, int, int) {
  for (int p = 0; p < 2; ++p) {
    const bool dark = p == 0;
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    const Placed& at = g_placed[p];
    const std::string name = dark ? "dark " : "light ";
    // The panel background under black at 156 (dark) or 88 (light).
    const float keep = 1.0f - (dark ? 156.0f : 88.0f) / 255.0f;
    // Black at alpha A leaves 1 - A/255 of each channel, about 0.388 in the dark panel and 0.655
    // in the light one. Adding 0.5 before the cast rounds: a light channel of 200 gives 130.98 and
    // becomes 131.
    const std::array<int, 3> dimmed{static_cast<int>(t.bg.r * keep + 0.5f), static_cast<int>(t.bg.g * keep + 0.5f),
                                    static_cast<int>(t.bg.b * keep + 0.5f)};
    // Close to the right edge, away from the capture rows, whose text would spoil the colour.
    out.push_back(expect(name + "backdrop dims the content", {at.panel.max.x - 8.0f, at.panel.center().y}, dimmed, 4));
    out.push_back(expect(name + "dialog surface", {at.window.min.x + 8.0f, at.window.center().y}, rgb(t.surface_raised)));
    out.push_back(expect(name + "footer fill", {at.window.min.x + 10.0f, at.window.max.y - 20.0f}, rgb(t.surface)));
    // The check ignores the pixel and tests the captured width instead. Its position must still
    // lie inside the image, since the gallery fails a sample outside it before calling the check.
    out.push_back({name + "dialog width 440", static_cast<int>(at.window.min.x), static_cast<int>(at.window.min.y),
                   [w = at.window.width()](const uint8_t*) { return w > 439.5f && w < 440.5f; }});
  }
}

GalleryPageRegistration registration{GalleryPage{"modal", draw, samples, 6}};

}  // namespace
}  // namespace orvik::gallery
