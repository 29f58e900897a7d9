// The select page: faces with the prompt (an out-of-range selection), a
// chosen option with its icon, disabled, the three sizes, and a select with
// a search row and two-line options whose popup is open in the dark panel
// (a window has one open popup: the light panel shows the same content in
// a popup frame of its own). Scripted, it clicks the dark searchable select,
// types "  BULK  " into its search row and moves the selection with
// ArrowDown from the filtered-out Control to Bulk, all through real window
// events.
#include <array>
#include <string>
#include <vector>

#include "orvik-core/components/select/popup.h"
#include "orvik-core/components/select/select.h"
#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/testing/window_events.h"
#include "orvik-core/i18n/kit_catalog.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

using ::orvik::testing::push_pointer_move;
using ::orvik::testing::push_pointer_button;
using ::orvik::testing::push_key;
using ::orvik::testing::push_text;

// Margin on both sides of a panel: content starts at x0 + 16, and rows are kPanelWidth less twice
// this value wide.
constexpr float kLeft = 16.0f;

// Selections are indices into this list, so 0 to 2 are valid here; the third option has no icon
// and shows the plain row.
const std::vector<SelectOption> kTypes = {
    SelectOption{.label = "Control", .icon = IconId::Home},
    SelectOption{.label = "Bulk", .icon = IconId::Search},
    SelectOption{.label = "Interrupt"},
};
const std::vector<SelectOption> kDirections = {SelectOption{.label = "IN"}, SelectOption{.label = "OUT"}};
// The order matters: the script starts from index 0 (Control) and the checks expect index 1 to be
// Bulk. Another label containing "bulk" would upset the check for a single listed row. The rest
// covers a disabled option, non-ASCII text, an overlong label and an option without a detail line.
const std::vector<SelectOption> kDetailed = {
    SelectOption{.detail = "Endpoint 0 setup and status", .label = "Control"},
    SelectOption{.detail = "Mass storage and CDC data", .label = "Bulk"},
    SelectOption{.detail = "HID reports, hub status", .label = "Interrupt"},
    SelectOption{.detail = "Audio and video streams", .label = "Isochronous"},
    SelectOption{.detail = "Not used by this device", .label = "Reserved", .enabled = false},
    SelectOption{.detail = "Ein Gerät mit Umlauten", .label = "Übertragung"},
    SelectOption{.detail = "Кириллица в подписи", .label = "Разъём"},
    SelectOption{.label = "A label far longer than the popup row can show"},
    SelectOption{.detail = "Vendor-specific requests", .label = "Vendor"},
    SelectOption{.detail = "Standard requests", .label = "Standard"},
};

// State of one panel, kept between frames. The selections and queries are handed to the selects as
// their values; the rectangles, popup_id and rows_listed are written while drawing and read later
// by the pixel checks and the script. The prompt's 9 lies past the end of the three kTypes, which
// is what brings up the prompt text.
struct Panel {
  std::optional<size_t> prompt = 9, chosen = 1, disabled = 1, small = 0, medium = 1, large = 2, detailed = 1;
  // The content shown in place in the light panel has its own selection and query, so it shares
  // neither with the closed select above it.
  std::optional<size_t> preview = 1;
  std::string query, preview_query;
  Rect prompt_face, detailed_face, popup, bulk_row;
  Id popup_id;
  size_t rows_listed = 0;
};
// Index 0 is the dark panel, 1 the light one; drawing, checks and script all rely on this order.
std::array<Panel, 2> g_panels;
// Advanced at the end of the light panel's drawing, so it counts finished light draws. The dark
// panel reads it to pick the one frame in which it opens its popup.
uint64_t g_frame = 0;
// Set by the script. It keeps the page from opening the popup by itself and selects which set of
// state checks is added.
bool g_scripted = false;

void caption(Ui& panel, float x, float y, const char* text) {
  const OrvikTheme t = resolve_theme(panel);
  panel.painter().text({x, y}, Align2::left_top(), text, FontId{11.0f, "proportional"}, t.text_muted);
}

// Runs contents in a child Ui at a fixed position, left to right with gaps of 12. As each row has
// an absolute y, a taller control in one row does not push the next one down.
template <class F>
void row(Ui& panel, float x, float y, F&& contents) {
  UiBuilder b;
  b.max_rect = Rect::from_min_size({x, y}, {kPanelWidth - 2.0f * kLeft, 40.0f});
  b.layout = Layout::left_to_right(Align::Min);
  panel.scope(b, [&](Ui& r) {
    r.spacing_mut().item_spacing.x = 12.0f;
    contents(r);
  });
}

// The popup's frame as the select draws it, around content shown in place.
Frame popup_frame(const OrvikTheme& t) {
  Frame f;
  f.inner_margin = Margin::same(5.0f);
  f.fill = t.surface_raised;
  f.stroke = Stroke(1.0f, t.border);
  f.corner_radius = CornerRadius::same(10);
  f.shadow.offset = Vec2(0.0f, t.dark ? 18.0f : 14.0f);
  f.shadow.blur = t.dark ? 44.0f : 36.0f;
  f.shadow.color = Color32::from_black_alpha(t.dark ? 168 : 36);
  return f;
}

void draw_select(Ui& panel, float x0, bool dark) {
  // A reference, not a copy: the selects change these values and the next frame has to find them
  // again.
  Panel& p = g_panels[dark ? 0 : 1];
  Context& ctx = panel.ctx();
  const OrvikTheme theme = resolve_theme(panel);
  const float a = x0 + kLeft;
  panel.painter().text({a, 10.0f}, Align2::left_top(), std::string("Select") + (dark ? " (dark)" : " (light)"),
                       FontId{16.0f, "proportional"}, theme.text);

  caption(panel, a, 38.0f, "Prompt (selection out of range), chosen with icon, disabled");
  row(panel, a, 54.0f, [&](Ui& r) {
    // The face's rectangle is kept for the "face fill" check.
    p.prompt_face = show_select(r, SelectConfig{.width = 150.0f, .id = Id::from_text("gallery-prompt")}, kTypes, p.prompt).rect;
    show_select(r, SelectConfig{.width = 150.0f, .id = Id::from_text("gallery-chosen"), .icon = IconId::Search}, kTypes,
                p.chosen);
    // Disabled through the surrounding scope rather than the select's own config, so this shows
    // the select following the state of its Ui.
    r.scope(UiBuilder().disable(), [&](Ui& off) {
      show_select(off, SelectConfig{.width = 150.0f, .id = Id::from_text("gallery-disabled")}, kDirections, p.disabled);
    });
  });
  caption(panel, a, 96.0f, "Sizes: small, medium, large");
  row(panel, a, 112.0f, [&](Ui& r) {
    show_select(r, SelectConfig{.width = 150.0f, .id = Id::from_text("gallery-small"), .size = ButtonSize::Small}, kTypes,
                p.small);
    show_select(r, SelectConfig{.width = 150.0f, .id = Id::from_text("gallery-medium"), .size = ButtonSize::Medium},
                kTypes, p.medium);
    show_select(r, SelectConfig{.width = 150.0f, .id = Id::from_text("gallery-large"), .size = ButtonSize::Large}, kTypes,
                p.large);
  });

  caption(panel, a, 164.0f, "With a search row and two-line options (open)");
  row(panel, a, 180.0f, [&](Ui& r) {
    SelectConfig c{.width = 200.0f, .popup_width = 300.0f, .id = Id::from_text("gallery-detailed")};
    c.search.emplace(SelectSearch{p.query, "Filter transfer types"});
    // Must give the same id that the select derives for its popup, hence the row's own Ui id as
    // the base. With a different id, open_popup and the area lookup below would address a popup
    // that this select does not draw.
    p.popup_id = r.id().with(c.id).with("popup");
    // Without a script the popup is opened in code, in a single frame and before show_select runs.
    // A scripted run skips this because there the click has to open it.
    if (dark && !g_scripted && g_frame == 1) ctx.open_popup(p.popup_id);
    p.detailed_face = show_select(r, c, kDetailed, p.detailed).rect;
  });

  if (dark) {
    // The popup's place comes from the area state, which may lack a size at first. Until all three
    // conditions hold, the last recorded rectangle stays.
    if (auto area = ctx.area_state(p.popup_id); area && area->size && ctx.is_popup_open(p.popup_id))
      p.popup = Rect::from_min_size(area->pos, *area->size);
    // Counted afresh in each frame; otherwise the rows of earlier frames would add up.
    p.rows_listed = 0;
    // These are the widgets of the previous frame, so the row count and Bulk's rectangle lag one
    // frame behind a change of the filter. The shot must come at least a frame later.
    for (const WidgetInfo& w : ctx.previous_widget_infos()) {
      // The test against the popup's rectangle leaves out selectable labels elsewhere on the page,
      // such as rows of the light panel's in-place list.
      if (w.role != WidgetRole::SelectableLabel || !p.popup.contains(w.rect.center())) continue;
      ++p.rows_listed;
      if (w.label == "Bulk") p.bulk_row = w.rect;
    }
  } else {
    // The light panel's open look, shown in place.
    UiBuilder b;
    // Hangs directly below the closed face, whose rectangle the row above has just recorded in
    // this same frame.
    b.max_rect = Rect::from_min_size({p.detailed_face.min.x, p.detailed_face.max.y}, {300.0f, 420.0f});
    panel.scope(b, [&](Ui& r) {
      popup_frame(theme).show(r, [&](Ui& inner) {
        // The popup width of 300 less the frame's margin of 5 on either side.
        inner.set_width(290.0f);
        const Catalog catalog = make_kit_catalog(ctx);
        // The input below takes the addresses of this optional and of the catalog, so both have to
        // live until the content has been shown.
        std::optional<SelectSearch> search = SelectSearch{p.preview_query, "Filter transfer types"};
        SelectPopupInput in;
        // An id of its own, so that the in-place content does not share widget state with the real
        // select's popup.
        in.select_id = r.id().with("gallery-preview");
        in.popup_id = in.select_id.with("popup");
        in.search = &search;
        in.catalog = &catalog;
        in.options = kDetailed;
        in.theme = theme;
        in.popup_width = 300.0f;
        // Required by the call; the page has nothing to do when the preview's selection changes.
        bool changed = false;
        show_select_popup_content(inner, changed, in, p.preview);
      });
    });
    ++g_frame;
  }
}

// Builds the pixel checks from the rectangles that the last draw stored, so it has to run after
// the panels have been drawn.
void add_samples(std::vector<Sample>& out) {
  for (int i = 0; i < 2; ++i) {
    const bool dark = i == 0;
    const Panel& p = g_panels[i];
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    const std::string side = dark ? "dark " : "light ";
    // Colour and tolerance are captured by value, since the returned test outlives this loop's
    // locals.
    auto is = [](Color32 c, int tol) { return [c, tol](const uint8_t* px) { return near(px, c.r, c.g, c.b, tol); }; };
    // The expected face differs by theme: dark mixes the raised surface 72 % of the way to the
    // hover colour, light uses the raised surface as it is.
    const Color32 face = dark ? mix_colors(t.surface_raised, t.hover, 0.72f) : t.surface_raised;
    const Rect f = p.prompt_face;
    out.push_back({side + "face fill", static_cast<int>(f.max.x - 40.0f), static_cast<int>(f.min.y + 5.0f), is(face, 4)});
    if (dark) {
      // 3 points from the left edge is inside the frame's margin of 5, where no row can cover the
      // fill.
      out.push_back({"dark popup fill", static_cast<int>(p.popup.min.x + 3.0f), static_cast<int>(p.popup.center().y),
                     is(t.surface_raised, 4)});
      // Bulk is the chosen row in both kinds of run: it is the initial selection, and the script
      // ends on it. Its bar is therefore expected at the row's left edge.
      out.push_back({"dark selection bar of the chosen row", static_cast<int>(p.bulk_row.min.x + 2.5f),
                     static_cast<int>(p.bulk_row.center().y), is(t.accent, 30)});
      const Rect d = p.detailed_face;
      // Reads the top edge itself, where the thin border is, with a wider tolerance than the flat
      // fills get.
      out.push_back({"dark open face border in accent", static_cast<int>(d.center().x), static_cast<int>(d.min.y),
                     is(t.accent, 40)});
    }
  }
}

const GalleryPageRegistration kSelectPage{GalleryPage{
    .name = "select",
    .draw = [](Ui& root, float x0, StylePtr, bool dark) { draw_select(root, x0, dark); },
    .samples =
        [](std::vector<Sample>& samples, const uint8_t*, int, int) {
          add_samples(samples);
          const Panel& p = g_panels[0];
          if (!g_scripted) {
            // Checks at 0, 0 ignore the pixel they are given and test captured state. Five of the
            // ten options are enough here, as the popup scrolls and shows a part of its list at a
            // time.
            samples.push_back({"popup lists every option (scrolling)", 0, 0, [n = p.rows_listed](const uint8_t*) { return n >= 5; }});
            return;
          }
          // The query must keep the spaces and capitals exactly as typed, while the next check
          // expects Bulk to be found all the same: the filter has to ignore both without rewriting
          // the text.
          samples.push_back({"typed \"" + p.query + "\" into the search row", 0, 0,
                             [q = p.query](const uint8_t*) { return q == "  BULK  "; }});
          samples.push_back({"only Bulk listed (" + std::to_string(p.rows_listed) + " rows)", 0, 0,
                             [n = p.rows_listed](const uint8_t*) { return n == 1; }});
          // An empty selection compares unequal to 1, so losing the selection fails this check as
          // well.
          samples.push_back({"ArrowDown chose Bulk", 0, 0, [s = p.detailed](const uint8_t*) { return s == 1u; }});
        },
    .frames_before_shot = 10,
    .script =
        [](Context&, uint64_t frame) {
          g_scripted = true;
          // Taken from the last drawn frame. The pointer steps that use it start at frame 4, when
          // the face has been laid out.
          const Vec2 face = g_panels[0].detailed_face.center();
          switch (frame) {
            // Control is chosen; the filter hides it, so ArrowDown picks the first listed row.
            case 0: g_panels[0].detailed = 0; break;
            // The events are spread over frames so that each one is handled before the next
            // depends on it: the pointer arrives before the press, the click ends before text is
            // typed, and the filter has applied before ArrowDown.
            case 4: push_pointer_move(face.x, face.y); break;
            case 5: push_pointer_button(face.x, face.y, true); break;
            case 7: push_pointer_button(face.x, face.y, false); break;
            case 12: push_text("  BULK  "); break;
            case 15: push_key(SDL_SCANCODE_DOWN, true); break;
            case 17: push_key(SDL_SCANCODE_DOWN, false); break;
            default: break;
          }
        },
    .frames_before_scripted_shot = 24,
}};

}  // namespace
}  // namespace orvik::gallery
