/*
 * Drives the descriptor workspace inside a test harness and checks the split, the selection and
 * the row list. Most tests make a Workspace, set its draft or model, draw a frame, then look at
 * the draft and at the widgets the harness captured. A click is checked in two steps: the draft
 * changes during the click, and one more frame shows the new selection on screen. Rows are found
 * by id, such as "dev-0-linux:1:7" for the device and "d1_0-" for the first child of the second
 * descriptor.
 */
#include "ui/descriptor_workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/session/session_model.h"
#include "orvik-core/components/testing/control_test_support.h"

namespace quillon {
namespace {

using orvik::testing::Harness;
using orvik::testing::HarnessOptions;

UsbDescriptorNode node(std::string id, std::string kind, std::string title, TextMap fields = {},
                       std::vector<UsbDescriptorNode> children = {}) {
  UsbDescriptorNode n;
  n.id = std::move(id);
  n.kind = std::move(kind);
  n.title = std::move(title);
  n.fields = std::move(fields);
  n.children = std::move(children);
  return n;
}

// One device with two top-level descriptors, the second holding one interface, which makes four
// tree rows. The interface has an empty id on purpose: its row id then comes from its position
// alone, "d1_0-" with nothing after the dash.
SessionModel sample_model() {
  SessionModel model = initial_session_state();
  UsbDeviceSummary dev;
  dev.key = "linux:1:7";
  dev.product = "Flash Drive";
  model.snapshot.devices = {dev};
  model.snapshot.descriptors = {
      node("desc-1", "device-descriptor", "Device Descriptor", {{"bcdUSB", "2.00"}, {"idVendor", "0x0781"}}),
      node("desc-2", "configuration-descriptor", "Configuration Descriptor", {{"bNumInterfaces", "1"}},
           {node("", "interface-descriptor", "Interface 0", {{"bInterfaceClass", "08"}})}),
  };
  // Ties the top-level descriptors to the device by its key; the nested interface gets no key of
  // its own.
  for (UsbDescriptorNode& n : model.snapshot.descriptors.edit()) n.deviceKey = dev.key;
  return model;
}

// Draws the workspace filling the harness window, collecting every action.
struct Workspace {
  SessionModel model = sample_model();
  UiState draft;
  UiActions actions;

  // The closure keeps `this` and reads the members when a frame runs, so a test may change the
  // model or draft between frames. The Workspace must stay in place for as long as the closure is
  // used.
  orvik::testing::DrawFn draw() {
    return [this](orvik::Ui& ui) {
      orvik::testing::with_theme(ui, orvik::make_dark_theme(), [&](orvik::Ui& themed) {
        const WorkbenchView view{model, {}, {}, {}, {}};
        draw_descriptor_workspace(themed, view, draft, actions);
      });
    };
  }
};

// Matches on the role as well as the value, because child tiles are buttons carrying the same row
// id. The result points into the frame's widget list, so look the row up again after drawing
// another frame.
const orvik::WidgetInfo* tree_row(const orvik::testing::FrameCapture& frame, const std::string& id) {
  for (const orvik::WidgetInfo& w : frame.widgets) {
    if (w.role == orvik::WidgetRole::SelectableLabel && w.value == id) return &w;
  }
  return nullptr;
}

TEST(DescriptorSplit, BoundsFollowTheAvailableWidth) {
  struct Case {
    float width;
    float lower;
    float upper;
  };
  // At 1000 the right pane's minimum and the handle leave 1000 - 460 - 8 = 532. At 600 that sum
  // gives only 132, so the upper bound is half the free width, (600 - 8) / 2 = 296. At 300 both
  // bounds meet at half, 146, and at zero width they stop at 1.
  const std::vector<Case> cases{{600.0f, 260.0f, 296.0f}, {1000.0f, 260.0f, 532.0f}, {300.0f, 146.0f, 146.0f},
                                {0.0f, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    const SplitBounds b = descriptor_split_bounds(DescriptorSplitConfig{}, c.width);
    EXPECT_FLOAT_EQ(b.lower, c.lower) << c.width;
    EXPECT_FLOAT_EQ(b.upper, c.upper) << c.width;
  }
}

TEST(DescriptorWorkspace, TheDraftWidthIsClampedAndWrittenBack) {
  for (const auto& [window, stored, kept] : std::vector<std::tuple<float, float, float>>{
           {1000.0f, 100.0f, 260.0f}, {600.0f, 1000.0f, 296.0f}, {1000.0f, 400.0f, 400.0f}}) {
    Harness h(HarnessOptions{{window, 700.0f}});
    Workspace w;
    w.draft.descriptor_tree_width = stored;
    h.frame(w.draw());
    EXPECT_FLOAT_EQ(w.draft.descriptor_tree_width, kept) << window << " " << stored;
  }
}

TEST(DescriptorWorkspace, AMissingSelectionFallsBackToTheFirstRowAndAKnownOneSurvivesAReload) {
  Harness h(HarnessOptions{{1200.0f, 800.0f}});
  Workspace w;
  w.draft.selected_descriptor = "d9-gone";
  h.frame(w.draw());
  EXPECT_EQ(w.draft.selected_descriptor, "dev-0-linux:1:7");
  const orvik::WidgetInfo* first = tree_row(h.last(), "dev-0-linux:1:7");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->selected, true);

  w.draft.selected_descriptor = "d1_0-";
  h.frame(w.draw());
  // The same capture loaded again: the row still exists and stays selected.
  w.model = sample_model();
  // sample_model() comes back with the starting generation, so this step marks the second load as
  // a different session.
  w.model.load_generation += 1;
  h.frame(w.draw());
  EXPECT_EQ(w.draft.selected_descriptor, "d1_0-");
  ASSERT_TRUE(tree_row(h.last(), "d1_0-"));
  EXPECT_EQ(tree_row(h.last(), "d1_0-")->selected, true);

  // A cleared session: nothing to select, the empty state shows.
  w.model = initial_session_state();
  // Two steps, since the reload above already used the first one.
  w.model.load_generation += 2;
  h.frame(w.draw());
  EXPECT_TRUE(orvik::testing::text_shape(h.last(), "USB Topology & Descriptors"));
  EXPECT_FALSE(tree_row(h.last(), "dev-0-linux:1:7"));
}

TEST(DescriptorWorkspace, ClickingATreeRowSelectsIt) {
  Harness h(HarnessOptions{{1200.0f, 800.0f}});
  Workspace w;
  h.frame(w.draw());
  const orvik::WidgetInfo* row = tree_row(h.last(), "d1-desc-2");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->label, "Configuration Descriptor");
  h.click(row->rect.center(), w.draw());
  EXPECT_EQ(w.draft.selected_descriptor, "d1-desc-2");
  h.frame(w.draw());
  EXPECT_EQ(tree_row(h.last(), "d1-desc-2")->selected, true);
  // Selecting a row is a change to the draft alone and pushes no action.
  EXPECT_TRUE(w.actions.empty());
  // The badge beside the heading counts every row.
  EXPECT_TRUE(orvik::testing::widget_labelled(h.last(), "4"));
}

TEST(DescriptorWorkspace, AChildTileOrABreadcrumbOpensThatRow) {
  Harness h(HarnessOptions{{1200.0f, 800.0f}});
  Workspace w;
  w.draft.selected_descriptor = "d1-desc-2";
  h.frame(w.draw());
  const orvik::WidgetInfo* tile = nullptr;
  for (const orvik::WidgetInfo& info : h.last().widgets) {
    if (info.role == orvik::WidgetRole::Button && info.value == "d1_0-") tile = &info;
  }
  ASSERT_TRUE(tile);
  h.click(tile->rect.center(), w.draw());
  EXPECT_EQ(w.draft.selected_descriptor, "d1_0-");
  h.frame(w.draw());
  // The trail reads device, configuration, interface; its first crumb opens the device.
  const orvik::WidgetInfo* crumb = nullptr;
  for (const orvik::WidgetInfo& info : h.last().widgets) {
    if (info.label == "Flash Drive" && info.role == orvik::WidgetRole::Button) crumb = &info;
  }
  ASSERT_TRUE(crumb);
  h.click(crumb->rect.center(), w.draw());
  EXPECT_EQ(w.draft.selected_descriptor, "dev-0-linux:1:7");
}

TEST(DescriptorWorkspace, RowsAreBuiltOncePerSession) {
  Harness h(HarnessOptions{{1200.0f, 800.0f}});
  Workspace w;
  h.frame(w.draw());
  const DescriptorRows* built = nullptr;
  h.frame([&](orvik::Ui& ui) { built = &descriptor_rows_for(ui, w.model); });
  const DescriptorRows* again = nullptr;
  h.frame([&](orvik::Ui& ui) { again = &descriptor_rows_for(ui, w.model); });
  // Equal addresses across two frames show that the stored rows were handed out again.
  EXPECT_EQ(built, again);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->size(), 4u);
}

TEST(DescriptorWorkspace, OnlyTheTreeRowsInViewAreDrawn) {
  Harness h(HarnessOptions{{1200.0f, 800.0f}});
  Workspace w;
  for (int i = 0; i < 2000; ++i) {
    // Ids go on from desc-3, after the two in the sample, and the total becomes 4 + 2000 = 2004
    // rows.
    w.model.snapshot.descriptors.push_back(
        node("desc-" + std::to_string(i + 3), "string-descriptor", "String", {{"Index", std::to_string(i)}}));
    w.model.snapshot.descriptors.back().deviceKey = "linux:1:7";
  }
  h.frame(w.draw());
  std::size_t drawn = 0;
  for (const orvik::WidgetInfo& info : h.last().widgets) drawn += info.role == orvik::WidgetRole::SelectableLabel;
  EXPECT_GT(drawn, 10u);
  // Rows are 45 points apart, so an 800-point window has room for about 18; the limit leaves a
  // little slack yet fails if the whole list is drawn.
  EXPECT_LT(drawn, 25u);
  EXPECT_TRUE(orvik::testing::widget_labelled(h.last(), "2004"));
  // Rows keep a 42-point height and 3 points between them.
  const orvik::WidgetInfo* first = tree_row(h.last(), "dev-0-linux:1:7");
  const orvik::WidgetInfo* second = tree_row(h.last(), "d0-desc-1");
  ASSERT_TRUE(first && second);
  EXPECT_FLOAT_EQ(first->rect.height(), 42.0f);
  EXPECT_FLOAT_EQ(second->rect.top() - first->rect.top(), 45.0f);
}

}  // namespace
}  // namespace quillon
