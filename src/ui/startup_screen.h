#pragma once
// The start-up screen: the launcher over the workbench with the live and
// open tiles, the recent captures, the example captures and a button into
// the workbench. Shown by the dialog host while no dialog is open and the
// draft's start-screen flag is set; any control that leaves it clears the
// flag. GUI thread only.
#include <string>
#include <string_view>

#include "app/frame/ui_action.h"
#include "app/frame/workbench_view.h"
#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Fonts;
class Ui;
struct FontId;
}  // namespace orvik

namespace quillon {

// The live tile's hint: "{count} detected  ·  " before the adapters line
// when devices were detected.
std::string startup_live_hint(const orvik::Catalog& catalog, std::size_t detected_devices);

// The tiles' width for the available width: both tiles and the 10-point gap
// share max(available, 260), each at least 120.
float startup_tile_width(float available_width);

// `text` when it fits `max_width` in `font`, else the longest prefix (by
// characters) followed by "…" that fits, else "…" alone.
std::string layout_startup_tile(const orvik::Fonts& fonts, std::string_view text, const orvik::FontId& font,
                                float max_width);

// The launcher's body; true when a control leaves the launcher.
bool draw_startup_launcher(orvik::Ui& ui, const WorkbenchView& view, const orvik::Catalog& catalog,
                           UiActions& actions);
// The footer; true when "Open Workbench" was clicked.
bool draw_startup_footer(orvik::Ui& ui, const orvik::Catalog& catalog);

}  // namespace quillon
