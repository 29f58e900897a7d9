#pragma once

#include "orvik-core/icons/icon_canvas.h"
#include "orvik-core/icons/icon_id.h"

namespace orvik {

// Each range painter draws the icons of its id range and returns true, or
// returns false at once, drawing nothing, for an id outside its range.
bool paint_icons_30_49(IconId icon, const IconCanvas& canvas);
bool paint_icons_50_73(IconId icon, const IconCanvas& canvas);
bool paint_icons_74_99(IconId icon, const IconCanvas& canvas);
bool paint_icons_100_130(IconId icon, const IconCanvas& canvas);
bool paint_icons_131_152(IconId icon, const IconCanvas& canvas);
bool paint_icons_153_176(IconId icon, const IconCanvas& canvas);
bool paint_icons_177_194(IconId icon, const IconCanvas& canvas);
bool paint_icons_195_212(IconId icon, const IconCanvas& canvas);
// Last of the chain: its result is not needed by the dispatcher.
bool paint_icons_213_229(IconId icon, const IconCanvas& canvas);

}  // namespace orvik
