/*
 * Draws the three read-only help dialogs and supplies the shortcut table. Each draw_..._dialog
 * function builds its title and modal options, hands a body function to show_modal and, once the
 * modal reports that it was closed, resets the draft through close_on. The bodies know nothing of
 * the modal or the draft; they just fill the Ui they are given. Texts come from the dialog catalog
 * and the kit's own catalog, while the shortcuts live in two constant tables here.
 */
#include "ui/help_dialogs.h"

#include <array>
#include <string>

#include "app/product.h"
#include "orvik-core/components/modal/modal.h"
#include "orvik-core/host/scroll_area.h"
#include "orvik-core/i18n/kit_catalog.h"
#include "orvik-core/i18n/window.h"
#include "ui/dialog_catalog.h"
#include "ui/dialogs.h"

namespace quillon {
namespace {

// Rows must keep the same keys in the same order as the Chinese table; the tests compare the key
// lists and also pick rows by index. A new shortcut therefore needs a row in both tables.
constexpr std::array kEnglishShortcuts{
    ShortcutRow{"F5", "Start / Stop live USB capture"},
    ShortcutRow{"F8", "Jump to next USB error / STALL"},
    ShortcutRow{"Shift + F8", "Jump to previous USB error / STALL"},
    ShortcutRow{"Ctrl / Cmd + O", "Open .qtrace / .pcap / .pcapng capture"},
    ShortcutRow{"Ctrl / Cmd + S", "Save structured .qtrace session"},
    ShortcutRow{"Ctrl / Cmd + F", "Focus trace filter bar"},
    ShortcutRow{"Ctrl / Cmd + E", "Toggle Errors & Stalls filter"},
    ShortcutRow{"Ctrl / Cmd + Shift + C", "Copy debug summary to clipboard"},
    ShortcutRow{"Ctrl / Cmd + B", "Bookmark selected USB transfer"},
    ShortcutRow{"Ctrl / Cmd + 1..2", "Switch Trace / Descriptors"},
    ShortcutRow{"Up / Down", "Navigate paired transactions or raw URBs"},
    ShortcutRow{"Page Up / Page Down", "Move the selection 12 rows up / down"},
    ShortcutRow{"Home / End", "Select the first / last row"},
    ShortcutRow{"Ctrl / Cmd + Q", "Quit"},
};

// The key names stay in English here; only the descriptions are translated.
constexpr std::array kChineseShortcuts{
    ShortcutRow{"F5", "开始 / 停止实时 USB 抓包"},
    ShortcutRow{"F8", "跳至下一处 USB 错误 / STALL"},
    ShortcutRow{"Shift + F8", "跳至上一处 USB 错误 / STALL"},
    ShortcutRow{"Ctrl / Cmd + O", "打开 .qtrace / .pcap / .pcapng 抓包"},
    ShortcutRow{"Ctrl / Cmd + S", "保存结构化 .qtrace 会话"},
    ShortcutRow{"Ctrl / Cmd + F", "聚焦抓包筛选搜索框"},
    ShortcutRow{"Ctrl / Cmd + E", "切换仅显示错误与 STALL"},
    ShortcutRow{"Ctrl / Cmd + Shift + C", "复制排查摘要到剪贴板"},
    ShortcutRow{"Ctrl / Cmd + B", "收藏当前选中的 USB 传输"},
    ShortcutRow{"Ctrl / Cmd + 1..2", "切换 抓包追踪 / 描述符树"},
    ShortcutRow{"Up / Down", "上下浏览配对事务或原始 URB"},
    ShortcutRow{"Page Up / Page Down", "选择上移 / 下移 12 行"},
    ShortcutRow{"Home / End", "选择第一行 / 最后一行"},
    ShortcutRow{"Ctrl / Cmd + Q", "退出"},
};

// With `closed` false the draft is left alone, so calling it each frame does not disturb an open
// dialog.
void close_on(bool closed, UiState& draft) {
  if (closed) draft.dialog = WorkbenchDialog::None;
}

}  // namespace

std::span<const ShortcutRow> shortcut_rows(orvik::Language language) {
  // Testing the prefix of the language code sends Traditional Chinese to the Simplified table as
  // well; Japanese, for example, falls through to English.
  if (orvik::language_code(language).starts_with("zh")) return kChineseShortcuts;
  return kEnglishShortcuts;
}

void draw_shortcuts_table(orvik::Ui& ui, std::span<const ShortcutRow> rows) {
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ui.ctx());
  const orvik::FontId mono = ui.style()->font(orvik::TextStyle::Monospace);
  // Set before the loop so that it applies to the gaps between all rows.
  ui.spacing_mut().item_spacing.y = 5.0f;
  for (const ShortcutRow& row : rows) {
    ui.horizontal([&](orvik::Ui& line) {
      line.label_colored(row.keys, theme.accent_text, mono);
      // The nested right-to-left layout puts the description at the right edge, while the keys
      // stay at the left of the same line.
      line.horizontal_right_to_left([&](orvik::Ui& right) { right.label_colored(row.description, theme.text); });
    });
  }
}

// Takes the catalog from the caller, which builds it from the context.
void draw_about_body(orvik::Ui& ui, const orvik::Catalog& catalog) {
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ui.ctx());
  const std::string product = std::string(kProductDisplayName) + " " + kProductVersion;
  ui.label_colored(product, theme.text, orvik::FontId{15.0f, "orvik-emphasis"});
  ui.add_space(4.0f);
  ui.label_colored(orvik::translate(catalog, "startup.tagline"), theme.text_muted);
  ui.add_space(6.0f);
  // The maker's name and address are filled into the translated sentence, so a translation can
  // place them where its grammar needs them.
  ui.label_colored(orvik::translate_with(catalog, "about.maker",
                                        {{"maker", "Morvane Works"}, {"address", "https://morvaneworks.com"}}),
                   theme.text_muted, orvik::FontId{11.5f, "proportional"});
}

void draw_notices_body(orvik::Ui& ui, std::string_view notices) {
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ui.ctx());
  orvik::ScrollAreaOptions options;
  options.id = ui.make_persistent_id("quillon-notices-text");
  // The cap makes a long text scroll instead of stretching the modal and pushing its header out of
  // the window.
  options.max_height = 320.0f;
  options.min_scrolled_height = 64.0f;
  options.shrink_height = true;
  orvik::show_scroll_area(ui, options, std::nullopt, [&](orvik::Ui& inner, const orvik::ScrollViewport&) {
    inner.label_colored(notices, theme.text, orvik::FontId{11.0f, "monospace"});
  });
}

void draw_shortcuts_dialog(orvik::Context& ctx, UiState& draft) {
  const orvik::Catalog catalog = make_dialog_catalog(ctx);
  const orvik::ModalOptions options =
      dialog_modal_options("quillon-shortcuts", orvik::translate(catalog, "menu.shortcuts"), 440.0f);
  const auto rows = shortcut_rows(orvik::get_active_language(ctx));
  // The modal is drawn first and its result read afterwards, so the dialog is still on screen in
  // the frame that closes it and gone from the next.
  close_on(orvik::show_modal(ctx, options, [&](orvik::Ui& body) { draw_shortcuts_table(body, rows); }).closed, draft);
}

void draw_about_dialog(orvik::Context& ctx, UiState& draft) {
  const orvik::Catalog catalog = make_dialog_catalog(ctx);
  // dialog_modal_options takes the title as a view, so the composed text is kept in a named string
  // that lives until the modal is drawn. The title comes from the kit's catalog, the body's texts
  // from the dialog catalog.
  const std::string title =
      orvik::translate_with(orvik::make_kit_catalog(ctx), "about.title", {{"product", kProductDisplayName}});
  const orvik::ModalOptions options = dialog_modal_options("quillon-about", title, 430.0f);
  close_on(orvik::show_modal(ctx, options, [&](orvik::Ui& body) { draw_about_body(body, catalog); }).closed, draft);
}

void draw_notices_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft) {
  const orvik::ModalOptions options =
      dialog_modal_options("quillon-notices", orvik::translate(orvik::make_kit_catalog(ctx), "about.notices"), 520.0f);
  // The text belongs to the view and is passed on as it is, untranslated.
  close_on(orvik::show_modal(ctx, options, [&](orvik::Ui& body) { draw_notices_body(body, view.notices_text); })
               .closed,
           draft);
}

}  // namespace quillon
