// The packet inspector driven through the real frame step and reducer: what
// its buttons put on the clipboard and the notices they leave.
#include <gtest/gtest.h>

#include "app/testing/fake_services.h"
#include "domain/brief/reproducer.h"
#include "orvik-core/components/testing/control_test_support.h"
#include "ui/packet_inspector.h"
#include "ui/testing/inspector_session.h"

namespace quillon {
namespace {

// Takes the place of the workbench's drawing, so the frame holds just the inspector, and returns
// the actions the panel filled in so that the frame step can apply them.
UiActions draw_inspector_only(orvik::Ui& root, const WorkbenchView& view, UiState& draft) {
  UiActions actions;
  inspector_panel(root, view, draft, actions);
  return actions;
}

struct InspectorApp {
  testing::TestApp t{std::nullopt, draw_inspector_only};

  InspectorApp() { t->model = testing::make_inspector_session(); }

  // Clicks the widget labelled `label`; what the last frame copied.
  std::optional<std::string> click(const std::string& label) {
    // Draws a frame first, so the widget's rectangle comes from the model as the test has just set
    // it.
    const orvik::WidgetInfo* w = orvik::testing::widget_labelled(t.frame(), label);
    if (w == nullptr) {
      ADD_FAILURE() << "no widget " << label;
      return std::nullopt;
    }
    // Move, press and release are separate steps with a frame drawn after each, since a click is
    // recognised from the change between frames. The copied text is read from the frame that sees
    // the release.
    t.harness.move_pointer(w->rect.center());
    t.frame();
    t.harness.press();
    t.frame();
    t.harness.release();
    return t.frame().output.copied_text;
  }
};

TEST(InspectorInTheFrame, CopyCArrayCopiesTheBytesAndSaysSo) {
  InspectorApp app;
  select_transaction(app.t->model, testing::seq_of_urb(app.t->model, "b1"));
  app.t->model.inspector_tab = static_cast<std::uint8_t>(InspectorTab::HexAscii);

  // The payload of "b1" is two bytes, 0a ff, which gives the array length 2 here and the plain "0a
  // ff" further down.
  EXPECT_EQ(app.click("Copy C Array"), std::optional<std::string>("const uint8_t payload[2] = { 0x0a, 0xff };"));
  EXPECT_EQ(app.t->model.notice, (Notice{"Copied", "C byte array copied to clipboard.", NoticeSeverity::Success}));
  EXPECT_EQ(app.click("Copy Hex"), std::optional<std::string>("0a ff"));
  EXPECT_EQ(app.t->model.notice, (Notice{"Copied", "Hex bytes copied to clipboard.", NoticeSeverity::Success}));
}

TEST(InspectorInTheFrame, CopySnippetCopiesTheSnippetTheTabShows) {
  InspectorApp app;
  SessionModel& model = app.t->model;
  // The row's device is not listed: the tab and the copy both use the first device.
  UsbDeviceSummary other;
  other.key = "linux:9:9";
  other.vid = "1209";
  other.pid = "0001";
  model.device_entries = {other};
  model.snapshot.devices = {other};
  select_transaction(model, testing::seq_of_urb(model, "b1"));
  model.inspector_tab = static_cast<std::uint8_t>(InspectorTab::Codegen);

  app.click("C libusb");
  // The language is kept as an index: choosing "C libusb" stores 2, the same 2 given to the
  // generator for the expected text.
  EXPECT_EQ(app.t->ui.snippet_language, 2);
  const TransactionRow& row = testing::row_of_urb(model, "b1");
  const std::string shown = generate_reproducer(row, focused_payload_bytes(model), &model.device_entries.front(), 2);
  // Looks in the frame that the click on the language drew last, so the snippet must already be on
  // screen before it is copied.
  EXPECT_NE(orvik::testing::widget_labelled(app.t.harness.last(), shown), nullptr);
  EXPECT_EQ(app.click("Copy Snippet"), std::optional<std::string>(shown));
  EXPECT_EQ(model.notice, (Notice{"Snippet copied", "C (libusb) reproducer copied to clipboard.", NoticeSeverity::Success}));
}

}  // namespace
}  // namespace quillon
