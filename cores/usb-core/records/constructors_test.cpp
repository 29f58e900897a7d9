/*
 * Checks the values that the record constructors fill in and the texts that enum values turn into.
 * Diagnostics and events are built from fixed arguments and compared member by member, so a
 * changed default shows up at the exact field. Both come back with an empty id. The last test pins
 * the JSON spellings, the display spellings and the parse back from JSON text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "usb-core/records/capture.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/device.h"
#include "usb-core/records/diagnostic.h"
#include "usb-core/records/statistics.h"
#include "usb-core/records/trigger_filter.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {
namespace {

TEST(NewDiagnostic, StartsGenericWithDefaultConfidence) {
  // The four texts differ, so passing them on in the wrong order would fail the checks below.
  auto d = new_diagnostic(DiagnosticSeverity::Warning, "t", "e", "c", "a", {{"packet", "packet-1"}});
  EXPECT_EQ(d.id, "");
  EXPECT_EQ(d.ruleId, "diagnostic.generic");
  EXPECT_EQ(d.confidence, 0.75f);
  EXPECT_EQ(d.severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(d.title, "t");
  EXPECT_EQ(d.evidence, "e");
  EXPECT_EQ(d.possibleCause, "c");
  EXPECT_EQ(d.suggestedAction, "a");
  ASSERT_EQ(d.related.size(), 1u);
  EXPECT_EQ(d.related[0], (EvidenceRef{"packet", "packet-1"}));
}

TEST(SetConfidence, ClampsAndReplacesRule) {
  // Covers both bounds, both infinities and NaN. NaN must become 0: it compares false with either
  // bound, so a plain clamp would let it through.
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    float out;
  } cases[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.4f, 0.4f}, {inf, 1.0f}, {-inf, 0.0f},
               {0.0f, 0.0f}, {1.0f, 1.0f},  {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const auto& c : cases) {
    auto d = set_confidence(new_diagnostic(DiagnosticSeverity::Error, "", "", "", "", {}), "rule.x", c.in);
    EXPECT_EQ(d.ruleId, "rule.x");
    EXPECT_EQ(d.confidence, c.out) << c.in;
  }
  // EXPECT_EQ takes -0.0 and 0.0 as equal, so only the sign bit shows that negative zero passes
  // through unchanged.
  auto neg_zero = set_confidence(Diagnostic{}, "r", -0.0f);
  EXPECT_TRUE(std::signbit(neg_zero.confidence));
}

TEST(NewDecodedEvent, CopiesPacketIdentity) {
  UsbTransfer t;
  t.id = "packet-4";
  t.timestamp = "2026-01-01T00:00:00.000001Z";
  t.deviceKey = "linux:1:7";
  // Kept so that the last check can show the transfer is left as it was.
  const UsbTransfer before = t;
  auto e = new_decoded_event(t, "cdc", "AT Command", "AT", "detail", DiagnosticSeverity::Info);
  EXPECT_EQ(e.id, "");
  EXPECT_EQ(e.packetId, "packet-4");
  EXPECT_EQ(e.timestamp, t.timestamp);
  EXPECT_TRUE(e.timestamp.number()) << "the converters' form is held inline, with no text of its own";
  EXPECT_EQ(e.deviceKey, "linux:1:7");
  EXPECT_EQ(e.decoder, "cdc");
  EXPECT_EQ(e.event, "AT Command");
  EXPECT_EQ(t, before);
}

TEST(EnumTexts, JsonAndDisplayTexts) {
  EXPECT_EQ(json_text(UsbTransferType::Isochronous), "isochronous");
  EXPECT_EQ(display_transfer_type(UsbTransferType::Unknown), "Unknown");
  EXPECT_EQ(display_direction(UsbDirection::Out), "Out");
  EXPECT_EQ(display_severity(DiagnosticSeverity::Warning), "Warning");
  EXPECT_EQ(display_capture_status(CaptureStatus::Finished), "Finished");
  EXPECT_EQ(json_text(AdapterStatus::MissingDependency), "missing-dependency");
  // Parsing is exact about case: "OUT" gives no value rather than Out.
  EXPECT_EQ(parse_json_text<UsbDirection>("out"), UsbDirection::Out);
  EXPECT_EQ(parse_json_text<UsbDirection>("OUT"), std::nullopt);
  EXPECT_EQ(parse_json_text<HostPlatform>("macos"), HostPlatform::Macos);
}

}  // namespace
}  // namespace quillon
