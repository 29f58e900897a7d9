/*
 * Tests the start-up launcher on two levels. The text and width helpers are called directly with
 * known numbers and real font measurements, while the screen tests open the dialog in a harness,
 * click widgets by their visible label and check the pushed actions and the start-screen flag. The
 * labels are the English catalog's, so a changed translation makes these lookups fail.
 */
#include "ui/startup_screen.h"

#include <gtest/gtest.h>

#include "orvik-core/theme/fonts.h"
#include "ui/dialog_catalog.h"
#include "ui/testing/dialog_harness.h"

namespace quillon {
namespace {

using testing::DialogHarness;

// Every test starts with the launcher already open and no recents added by the fixture. The flag
// has to be set before open, since the launcher is only shown while it is on.
struct StartScreen : ::testing::Test {
  DialogHarness t;
  void SetUp() override {
    t.draft.show_start_screen = true;
    t.open();
  }
  // Adds captures numbered from 1, then opens again so that the list on screen includes them.
  void add_recents(int n) {
    for (int i = 1; i <= n; ++i) {
      t.model.settings.recentSessions.push_back({"Capture " + std::to_string(i), "/data/c" + std::to_string(i) + ".qtrace", 0});
    }
    t.open();
  }
};

TEST(StartScreenParts, LiveHintAndTileWidth) {
  const orvik::Catalog en = dialog_catalog_in(orvik::Language::English);
  EXPECT_EQ(startup_live_hint(en, 0), "usbmon \u00b7 USBPcap \u00b7 macOS XHC");
  EXPECT_EQ(startup_live_hint(en, 3), "3 detected  \u00b7  usbmon \u00b7 USBPcap \u00b7 macOS XHC");
  // 100 and 200 are both raised to 260, giving (260 - 10) / 2 = 125, while 580 is above that floor
  // and gives 285.
  EXPECT_EQ(startup_tile_width(100.0f), 125.0f);
  EXPECT_EQ(startup_tile_width(580.0f), 285.0f);
  EXPECT_EQ(startup_tile_width(200.0f), 125.0f);
}

TEST(StartScreenParts, TileTextEndsInEllipsisWhenTooLong) {
  orvik::testing::Harness h;
  orvik::register_kit_fonts(h.ctx());
  h.update_fonts();
  const orvik::Fonts& fonts = h.ctx().fonts();
  const orvik::FontId font{12.5f, orvik::kEmphasisFamily};
  auto width = [&](const std::string& s) {
    return fonts.layout(s, font, orvik::Color32::white(), orvik::TextWrap::none())->size.x;
  };
  EXPECT_EQ(layout_startup_tile(fonts, "Open Capture File", font, 400.0f), "Open Capture File");
  // Crosses three limits with a one-byte and a mostly three-byte text, so that a cut in the middle
  // of a character would show up.
  for (float limit : {40.0f, 90.0f, 150.0f}) {
    for (std::string text : {"Start Live USB Capture", "开始实时 USB 抓包并保存到很长的文件名"}) {
      const std::string fitted = layout_startup_tile(fonts, text, font, limit);
      if (width(text) <= limit) {
        EXPECT_EQ(fitted, text);
        continue;
      }
      ASSERT_TRUE(fitted.ends_with("\u2026")) << text << " " << limit;
      // Together with the check below this pins the longest prefix: the result fits, and one more
      // character does not.
      EXPECT_LE(width(fitted), limit);
      // One more character would not fit.
      const std::string kept = fitted.substr(0, fitted.size() - 3);
      // U+2026 takes three bytes in UTF-8, hence the 3 removed above to get the kept prefix back.
      if (kept.size() < text.size()) {
        // Steps over one whole character: after 6 kept bytes a three-byte character starts at 6,
        // so next goes from 7 past the continuation bytes to 9.
        std::size_t next = kept.size() + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        EXPECT_GT(width(text.substr(0, next) + "\u2026"), limit) << text << " " << limit;
      }
    }
  }
  // No character fits into one point, so the ellipsis stands alone although it is wider than the
  // limit.
  EXPECT_EQ(layout_startup_tile(fonts, "Start", font, 1.0f), "\u2026");
}

TEST_F(StartScreen, ExamplesStayOnOneLineWhenTheyFit) {
  const auto first = t.widget("STM32 STALL");
  const auto last = t.widget("MSC SCSI");
  ASSERT_TRUE(first && last);
  // The first and last example share a top edge only if the row did not wrap between them.
  EXPECT_EQ(first->min.y, last->min.y);
}

TEST(StartScreenNarrow, ExamplesWrapAndTilesKeepTheirWidth) {
  // The dialog is at most as wide as the window allows.
  orvik::testing::Harness narrow(orvik::testing::HarnessOptions{{300.0f, 700.0f}});
  orvik::register_kit_fonts(narrow.ctx());
  narrow.update_fonts();
  const SessionModel model = initial_session_state();
  // Keeps the draft's default flags, so the test needs the start screen to be on by default.
  UiState draft;
  UiActions actions;
  // Runs four frames with the same draft and reads only the last, so the layout has had earlier
  // frames to settle.
  for (int i = 0; i < 4; ++i) {
    narrow.update_fonts();
    narrow.frame([&](orvik::Ui& root) {
      const WorkbenchView view{model, "", "", "", std::nullopt};
      draw_dialogs(root.ctx(), view, draft, actions);
    });
  }
  std::optional<orvik::Rect> stall, scsi, live;
  for (const auto& w : narrow.last().widgets) {
    if (w.label == "STM32 STALL") stall = w.rect;
    if (w.label == "MSC SCSI") scsi = w.rect;
    if (w.label == "Start Live USB Capture") live = w.rect;
  }
  // A label that was not found leaves its optional empty and stops the test before the rectangles
  // are read.
  ASSERT_TRUE(stall && scsi && live);
  EXPECT_GT(scsi->min.y, stall->min.y);
  EXPECT_GE(live->width(), 120.0f);
}

TEST_F(StartScreen, OpenTileAndClearKeepItOpen) {
  ASSERT_TRUE(t.click_widget("Open Capture File"));
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_TRUE(t.actions[0].as<UiAction::OpenCaptureDialog>());
  EXPECT_TRUE(t.draft.show_start_screen);

  // With no recents the Clear button is absent and the empty-list text is shown; after one is
  // added the button can be clicked.
  EXPECT_FALSE(t.info("Clear"));
  EXPECT_TRUE(t.info("Saved .qtrace sessions and opened .pcap/.pcapng files appear here."));
  add_recents(1);
  ASSERT_TRUE(t.click_widget("Clear"));
  // The single action is the one from Clear; the earlier click on the open tile is not counted
  // again.
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_TRUE(t.actions[0].as<UiAction::ClearRecentSessions>());
  EXPECT_TRUE(t.draft.show_start_screen);
}

TEST_F(StartScreen, LiveTileStartsAndCloses) {
  ASSERT_TRUE(t.click_widget("Start Live USB Capture"));
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_TRUE(t.actions[0].as<UiAction::StartLiveCapture>());
  EXPECT_FALSE(t.draft.show_start_screen);
}

TEST_F(StartScreen, ExampleLoadsItsLabAndCloses) {
  for (auto [label, lab] : {std::pair{"CDC Serial", 3}, std::pair{"STM32 STALL", 0}, std::pair{"HID Keyboard", 2},
                            std::pair{"MSC SCSI", 4}}) {
    // Each click closes the launcher, so it is switched on and opened again for the next example.
    t.draft.show_start_screen = true;
    t.open();
    ASSERT_TRUE(t.click_widget(label));
    ASSERT_EQ(t.actions.size(), 1u);
    EXPECT_EQ(t.actions[0], UiAction(UiAction::LoadLab{static_cast<std::uint8_t>(lab)}));
    EXPECT_FALSE(t.draft.show_start_screen);
  }
}

TEST_F(StartScreen, FirstFourRecentsOpenTheirPath) {
  // Eight are more than the list shows, so the fourth must be there and the fifth must not.
  add_recents(8);
  EXPECT_TRUE(t.info("Capture 4 \u2014 /data/c4.qtrace"));
  EXPECT_FALSE(t.info("Capture 5 \u2014 /data/c5.qtrace"));
  ASSERT_TRUE(t.click_widget("Capture 2 \u2014 /data/c2.qtrace"));
  ASSERT_EQ(t.actions.size(), 1u);
  // The action holds the path alone, not the joined label that was clicked.
  EXPECT_EQ(t.actions[0], UiAction(UiAction::OpenCapturePath{"/data/c2.qtrace"}));
  EXPECT_FALSE(t.draft.show_start_screen);
}

TEST_F(StartScreen, OpenWorkbenchAndEscapeCloseWithoutAction) {
  ASSERT_TRUE(t.click_widget("Open Workbench"));
  EXPECT_TRUE(t.actions.empty());
  EXPECT_FALSE(t.draft.show_start_screen);

  // The button has closed the launcher, so it is reopened to test Escape, which leaves through the
  // modal's own close result.
  t.draft.show_start_screen = true;
  t.open();
  t.key(orvik::Key::Escape);
  EXPECT_TRUE(t.actions.empty());
  EXPECT_FALSE(t.draft.show_start_screen);
}

}  // namespace
}  // namespace quillon
