// The menus page: a menu bar of three menus in each style. In the dark panel
// the File menu is opened for the screenshot with its Export submenu open and
// a submenu row focused; the light panel shows the same menu body in place,
// so both looks are on one picture (a window has only one open popup).
#include <vector>

#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/menu/behavior_bar.h"
#include "orvik-core/menu/behavior_menu.h"
#include "orvik-core/menu/menu_item.h"
#include "orvik-core/menu/menu_popup.h"
#include "orvik-core/theme/style_mapping.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

// Where things landed in the last frame, for the pixel checks.
struct Placed {
  Rect title;          // the open File title (dark panel)
  Rect popup;          // the File menu (dark panel)
  Rect focused_row;    // the focused submenu row (dark panel)
  Rect submenu_button; // Export (dark panel)
  Rect preview;        // the in-place menu (light panel)
};
// Shared between drawing and checking: draw_menus and export_rows overwrite it as frames are
// drawn, and menu_samples reads it once the shot is taken, so the checks see the positions of the
// latest drawn frame.
Placed g_placed;

MenuItem item(std::string label, IconId icon = IconId::None, std::optional<KeyboardShortcut> shortcut = std::nullopt) {
  MenuItem i;
  i.label = std::move(label);
  i.icon = icon;
  i.shortcut = shortcut;
  return i;
}

KeyboardShortcut ctrl(Key key) { return KeyboardShortcut{Modifiers::ctrl_only(), key}; }

// The File menu's rows; `export_menu` draws the Export submenu button.
void file_rows(Ui& rows, const std::function<void(Ui&)>& export_menu) {
  // The rows are made to differ on purpose of the picture: icon, shortcut, disabled, checked and
  // danger looks each occur at least once.
  show_menu_item(rows, item("New capture", IconId::FolderPlus, ctrl(Key::N)));
  show_menu_item(rows, item("Open session...", IconId::FolderOpen, ctrl(Key::O)));
  show_menu_item(rows, item("Save", IconId::Save, ctrl(Key::S)));
  MenuItem close = item("Close session", IconId::None, ctrl(Key::W));
  close.enabled = false;
  show_menu_item(rows, close);
  // Called between two rows so that the Export button takes its place in the list. The caller
  // supplies the drawing because the dark and the light panel treat the submenu differently.
  export_menu(rows);
  MenuItem follow = item("Follow new packets");
  follow.checked = true;
  show_menu_item(rows, follow);
  MenuItem clear = item("Clear recent sessions", IconId::Trash);
  clear.danger = true;
  show_menu_item(rows, clear);
}

// `focus_once`: the first row takes the keyboard focus once, for the shot.
void export_rows(Ui& rows, bool focus_once) {
  Context& ctx = rows.ctx();
  // This response is kept because its id is what the focus request needs and its rect is what the
  // pixel check needs.
  const Response csv = show_menu_item(rows, item("As CSV"));
  show_menu_item(rows, item("As JSON"));
  show_menu_item(rows, item("As PDF report", IconId::File, ctrl(Key::P)));
  if (!focus_once) return;
  // The flag lives in the context's memory under this id, so it lasts from frame to frame without
  // a static variable.
  const Id done = rows.make_persistent_id("focused-for-the-shot");
  // Focus is asked for in one frame and confirmed in a later pass through here. The flag is set on
  // confirmation, not on request, so a request that did not take hold is repeated. Once set, it
  // keeps the row from pulling focus back when the user moves on. The rect is refreshed as long as
  // the row stays focused.
  if (ctx.has_focus(csv.id)) {
    ctx.memory().insert_temp(done, true);
    g_placed.focused_row = csv.rect;
  } else if (!ctx.memory().get_temp<bool>(done) && !rows.is_sizing_pass()) {
    // Not asked for during a sizing pass, which measures the rows and is not the pass that shows
    // them.
    ctx.request_focus(csv.id);
  }
}

void draw_menus(Ui& root, float x0, StylePtr base, bool dark) {
  Context& ctx = root.ctx();
  const OrvikTheme theme = dark ? make_dark_theme() : make_light_theme();
  // The theme is mapped onto a copy, so the style handed in by the caller stays as it was for its
  // other holders.
  auto style = std::make_shared<Style>(*base);
  apply_theme_to_style(theme, *style);
  const Rect panel = Rect::from_min_size({x0, 0.0f}, {kPanelWidth, kHeight});
  // Paints the theme's own background, the colour that the shadow check later compares against.
  root.painter().rect_filled(panel, CornerRadius(), theme.bg);

  UiBuilder b;
  b.max_rect = panel.shrink(16.0f);
  b.style = style;
  b.info = with_region_theme(UiStackInfo{}, ThemeSnapshot{style, theme});
  // Both panels show menus with the same labels under one root; different salts keep their ids
  // apart.
  b.id_salt = dark ? "menus-dark" : "menus-light";
  root.scope(b, [&](Ui& ui) {
    ui.label_colored(dark ? "Dark" : "Light", theme.text, FontId{18.0f, "proportional"});
    ui.add_space(8.0f);

    // Opened once for the screenshot; from then on the menus are the user's.
    const Id once = ui.make_persistent_id("opened-for-the-shot");
    // Stays true over several frames, until the flag is stored at the end of a frame in which
    // Export was found open. The light panel never forces a menu open.
    const bool first = dark && !ctx.memory().get_temp<bool>(once);
    bool submenu_opened = false;

    // Filled inside the bar's callback and needed after it, to name the popup to open.
    Id file_title;
    show_menu_bar(ui, [&](Ui& bar) {
      const MenuPopupResult file = show_menu_popup(bar, "File", [&](Ui& menu, const MenuContext& mc) {
        run_menu_body(menu, mc, [&](Ui& rows) {
          file_rows(rows, [&](Ui& r) {
            const MenuPopupResult exp = show_menu_popup(r, "Export", [&](Ui& sub, const MenuContext& smc) {
              run_menu_body(sub, smc, [&](Ui& srows) { export_rows(srows, dark); });
            });
            // Recorded for the dark panel alone, since the light panel runs this same code and
            // would overwrite the rect.
            if (dark) g_placed.submenu_button = exp.response.rect;
            const Id submenu = submenu_popup_id(exp.response.id);
            // Opens Export from within the File menu's body, as the parent menu's id is known
            // here. The test for an already open submenu leaves an existing choice alone, and
            // skipping the sizing pass keeps this state change in the pass that is shown.
            if (first && !r.is_sizing_pass() && !ctx.menu_open_submenu(mc.menu)) {
              ctx.mark_menu_shown(submenu);
              ctx.set_menu_open_submenu(mc.menu, submenu);
            }
            // Read back from the context instead of assumed, so it also holds when Export was
            // opened in an earlier frame.
            submenu_opened = submenu_opened || ctx.menu_open_submenu(mc.menu) == submenu;
          });
        });
        if (dark) {
          // The area's state or its size may not exist yet; the rect then keeps its former value
          // until a later frame supplies one.
          if (auto area = ctx.area_state(mc.menu); area && area->size) g_placed.popup = Rect::from_min_size(area->pos, *area->size);
        }
      });
      file_title = file.response.id;
      if (dark) g_placed.title = file.response.rect;
      show_menu_popup(bar, "Capture", [&](Ui& menu, const MenuContext& mc) {
        run_menu_body(menu, mc, [&](Ui& rows) {
          show_menu_item(rows, item("Start", IconId::None, KeyboardShortcut{Modifiers{}, Key::F5}));
          show_menu_item(rows, item("Stop", IconId::None, KeyboardShortcut{Modifiers::shift_only(), Key::F5}));
        });
      });
      show_menu_popup(bar, "View", [&](Ui& menu, const MenuContext& mc) {
        run_menu_body(menu, mc, [&](Ui& rows) {
          show_menu_item(rows, item("Zoom in", IconId::None, ctrl(Key::Equals)));
          show_menu_item(rows, item("Zoom out", IconId::None, ctrl(Key::Minus)));
        });
      });
    });
    if (first) {
      // The bar has already been laid out in this frame, so the File menu opened here appears in a
      // following one. The call repeats each frame while the flag is unset, which lets the submenu
      // catch up: File opens first, its body then opens Export, and the flag ends the sequence.
      ctx.open_popup(title_popup_id(file_title));
      if (submenu_opened) ctx.memory().insert_temp(once, true);
    }

    if (!dark) {
      // The same menu body in place, in the menu look.
      auto menu_style = std::make_shared<Style>(*style);
      apply_menu_style(*menu_style, theme);
      UiBuilder pb;
      // An explicit id, because the same value also keys the remembered menu width and goes into
      // the menu context below. Both read it from the optional, so it has to be set before them.
      pb.id = ui.make_persistent_id("menu-preview");
      pb.info.kind = UiKind::Menu;
      pb.style = menu_style;
      // Fixed at 40 from the panel's left edge and 120 from the top, which leaves the bar above it
      // uncovered.
      pb.max_rect = Rect::from_min_size({x0 + 40.0f, 120.0f}, {300.0f, 500.0f});
      ui.scope(pb, [&](Ui& area) {
        const auto framed = Frame::popup(*menu_style).show(area, [&](Ui& inner) {
          inner.set_max_width(inner.spacing().menu_width);
          // Uses the width remembered under the preview's id as a lower bound, while the line
          // above caps it at the style's menu width.
          inner.set_min_width(recall_menu_width(ctx, pb.id.value()));
          run_menu_body(inner, MenuContext{Id(), *pb.id, Id(), Id()}, [&](Ui& rows) {
            file_rows(rows, [&](Ui& r) {
              show_menu_popup(r, "Export", [&](Ui& sub, const MenuContext& smc) {
                // Passes false so that the preview neither asks for the keyboard focus nor
                // replaces the focused row recorded by the dark panel.
                run_menu_body(sub, smc, [&](Ui& srows) { export_rows(srows, false); });
              });
            });
          });
        });
        g_placed.preview = framed.response.rect;
      });
    }
  });
}

std::vector<Sample> menu_samples() {
  std::vector<Sample> s;
  const Placed p = g_placed;
  const OrvikTheme dark = make_dark_theme();
  const OrvikTheme light = make_light_theme();
  // Truncates and applies no scale, so a rect's coordinates are taken directly as image pixels:
  // 103.7 becomes column 103.
  auto px = [](float v) { return static_cast<int>(v); };
  // Captures the colour and tolerance by value, since the returned checks run after this function
  // and its locals are gone.
  auto color_near = [](Color32 c, int tol) { return [=](const uint8_t* q) { return near(q, c.r, c.g, c.b, tol); }; };

  // Three units inside the left edge is past the border and still left of the row contents.
  s.push_back({"dark menu fill", px(p.popup.min.x + 3.0f), px(p.popup.center().y), color_near(dark.surface_raised, 4)});
  s.push_back({"dark menu border", px(p.popup.min.x), px(p.popup.center().y), color_near(dark.border, 12)});
  // Offset 231 is the 232nd column from the left edge. In a menu 200 wide the sample would fall 31
  // past its right side and miss the fill.
  s.push_back({"dark menu is at least 232 wide", px(p.popup.min.x + 231.0f), px(p.popup.min.y + 3.0f),
               color_near(dark.surface_raised, 4)});
  // No exact colour is expected of a soft shadow; it is enough that the spot 8 below the menu is
  // darker than the plain background.
  s.push_back({"shadow under the dark menu", px(p.popup.center().x), px(p.popup.max.y + 8.0f),
               [=](const uint8_t* q) {
                 const uint8_t bg[3] = {dark.bg.r, dark.bg.g, dark.bg.b};
                 return luminance(q) < luminance(bg);
               }});
  s.push_back({"open title in accent_soft", px(p.title.min.x + 4.0f), px(p.title.center().y), color_near(dark.accent_soft, 6)});
  // Near the top edge, above the label, so that the text does not disturb the fill's colour.
  s.push_back({"open submenu button keeps the open fill", px(p.submenu_button.min.x + 20.0f),
               px(p.submenu_button.min.y + 3.0f), color_near(dark.accent_soft, 6)});
  s.push_back({"painted submenu arrow", px(p.submenu_button.max.x - 8.0f - 4.0f), px(p.submenu_button.center().y),
               [](const uint8_t* q) { return luminance(q) > 120; }});
  s.push_back({"focused row's hover fill", px(p.focused_row.min.x + 12.0f), px(p.focused_row.min.y + 4.0f),
               color_near(dark.accent_soft, 6)});
  // Tests brightness, not hue: the threshold of 50 tells a drawn outline from a dark surface even
  // when the line is blended at its edge.
  s.push_back({"focused row's accent outline", px(p.focused_row.min.x + 0.5f), px(p.focused_row.center().y),
               [=](const uint8_t* q) { return luminance(q) > 50; }});
  s.push_back({"light menu fill", px(p.preview.min.x + 3.0f), px(p.preview.center().y), color_near(light.surface_raised, 4)});
  s.push_back({"light menu border", px(p.preview.min.x), px(p.preview.center().y), color_near(light.border, 12)});
  return s;
}

// The page needs several frames before its shot: File has to open, then Export, then the CSV row
// has to gain the focus. A picture of the first frame would show none of these.
const GalleryPageRegistration kMenus{GalleryPage{
    "menus", draw_menus,
    [](std::vector<Sample>& samples, const uint8_t*, int, int) {
      // Built when the callback runs, not at registration, because the rects in g_placed are known
      // only after drawing.
      for (Sample& s : menu_samples()) samples.push_back(std::move(s));
    },
    20}};

}  // namespace
}  // namespace orvik::gallery
