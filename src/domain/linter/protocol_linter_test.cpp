#include "domain/linter/protocol_linter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quillon {
namespace {

UsbDescriptorNode node(std::string kind, TextMap fields, std::vector<UsbDescriptorNode> children = {}) {
  UsbDescriptorNode n;
  n.kind = std::move(kind);
  n.title = "Node";
  n.fields = std::move(fields);
  n.children = std::move(children);
  return n;
}

UsbDescriptorNode device(std::string max_packet) { return node("device-descriptor", {{"Max Packet Size", max_packet}}); }
UsbDescriptorNode config(std::string power) { return node("configuration-descriptor", {{"Max Power", power}}); }

// Rows numbered from 1 in list order, as pairing numbers them, and errors by
// their status, as pairing judges them before the session settles verdicts.
class Rows {
 public:
  TransactionRow& add(UsbTransferType type, std::optional<std::int32_t> status = 0,
                      std::string label = "0x81 IN") {
    TransactionRow& r = rows.emplace_back();
    r.seq = rows.size();
    r.transferType = type;
    r.status = status;
    r.isError = status && *status < 0;
    r.endpointLabel = std::move(label);
    return r;
  }
  TransactionRow& clear_feature(std::uint16_t feature) {
    TransactionRow& r = add(UsbTransferType::Control, 0, "0x00 OUT");
    r.setup = UsbSetupPacket{0x02, 0x01, feature, 0x0081, 0};
    return r;
  }
  std::vector<TransactionRow> rows;
};

TEST(ProtocolLinter, EmptySessionHasNoFindings) { EXPECT_TRUE(lint_transactions({}, {}).empty()); }

TEST(ProtocolLinter, DescriptorFindingWithoutRows) {
  const std::vector<UsbDescriptorNode> descriptors{device("7")};
  const auto findings = lint_transactions(descriptors, {});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].title, "Invalid EP0 bMaxPacketSize0 (7)");
  EXPECT_EQ(findings[0].evidence, "USB 2.0 requires bMaxPacketSize0 to be 8, 16, 32, or 64 bytes (9 for USB 3.x).");
  EXPECT_EQ(findings[0].fix, "Set bMaxPacketSize0 = 64 for Full/High-Speed devices in your device descriptor table.");
  EXPECT_EQ(findings[0].rule_id, "lint.descriptor.invalid-ep0-mps");
  EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Error);
  EXPECT_FALSE(findings[0].tx_seq);
}

TEST(ProtocolLinter, Ep0PacketSizeValues) {
  struct Case {
    std::string value;
    std::optional<std::string> title;  // absent: passes or unreadable
  };
  const Case cases[] = {
      {"64", std::nullopt},
      {"64 bytes", std::nullopt},
      {"  32\tB", std::nullopt},
      {"9", std::nullopt},
      {"8", std::nullopt},
      {"16", std::nullopt},
      {"512 (2^9)", std::nullopt},  // USB 3.x's exponent, shown as the size
      {"0", "Invalid EP0 bMaxPacketSize0 (0)"},
      {"12", "Invalid EP0 bMaxPacketSize0 (12)"},
      {"128 bytes", "Invalid EP0 bMaxPacketSize0 (128)"},
      {"+7", "Invalid EP0 bMaxPacketSize0 (7)"},
      {"007", "Invalid EP0 bMaxPacketSize0 (7)"},
      {"65535", "Invalid EP0 bMaxPacketSize0 (65535)"},
      {"65536", std::nullopt},  // does not fit 16 bits
      {"sixty-four", std::nullopt},
      {"-8", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0x40", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<UsbDescriptorNode> descriptors{device(c.value)};
    const auto findings = lint_transactions(descriptors, {});
    if (c.title) {
      ASSERT_EQ(findings.size(), 1u) << c.value;
      EXPECT_EQ(findings[0].title, *c.title) << c.value;
    } else {
      EXPECT_TRUE(findings.empty()) << c.value;
    }
  }
}

TEST(ProtocolLinter, PacketSizeKeyPrecedence) {
  // The readable key wins even when the raw key would fail, and the raw key is
  // used only when the readable one is absent.
  std::vector<UsbDescriptorNode> descriptors{
      node("device-descriptor", {{"Max Packet Size", "64"}, {"bMaxPacketSize0", "7"}}),
      node("device-descriptor", {{"Max Packet Size", "words"}, {"bMaxPacketSize0", "7"}}),
      node("device-descriptor", {{"bMaxPacketSize0", "12"}}),
      node("device-descriptor", {{"Something", "3"}}),
  };
  const auto findings = lint_transactions(descriptors, {});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].title, "Invalid EP0 bMaxPacketSize0 (12)");
}

TEST(ProtocolLinter, BusPowerValues) {
  struct Case {
    TextMap fields;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {{{"Max Power", "500 mA"}}, std::nullopt},
      {{{"Max Power", "502 mA"}}, "USB 2.0 bus power exceeds 500 mA (502 mA)"},
      {{{"Max Power", "501"}}, "USB 2.0 bus power exceeds 500 mA (501 mA)"},
      {{{"bMaxPower", "510"}}, "USB 2.0 bus power exceeds 500 mA (510 mA)"},  // compared unchanged
      {{{"Max Power", "100 mA"}, {"bMaxPower", "900"}}, std::nullopt},
      {{{"Max Power", "4294967295"}}, "USB 2.0 bus power exceeds 500 mA (4294967295 mA)"},
      {{{"Max Power", "4294967296"}}, std::nullopt},
      {{{"Max Power", "-600"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<UsbDescriptorNode> descriptors{node("configuration-descriptor", c.fields)};
    const auto findings = lint_transactions(descriptors, {});
    if (c.title) {
      ASSERT_EQ(findings.size(), 1u);
      EXPECT_EQ(findings[0].title, *c.title);
      EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Warning);
      EXPECT_EQ(findings[0].rule_id, "lint.descriptor.high-bus-power");
      EXPECT_EQ(findings[0].evidence,
                "Host hubs may reject SET_CONFIGURATION when bMaxPower exceeds 500 mA on USB 2.0 ports.");
      EXPECT_EQ(findings[0].fix, "Clamp bMaxPower <= 250 (500 mA) or declare Self-Powered in bmAttributes.");
    } else {
      EXPECT_TRUE(findings.empty());
    }
  }
}

// A configuration sent at SuperSpeed may draw up to 900 mA. A full read
// shows its endpoint companions; its 9-byte header read shows none, and its
// device descriptor tells the speed instead, which outranks what the read
// shows.
TEST(ProtocolLinter, SuperSpeedConfigurationsMayDraw900mA) {
  const UsbDescriptorNode companion = node("ss-endpoint-companion", {});
  const UsbDescriptorNode endpoint = node("endpoint-descriptor", {}, {companion});
  const UsbDescriptorNode interface = node("interface-descriptor", {}, {endpoint});
  const struct {
    const char* power;
    bool companions;
    const char* device_ep0;  // the device descriptor's EP0 size, if the capture holds it
    std::size_t findings;
  } cases[] = {{"896 mA", true, nullptr, 0},      {"900 mA", true, nullptr, 0},     {"904 mA", true, nullptr, 1},
               {"896 mA", false, nullptr, 1},     {"896 mA", false, "512 (2^9)", 0}, {"904 mA", false, "512 (2^9)", 1},
               {"896 mA", true, "64", 1}};
  for (const auto& c : cases) {
    UsbDescriptorNode configuration = config(c.power);
    if (c.companions) configuration.children = {interface};
    std::vector<UsbDescriptorNode> descriptors{configuration};
    if (c.device_ep0) descriptors.push_back(device(c.device_ep0));
    EXPECT_EQ(lint_transactions(descriptors, {}).size(), c.findings)
        << c.power << " " << c.companions << " " << (c.device_ep0 ? c.device_ep0 : "-");
  }
}

TEST(ProtocolLinter, DescriptorWalkIsPreOrderAndReportsDuplicates) {
  // A configuration nested under another kind is still found; kinds must match exactly.
  const std::vector<UsbDescriptorNode> descriptors{
      node("bundle", {}, {config("600 mA"), device("3")}),
      device("5"),
      node("Device-Descriptor", {{"Max Packet Size", "1"}}),
      device("5"),
  };
  const auto findings = lint_transactions(descriptors, {});
  ASSERT_EQ(findings.size(), 4u);
  EXPECT_EQ(findings[0].title, "USB 2.0 bus power exceeds 500 mA (600 mA)");
  EXPECT_EQ(findings[1].title, "Invalid EP0 bMaxPacketSize0 (3)");
  EXPECT_EQ(findings[2].title, "Invalid EP0 bMaxPacketSize0 (5)");
  EXPECT_EQ(findings[3].title, "Invalid EP0 bMaxPacketSize0 (5)");
}

TEST(ProtocolLinter, ControlStallsAggregateIntoOneFinding) {
  Rows r;
  r.add(UsbTransferType::Control, 0);
  r.add(UsbTransferType::Control, -32);
  r.add(UsbTransferType::Control, -32);
  r.add(UsbTransferType::Control, static_cast<std::int32_t>(0xC0000004u));
  const auto findings = lint_transactions({}, r.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].title, "Control pipe EP0 STALL (3 occurrences)");
  EXPECT_EQ(findings[0].evidence,
            "Device stalled control request at Tx #2. Enumeration or class control queries can fail.");
  EXPECT_EQ(findings[0].fix,
            "Check your EP0 setup handler switch for missing descriptor indices (BOS/String/HID Report) or wrong "
            "wLength clamping.");
  EXPECT_EQ(findings[0].rule_id, "lint.protocol.ep0-stall");
  EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Error);
  EXPECT_EQ(findings[0].tx_seq, 2u);

  Rows one;
  one.add(UsbTransferType::Control, -32);
  EXPECT_EQ(lint_transactions({}, one.rows).at(0).title, "Control pipe EP0 STALL (1 occurrence)");
}

TEST(ProtocolLinter, BulkStallRecovery) {
  Rows r;
  r.add(UsbTransferType::Bulk, 0, "0x81 IN");
  r.add(UsbTransferType::Bulk, static_cast<std::int32_t>(0xC0000004u), "0x02 OUT");
  {
    const auto findings = lint_transactions({}, r.rows);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].title, "Bulk endpoint 0x02 OUT STALL (1 hit, unrecovered)");
    EXPECT_EQ(findings[0].evidence, "Bulk transfer failed with -EPIPE at Tx #2 on 0x02 OUT.");
    EXPECT_EQ(findings[0].fix,
              "Inspect firmware Bulk RX/TX ring buffer, invalid CBW/command payload length, and ensure DATA0/DATA1 "
              "toggle resets cleanly on CLEAR_FEATURE(ENDPOINT_HALT).");
    EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Error);
    EXPECT_EQ(findings[0].rule_id, "lint.protocol.bulk-stall");
    EXPECT_EQ(findings[0].tx_seq, 2u);
  }
  // Remote wake-up is not a recovery.
  r.clear_feature(1);
  EXPECT_EQ(lint_transactions({}, r.rows).at(0).title, "Bulk endpoint 0x02 OUT STALL (1 hit, unrecovered)");

  // ENDPOINT_HALT anywhere in the session counts, and stalls on every
  // endpoint add up; the title names each endpoint that stalled.
  r.clear_feature(0);
  r.add(UsbTransferType::Bulk, -32, "0x81 IN");
  r.add(UsbTransferType::Bulk, -32, "0x02 OUT");
  const auto findings = lint_transactions({}, r.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].title, "Bulk endpoints 0x02 OUT, 0x81 IN STALL (3 hits, recovered via CLEAR_FEATURE)");
  EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(findings[0].tx_seq, 2u);
}

// What clears a halted bulk endpoint: CLEAR_FEATURE(ENDPOINT_HALT), or the
// Windows stack's own reset of the pipe (a USBPcap record of the stack); an
// aborted pipe is no reset.
TEST(ProtocolLinter, BulkStallsRecoveredByWhateverClearsThem) {
  const struct Case {
    const char* name;
    UsbTransferType type;
    const char* summary;
    const char* ending;
  } cases[] = {
      {"reset and clear", UsbTransferType::Unknown, "URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL (0x001E)",
       ", recovered via pipe reset)"},
      {"clear stall", UsbTransferType::Unknown, "URB_FUNCTION_SYNC_CLEAR_STALL (0x0031) \u00b7 CANCEL",
       ", recovered via pipe reset)"},
      {"abort pipe", UsbTransferType::Unknown, "URB_FUNCTION_ABORT_PIPE (0x0002)", ", unrecovered)"},
      {"a transfer that reads so", UsbTransferType::Bulk, "URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL (0x001E)",
       ", unrecovered)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows r;
    r.add(UsbTransferType::Bulk, static_cast<std::int32_t>(0xC0000004u), "0x81 IN");
    r.add(c.type, 0, "0x81 IN").summary = c.summary;
    r.add(UsbTransferType::Bulk, static_cast<std::int32_t>(0xC0000004u), "0x02 OUT");
    const auto findings = lint_transactions({}, r.rows);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].title, std::string("Bulk endpoints 0x81 IN, 0x02 OUT STALL (2 hits") + c.ending);
    EXPECT_EQ(findings[0].severity, std::string_view(c.ending).starts_with(", recovered") ? DiagnosticSeverity::Warning
                                                                                          : DiagnosticSeverity::Error);
  }
}

// A bulk STALL the session's verdict excused (it ended the short data phase
// of a mass-storage command that passed) is shown as the other allowed
// STALLs are: an informational finding, and no bulk STALL error.
TEST(ProtocolLinter, ExcusedBulkStallsAreExpected) {
  Rows r;
  r.add(UsbTransferType::Bulk, -32, "0x81 IN").isError = false;
  r.add(UsbTransferType::Bulk, -32, "0x81 IN").isError = false;
  auto findings = lint_transactions({}, r.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].rule_id, kLintExpectedBulkStall);
  EXPECT_EQ(findings[0].title, "Expected bulk STALL (2 occurrences)");
  EXPECT_EQ(findings[0].evidence,
            "Tx #1 stalled 0x81 IN to end a data phase shorter than the host asked for; the command's status (CSW) "
            "passed.");
  EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Info);

  r.add(UsbTransferType::Bulk, -32, "0x02 OUT");  // a command that failed
  findings = lint_transactions({}, r.rows);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].title, "Bulk endpoint 0x02 OUT STALL (1 hit, unrecovered)");
  EXPECT_EQ(findings[0].tx_seq, 3u);
  EXPECT_EQ(findings[1].rule_id, kLintExpectedBulkStall);
}

// A control request the host cancelled after waiting a second or more timed
// out, on every platform; a quick cancel, a short read and a cancelled read
// of another type did not.
TEST(ProtocolLinter, TimedOutControlRequestsAreNamed) {
  Rows r;
  const auto control = [&r](std::int32_t status, std::uint64_t wait, UsbTransferType type = UsbTransferType::Control) {
    TransactionRow& row = r.add(type, status, "0x80 IN");
    row.setup = UsbSetupPacket{0x40, 0xA0, 0xE600, 0, 1};
    row.durationUs = wait;
  };
  control(-2, 999'999);
  control(-121, 5'000'000);
  control(-2, 5'000'000, UsbTransferType::Bulk);
  EXPECT_TRUE(lint_transactions({}, r.rows).empty());
  control(-2, 5'000'000);
  control(static_cast<std::int32_t>(0xC0010000u), 5'100'000);
  control(static_cast<std::int32_t>(0xE00002EBu), 1'000'000);
  control(-104, 5'049'999);
  const auto findings = lint_transactions({}, r.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].rule_id, kLintControlTimeout);
  EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Error);
  EXPECT_EQ(findings[0].tx_seq, 4u);
  EXPECT_EQ(findings[0].title, "Control request timed out after 5.0 s (4 occurrences)");
  EXPECT_EQ(findings[0].evidence.rfind("Tx #4: ", 0), 0u) << findings[0].evidence;
  EXPECT_NE(findings[0].evidence.find("the host cancelled it after 5.0 s (CANCEL (-2))."), std::string::npos)
      << findings[0].evidence;
}

TEST(ProtocolLinter, StallsOnOtherTypesAndMissingStatusAreIgnored) {
  Rows r;
  r.add(UsbTransferType::Interrupt, -32);
  r.add(UsbTransferType::Isochronous, -32);
  r.add(UsbTransferType::Unknown, -32);
  r.add(UsbTransferType::Bulk, std::nullopt);
  r.add(UsbTransferType::Control, std::nullopt);
  r.add(UsbTransferType::Bulk, -71);
  EXPECT_TRUE(lint_transactions({}, r.rows).empty());
}

TEST(ProtocolLinter, BabbleReportsItsFirstOccurrenceOnAnyType) {
  Rows r;
  r.add(UsbTransferType::Bulk, 0);
  r.add(UsbTransferType::Isochronous, -75);
  r.add(UsbTransferType::Interrupt, -75);
  const auto findings = lint_transactions({}, r.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].title, "Packet babble / overflow (-EOVERFLOW)");
  EXPECT_EQ(findings[0].evidence, "Tx #2 returned more bytes than the declared endpoint wMaxPacketSize.");
  EXPECT_EQ(findings[0].fix,
            "Chunk device TX writes to <= wMaxPacketSize and send a zero-length packet (ZLP) only when transfer size "
            "is an exact multiple.");
  EXPECT_EQ(findings[0].tx_seq, 2u);
  EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Error);
}

TEST(ProtocolLinter, InterruptJitterThresholdAndTies) {
  {
    Rows r;
    r.add(UsbTransferType::Interrupt).durationUs = 14999;
    r.add(UsbTransferType::Bulk).durationUs = 90000;
    r.add(UsbTransferType::Interrupt);  // no latency
    EXPECT_TRUE(lint_transactions({}, r.rows).empty());
  }
  {
    Rows r;
    r.add(UsbTransferType::Interrupt, 0, "0x83 IN").durationUs = 15000;
    const auto findings = lint_transactions({}, r.rows);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].title, "High Interrupt turnaround latency on 0x83 IN (15.0 ms)");
    EXPECT_EQ(findings[0].evidence,
              "Tx #1 exceeded 15 ms turnaround, indicating polling jitter or missed HID frames.");
    EXPECT_EQ(findings[0].fix,
              "Check Endpoint Descriptor bInterval and verify the firmware USB interrupt handler is not starved by "
              "flash/SPI/logging locks.");
    EXPECT_EQ(findings[0].rule_id, "lint.timing.interrupt-jitter");
    EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Warning);
  }
  {
    Rows r;
    r.add(UsbTransferType::Interrupt).durationUs = 16000;
    r.add(UsbTransferType::Interrupt).durationUs = 20000;
    r.add(UsbTransferType::Interrupt).durationUs = 20000;
    r.add(UsbTransferType::Interrupt).durationUs = 17460;
    const auto findings = lint_transactions({}, r.rows);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].tx_seq, 2u);
    EXPECT_EQ(findings[0].title, "High Interrupt turnaround latency on 0x81 IN (20.0 ms)");
  }
}

TEST(ProtocolLinter, FindingsKeepTheirFixedOrder) {
  Rows r;
  r.add(UsbTransferType::Interrupt).durationUs = 30000;
  r.add(UsbTransferType::Bulk, -75);
  r.add(UsbTransferType::Bulk, -32, "0x01 OUT");
  r.add(UsbTransferType::Control, -32, "0x80 IN");
  r.add(UsbTransferType::Bulk, -32, "0x81 IN").isError = false;
  r.add(UsbTransferType::Control, -2, "0x80 IN").durationUs = 5'000'000;
  const std::vector<UsbDescriptorNode> descriptors{device("12")};
  const auto findings = lint_transactions(descriptors, r.rows);
  ASSERT_EQ(findings.size(), 7u);
  EXPECT_EQ(findings[0].rule_id, kLintInvalidEp0Mps);
  EXPECT_EQ(findings[1].rule_id, kLintControlTimeout);
  EXPECT_EQ(findings[1].tx_seq, 6u);
  EXPECT_EQ(findings[2].rule_id, kLintEp0Stall);
  EXPECT_EQ(findings[2].tx_seq, 4u);
  EXPECT_EQ(findings[3].rule_id, kLintBulkStall);
  EXPECT_EQ(findings[4].rule_id, kLintBabbleOverflow);
  EXPECT_EQ(findings[5].rule_id, kLintInterruptJitter);
  EXPECT_EQ(findings[6].rule_id, kLintExpectedBulkStall);
}

// Only an interrupt transfer the host sends measures a turnaround: an IN
// waits until the device has data, and a cancelled URB until it is taken back.
TEST(ProtocolLinter, MacStallsCountAsStalls) {
  for (std::uint32_t status : {0xE000404Fu, 0xE0005000u}) {
    Rows r;
    r.add(UsbTransferType::Control, static_cast<std::int32_t>(status), "0x80 IN");
    const auto findings = lint_transactions({}, r.rows);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule_id, kLintEp0Stall);
  }
}

TEST(ProtocolLinter, InterruptLatencySkipsPollingAndCancelledUrbs) {
  Rows r;
  TransactionRow& polling = r.add(UsbTransferType::Interrupt, 0, "0x81 IN");
  polling.direction = UsbDirection::In;
  polling.durationUs = 900000;
  for (std::int32_t cancelled : {-2, -104, static_cast<std::int32_t>(0xC0010000u)}) {
    TransactionRow& row = r.add(UsbTransferType::Interrupt, cancelled, "0x02 OUT");
    row.direction = UsbDirection::Out;
    row.durationUs = 800000;
  }
  EXPECT_TRUE(lint_transactions({}, r.rows).empty());
  TransactionRow& sent = r.add(UsbTransferType::Interrupt, 0, "0x02 OUT");
  sent.direction = UsbDirection::Out;
  sent.durationUs = 25000;
  const auto findings = lint_transactions({}, r.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].tx_seq, 5u);
}

// A control STALL is the EP0 STALL error when the session's verdict counts
// its row as an error, and informational when the verdict excused it (the
// specification allows it), whatever the descriptors alone would say; the
// note names why it was allowed.
TEST(ProtocolLinter, ControlStallsFollowTheRowsVerdict) {
  struct Case {
    const char* name;
    UsbSetupPacket setup;
    bool is_error;       // the verdict on the row
    const char* reason;  // in the note of an excused STALL
  };
  const Case cases[] = {
      {"device qualifier", {0x80, 0x06, 0x0600, 0, 10}, false, "GET_DESCRIPTOR(Device Qualifier)"},
      // The session knows the device runs at high speed: it must answer.
      {"device qualifier of a high-speed device", {0x80, 0x06, 0x0600, 0, 10}, true, nullptr},
      {"other speed configuration", {0x80, 0x06, 0x0700, 0, 9}, false, "GET_DESCRIPTOR(Other Speed Configuration)"},
      {"BOS", {0x80, 0x06, 0x0F00, 0, 5}, true, nullptr},
      {"hub port status", {0xA3, 0x00, 0x0000, 5, 4}, false, "a hub port request"},
      {"configuration", {0x80, 0x06, 0x0200, 0, 9}, true, nullptr},
      {"HID report", {0x81, 0x06, 0x2200, 0, 64}, true, nullptr},
      // The descriptors tell of a boot keyboard, which must support SET_IDLE;
      // the session knew better.
      {"SET_IDLE", {0x21, 0x0A, 0, 0, 0}, false, "HID SET_IDLE"},
  };
  UsbDescriptorNode version = node("device-descriptor", {{"USB Version", "2.00"}});
  version.deviceKey = "linux:1:4";
  UsbDescriptorNode keyboard =
      node("interface-descriptor", {{"Interface", "0"}, {"Class Code", "0x03"}, {"Subclass", "1"}, {"Protocol", "1"}});
  keyboard.deviceKey = "linux:1:4";
  const std::vector<UsbDescriptorNode> descriptors{version, keyboard};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows r;
    TransactionRow& row = r.add(UsbTransferType::Control, -32, "0x80 IN");
    row.setup = c.setup;
    row.deviceKey = "linux:1:4";
    row.isError = c.is_error;
    const auto findings = lint_transactions(descriptors, r.rows);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule_id, c.is_error ? kLintEp0Stall : kLintExpectedStall);
    EXPECT_EQ(findings[0].severity, c.is_error ? DiagnosticSeverity::Error : DiagnosticSeverity::Info);
    EXPECT_EQ(findings[0].tx_seq, 1u);
    if (c.reason) {
      EXPECT_EQ(findings[0].evidence.rfind(std::string("Tx #1 stalled ") + c.reason, 0), 0u) << findings[0].evidence;
    }
  }
}

// No finding of Error severity rests on a row the session does not count as
// an error: each rule's trigger, once as an error and once excused.
TEST(ProtocolLinter, OnlyErrorRowsMakeErrorFindings) {
  struct Case {
    const char* name;
    std::string_view rule;
    void (*add)(Rows&);
  };
  const Case cases[] = {
      {"control STALL", kLintEp0Stall,
       [](Rows& r) { r.add(UsbTransferType::Control, -32, "0x80 IN").setup = UsbSetupPacket{0x80, 6, 0x0200, 0, 9}; }},
      {"bulk STALL", kLintBulkStall, [](Rows& r) { r.add(UsbTransferType::Bulk, -32, "0x81 IN"); }},
      {"babble", kLintBabbleOverflow, [](Rows& r) { r.add(UsbTransferType::Bulk, -75, "0x81 IN"); }},
      {"timeout", kLintControlTimeout,
       [](Rows& r) {
         TransactionRow& row = r.add(UsbTransferType::Control, -2, "0x80 IN");
         row.setup = UsbSetupPacket{0xC0, 0xA0, 0, 0, 1};
         row.durationUs = 5'000'000;
       }},
      {"enumeration", kLintEnumerationFailed,
       [](Rows& r) {
         TransactionRow& row = r.add(UsbTransferType::Control, -71, "0x80 IN");
         row.setup = UsbSetupPacket{0x80, 6, 0x0100, 0, 64};
         row.deviceKey = "linux:2:9";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows r;
    c.add(r);
    auto findings = lint_transactions({}, r.rows);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule_id, c.rule);
    EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Error);

    r.rows[0].isError = false;
    findings = lint_transactions({}, r.rows);
    for (const LintFinding& f : findings) EXPECT_NE(f.severity, DiagnosticSeverity::Error) << f.title;
    TransactionLint running;
    running.note_row(0, r.rows[0]);
    EXPECT_EQ(running.findings({}, r.rows), findings);
  }
}

// Descriptor requests that get no answer are a failed enumeration, named
// with the request and what its status means; an answered retry makes it a
// warning.
TEST(ProtocolLinter, FailedEnumerationIsNamed) {
  const UsbSetupPacket device_descriptor{0x80, 0x06, 0x0100, 0, 64};
  Rows r;
  for (std::int32_t status : {-62, -71, -110}) {
    TransactionRow& row = r.add(UsbTransferType::Control, status, "0x80 IN");
    row.setup = device_descriptor;
    row.deviceKey = "linux:3:0";
  }
  auto findings = lint_transactions({}, r.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].rule_id, kLintEnumerationFailed);
  EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Error);
  EXPECT_EQ(findings[0].tx_seq, 1u);
  EXPECT_EQ(findings[0].title, "Enumeration failed on Bus 3 Addr 0: GET_DESCRIPTOR(Device) ETIME (-62)");
  EXPECT_NE(findings[0].evidence.find("No response packet within the bus turn-around time"), std::string::npos);
  EXPECT_NE(findings[0].evidence.find("3 enumeration requests failed and none was answered later"), std::string::npos);

  TransactionRow& retry = r.add(UsbTransferType::Control, 0, "0x80 IN");
  retry.setup = device_descriptor;
  retry.deviceKey = "linux:3:0";
  findings = lint_transactions({}, r.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(findings[0].title.rfind("Enumeration retried", 0), 0u);

  // A Windows device that does not respond, shown with its code in hex.
  Rows windows;
  TransactionRow& row = windows.add(UsbTransferType::Control, static_cast<std::int32_t>(0xC0000005u), "0x80 IN");
  row.setup = device_descriptor;
  row.deviceKey = "windows:1:2";
  findings = lint_transactions({}, windows.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].title, "Enumeration failed on Bus 1 Addr 2: GET_DESCRIPTOR(Device) NO_RESP (0xC0000005)");

  // A bus recorded on two interfaces, written in blocks: the copy of an
  // answer from before the failure comes after it, and answers no retry.
  Rows copies;
  for (const std::uint8_t interface : {0, 1}) {
    for (const std::int32_t status : {0, -71}) {
      TransactionRow& copy = copies.add(UsbTransferType::Control, status, "0x80 IN");
      copy.setup = device_descriptor;
      copy.deviceKey = "linux:3:0";
      copy.captureInterface = interface;
    }
  }
  findings = lint_transactions({}, copies.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Error);
  EXPECT_EQ(findings[0].title.rfind("Enumeration failed", 0), 0u);
  TransactionLint running;
  for (std::size_t i = 0; i < copies.rows.size(); ++i) running.note_row(i, copies.rows[i]);
  EXPECT_EQ(running.findings({}, copies.rows), findings);
}

// A request the device left unanswered as it left the bus (the verdict
// excused it) was answered later when an enumeration on the same bus, as the
// same capture interface recorded it, began after it: a warning that says
// so. Without such an enumeration nothing is left to report.
TEST(ProtocolLinter, EnumerationOfADeviceThatLeftIsAnsweredLater) {
  const UsbSetupPacket device_descriptor{0x80, 0x06, 0x0100, 0, 64};
  const UsbSetupPacket set_address{0x00, 0x05, 18, 0, 0};
  const UsbSetupPacket string_descriptor{0x80, 0x06, 0x0302, 0x0409, 255};
  struct Later {
    UsbSetupPacket setup;
    const char* device;
    std::uint8_t interface;
  };
  struct Case {
    const char* name;
    std::vector<Later> later;
    std::optional<std::uint64_t> answered_at;  // the Tx the warning names
  };
  const Case cases[] = {
      {"enumerated again at a new address", {{device_descriptor, "linux:8:0", 0}, {set_address, "linux:8:0", 0}}, 4},
      {"address given first", {{set_address, "linux:8:0", 0}, {device_descriptor, "linux:8:18", 0}}, 4},
      {"enumerated again at its address", {{device_descriptor, "linux:8:17", 0}}, 4},
      {"nothing later", {}, std::nullopt},
      {"another bus", {{device_descriptor, "linux:9:0", 0}}, std::nullopt},
      {"another capture interface", {{device_descriptor, "linux:8:0", 1}}, std::nullopt},
      {"another device's string", {{string_descriptor, "linux:8:3", 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows r;
    // An enumeration from before the device left answers nothing.
    TransactionRow& before = r.add(UsbTransferType::Control, 0, "0x80 IN");
    before.setup = device_descriptor;
    before.deviceKey = "linux:8:0";
    for (int i = 0; i < 2; ++i) {
      TransactionRow& gone = r.add(UsbTransferType::Control, -62, "0x80 IN");
      gone.setup = device_descriptor;
      gone.deviceKey = "linux:8:17";
      gone.isError = false;
    }
    for (const Later& l : c.later) {
      TransactionRow& row = r.add(UsbTransferType::Control, 0, "0x80 IN");
      row.setup = l.setup;
      row.deviceKey = l.device;
      row.captureInterface = l.interface;
    }
    const auto findings = lint_transactions({}, r.rows);
    TransactionLint running;
    for (std::size_t i = 0; i < r.rows.size(); ++i) running.note_row(i, r.rows[i]);
    EXPECT_EQ(running.findings({}, r.rows), findings);
    if (!c.answered_at) {
      EXPECT_TRUE(findings.empty()) << findings.at(0).title;
      continue;
    }
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule_id, kLintEnumerationFailed);
    EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Warning);
    EXPECT_EQ(findings[0].tx_seq, 2u);
    EXPECT_EQ(findings[0].title, "Enumeration retried on Bus 8 Addr 17: GET_DESCRIPTOR(Device) ETIME (-62)");
    EXPECT_NE(findings[0].evidence.find("2 enumeration requests failed as the device left the bus, then it "
                                        "enumerated again and was answered later (Tx #" +
                                        std::to_string(*c.answered_at) + ")."),
              std::string::npos)
        << findings[0].evidence;
  }

  // A request the verdict counts as an error is the failure, whatever
  // else left the bus.
  Rows mixed;
  for (const bool error : {false, true}) {
    TransactionRow& row = mixed.add(UsbTransferType::Control, -71, "0x80 IN");
    row.setup = device_descriptor;
    row.deviceKey = error ? "linux:8:5" : "linux:8:17";
    row.isError = error;
  }
  mixed.add(UsbTransferType::Control, 0, "0x80 IN").setup = set_address;
  mixed.rows.back().deviceKey = "linux:8:0";
  const auto findings = lint_transactions({}, mixed.rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].severity, DiagnosticSeverity::Error);
  EXPECT_EQ(findings[0].tx_seq, 2u);
  EXPECT_EQ(findings[0].title.rfind("Enumeration failed on Bus 8 Addr 5", 0), 0u) << findings[0].title;
}

// A live session notes its rows as batches add and change them: the running
// findings equal a whole pass after every step, whatever the order in which
// rows complete, change device or meet the descriptor that classes a stall.
TEST(ProtocolLinter, RunningFindingsEqualAWholePass) {
  const UsbSetupPacket device_descriptor{0x80, 0x06, 0x0100, 0, 64};
  const UsbSetupPacket bos{0x80, 0x06, 0x0F00, 0, 5};
  Rows done;  // every row as it ends up
  const auto control = [&](UsbSetupPacket setup, std::int32_t status, const char* device) -> TransactionRow& {
    TransactionRow& row = done.add(UsbTransferType::Control, status, "0x80 IN");
    row.setup = setup;
    row.deviceKey = device;
    return row;
  };
  // A device that left, and came back at a new address.
  control(device_descriptor, -62, "linux:2:7").isError = false;
  control(device_descriptor, -62, "linux:2:7").isError = false;
  control({0x00, 0x05, 8, 0, 0}, 0, "linux:2:0");
  control(device_descriptor, -71, "linux:1:0");
  control(device_descriptor, 0, "linux:1:0");
  control(device_descriptor, -110, "linux:1:0");
  control(device_descriptor, 0, "linux:1:0");
  control(bos, -32, "linux:1:4");
  control({0x80, 0x06, 0x0600, 0, 10}, -32, "linux:1:4").isError = false;  // allowed
  control({0x80, 0x06, 0x2200, 0, 64}, -32, "linux:1:4");
  done.add(UsbTransferType::Bulk, -32, "0x02 OUT");
  done.add(UsbTransferType::Bulk, -32, "0x81 IN");
  done.add(UsbTransferType::Bulk, -32, "0x81 IN").isError = false;  // ended a mass-storage data phase
  done.clear_feature(0);
  done.add(UsbTransferType::Unknown, 0, "0x02 OUT").summary = "URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL (0x001E)";
  for (std::uint64_t wait : {5'000'000u, 999'999u}) {
    TransactionRow& row = done.add(UsbTransferType::Control, -2, "0x80 IN");
    row.setup = UsbSetupPacket{0xC0, 0x01, 0, 0, 64};
    row.durationUs = wait;
  }
  done.add(UsbTransferType::Interrupt, -75);
  done.add(UsbTransferType::Bulk, -75);
  for (std::uint64_t duration : {16000u, 20000u, 20000u, 15000u}) {
    TransactionRow& row = done.add(UsbTransferType::Interrupt, 0, "0x03 OUT");
    row.direction = UsbDirection::Out;
    row.durationUs = duration;
  }
  UsbDescriptorNode version = node("device-descriptor", {{"USB Version", "2.00"}});
  version.deviceKey = "linux:1:4";

  for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    // Rows arrive pending (no status or duration yet) in order, and complete
    // later in any order; an address-0 row moves to its device midway.
    std::vector<TransactionRow> rows;
    std::vector<std::size_t> pending;
    std::vector<UsbDescriptorNode> descriptors;
    TransactionLint tally;
    const auto check = [&] {
      ASSERT_EQ(tally.findings(descriptors, rows), lint_transactions(descriptors, rows)) << rows.size() << " rows";
    };
    while (rows.size() < done.rows.size() || !pending.empty()) {
      const bool add = rows.size() < done.rows.size() && (pending.empty() || rng() % 2 == 0);
      if (add) {
        TransactionRow row = done.rows[rows.size()];
        row.status.reset();
        row.durationUs.reset();
        pending.push_back(rows.size());
        rows.push_back(row);
        tally.note_row(rows.size() - 1, rows.back());
      } else {
        const std::size_t pick = rng() % pending.size();
        const std::size_t position = pending[pick];
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(pick));
        rows[position] = done.rows[position];
        tally.note_row(position, rows[position]);
      }
      if (rows.size() == 6 && descriptors.empty()) {
        descriptors.push_back(version);
        tally.note_descriptors(descriptors, rows);
      }
      check();
    }
    // The failed requests' device becomes the one the answers came from.
    rows[4].deviceKey = "linux:1:5";
    tally.note_row(4, rows[4]);
    check();
    // The enumeration after the device left turns out to be another bus's.
    rows[2].deviceKey = "linux:3:0";
    tally.note_row(2, rows[2]);
    check();
    // The device's version changes what its BOS stalls mean.
    descriptors[0].fields["USB Version"] = "2.10";
    tally.note_descriptors(descriptors, rows);
    check();
  }
}

}  // namespace
}  // namespace quillon
