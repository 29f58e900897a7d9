#pragma once
// The Help menu's read-only dialogs: the keyboard shortcuts reference, the
// about box and the third-party notices. They push nothing and close only
// through the modal. GUI thread only.
#include <span>
#include <string_view>

#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Ui;
}

namespace quillon {

struct ShortcutRow {
  std::string_view keys;
  std::string_view description;
};

// The English table, or the Simplified Chinese one for any Chinese interface.
std::span<const ShortcutRow> shortcut_rows(orvik::Language language);

void draw_shortcuts_table(orvik::Ui& ui, std::span<const ShortcutRow> rows);
void draw_about_body(orvik::Ui& ui, const orvik::Catalog& catalog);
void draw_notices_body(orvik::Ui& ui, std::string_view notices);

}  // namespace quillon
