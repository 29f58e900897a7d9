/*
 * Pins the exact summary text and badge that summarize_transaction gives a row, and how
 * join_with_middle_dot joins lines. Small builders make rows and events with just the fields a
 * case needs, and tables run them through the function, with a null event unless decoded events
 * are what is tested. The tests follow the order of precedence: setup packet, decoded event, then
 * the transfer itself. Texts are compared whole, so a change of wording has to be made here too.
 */
#include "domain/transaction/summary.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Takes the ASCII text before the hex, the reverse of from_texts. Packet ids stay unset, and
// without a submitPacketId the row is not awaiting IN data, so its actual length is shown.
TransactionRow row_of(UsbTransferType type, UsbDirection direction, std::uint64_t actual, std::uint64_t requested,
                      std::string ascii = "", std::string hex = "") {
  TransactionRow row;
  row.transferType = type;
  row.direction = direction;
  row.actualLength = actual;
  row.requestedLength = requested;
  row.payloadPreview = PayloadPreview::from_texts(std::move(hex), std::move(ascii));
  return row;
}

// Each row is IN with nothing moved, even for a host-to-device type such as 0x21, so an expected
// size such as 18 B cannot come from actualLength. wIndex is left at its default, expected as
// idx=0x0000 or if=0.
TransactionRow control_row(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t length) {
  TransactionRow row = row_of(UsbTransferType::Control, UsbDirection::In, 0, length);
  UsbSetupPacket s;
  s.bmRequestType = type;
  s.bRequest = request;
  s.wValue = value;
  s.wLength = length;
  row.setup = s;
  return row;
}

DecodedEvent event_of(std::string decoder, std::string summary) {
  DecodedEvent e;
  e.decoder = std::move(decoder);
  e.summary = std::move(summary);
  return e;
}

TEST(TransactionSummary, ControlRequests) {
  struct Case {
    TransactionRow row;
    std::optional<std::int32_t> status;
    std::string_view summary, badge;
  };
  // The first rows share one setup packet (0x0100 >> 8 = 1, the device descriptor) and vary the
  // status: 0 and the positive 3 add nothing, while -1073741536, the signed form of 0xC0000120,
  // adds CANCEL. The type byte 0x21 cannot tell HID from CDC, so the request code has to; 0x01
  // matches neither and gets the plain CLASS text. 0x60 has type bits 3, neither standard, class
  // nor vendor.
  const Case cases[] = {
      {control_row(0x80, 0x06, 0x0100, 18), -32, "GET_DESCRIPTOR (Device \u00b7 18 B) \u00b7 STALL", "ENUM"},
      {control_row(0x80, 0x06, 0x0100, 18), 0, "GET_DESCRIPTOR (Device \u00b7 18 B)", "ENUM"},
      {control_row(0x80, 0x06, 0x0100, 18), 3, "GET_DESCRIPTOR (Device \u00b7 18 B)", "ENUM"},
      {control_row(0x80, 0x06, 0x0100, 18), -115, "GET_DESCRIPTOR (Device \u00b7 18 B) \u00b7 PENDING", "ENUM"},
      {control_row(0x80, 0x06, 0x0100, 18), -1073741536, "GET_DESCRIPTOR (Device \u00b7 18 B) \u00b7 CANCEL", "ENUM"},
      {control_row(0xC0, 0x5A, 0, 4), std::nullopt, "VENDOR 0x5A \u00b7 val=0x0000 idx=0x0000 (4 B)", "VEND"},
      {control_row(0x21, 0x0A, 0, 0), std::nullopt, "HID SET_IDLE (dur=0 ms, if=0)", "HID"},
      {control_row(0x21, 0x22, 1, 0), std::nullopt, "CDC SET_CTRL_LINE (DTR=1 RTS=0)", "CDC"},
      {control_row(0xA1, 0xFE, 0, 1), std::nullopt, "MSC GET_MAX_LUN (if=0)", "MSC"},
      {control_row(0x21, 0x01, 0, 0), std::nullopt, "CLASS 0x01 \u00b7 val=0x0000 idx=0x0000 (0 B)", "CTRL"},
      {control_row(0x60, 0x01, 0, 2), std::nullopt, "CTRL 0x01 (2 B)", "CTRL"},
  };
  // Copied, since the table is const and the status still has to go into the row.
  for (Case c : cases) {
    c.row.status = c.status;
    const TransactionSummary s = summarize_transaction(c.row, nullptr);
    EXPECT_EQ(s.summary, c.summary);
    EXPECT_EQ(s.badge, c.badge) << c.summary;
  }
}

// The event has a text and a badge of its own, and neither may show: the setup packet decides
// both.
TEST(TransactionSummary, SetupWinsOverDecodedEvent) {
  const DecodedEvent hid = event_of("hid", "Key Press a");
  const TransactionSummary s = summarize_transaction(control_row(0x80, 0x06, 0x0100, 18), &hid);
  EXPECT_EQ(s.summary, "GET_DESCRIPTOR (Device \u00b7 18 B)");
  EXPECT_EQ(s.badge, "ENUM");
}

TEST(TransactionSummary, DecodedEvents) {
  struct Case {
    std::string decoder;
    std::string summary;
    std::string_view expected, badge;
  };
  // An unmatched decoder keeps the event's text but falls back to the badge of the bulk row. In
  // the last case the blank line is dropped and the ends are trimmed, while the tab inside the
  // second line stays.
  const Case cases[] = {
      {"hid", "Key Press: a", "Key Press: a", "HID"},
      {"cdc", "AT Command: AT+GMR", "AT Command: AT+GMR", "CDC"},
      {"msc", "x", "x", "MSC"},
      {"storage", "x", "x", "MSC"},
      {"mass-storage", "SCSI READ(10)", "SCSI READ(10)", "MSC"},
      {"uvc", "x", "x", "UVC"},
      {"video", "x", "x", "UVC"},
      {"HID", "x", "x", "BULK"},  // decoder names compare exactly
      {"other", "x", "x", "BULK"},
      {"cdc", "  first line\r\n\n  second\tline \n", "first line \u00b7 second\tline", "CDC"},
  };
  // Has a length and a readable preview, so falling through to the transfer text would show as a
  // mismatch.
  TransactionRow row = row_of(UsbTransferType::Bulk, UsbDirection::In, 64, 64, "Hello, world", "48 65");
  for (const Case& c : cases) {
    const DecodedEvent e = event_of(c.decoder, c.summary);
    const TransactionSummary s = summarize_transaction(row, &e);
    EXPECT_EQ(s.summary, c.expected) << c.decoder;
    EXPECT_EQ(s.badge, c.badge) << c.decoder;
  }
  row.status = -71;
  const DecodedEvent e = event_of("cdc", "line one\nline two");
  EXPECT_EQ(summarize_transaction(row, &e).summary, "line one \u00b7 line two \u00b7 EPROTO");
}

TEST(TransactionSummary, TransferTexts) {
  const std::string long_text = "The quick brown fox jumps over the lazy dog";  // 43 characters
  const std::string long_hex = "00 01 02 03 04 05 06 07 08 09 0a 0b";
  struct Case {
    TransactionRow row;
    std::string_view summary, badge;
  };
  // With nothing moved, 0 of 512 asked gives 0/512 B and 0 of 0 gives ZLP. The preview follows as
  // quoted text if enough of it is readable, else as hex in brackets, and is left out if there is
  // no hex either. " a b " is quoted only because spaces count: its letters alone would be two,
  // too few. The long text is cut to 36 characters, the long hex to 10 of its 12 bytes.
  const Case cases[] = {
      {row_of(UsbTransferType::Bulk, UsbDirection::In, 64, 64, "Hello world.....", "48"),
       "Bulk IN (64 B) \u00b7 \"Hello world.....\"", "BULK"},
      {row_of(UsbTransferType::Interrupt, UsbDirection::Out, 0, 0), "Interrupt OUT (ZLP)", "INTR"},
      // A failed transfer that brought nothing back had no zero-length packet either.
      {[] {
         // As a signed 32-bit number 0xC0000011 is -1073741807, negative and so a failure, which
         // turns ZLP into 0 B.
         TransactionRow r = row_of(UsbTransferType::Interrupt, UsbDirection::In, 0, 0);
         r.status = static_cast<std::int32_t>(0xC0000011u);
         return r;
       }(),
       "Interrupt IN (0 B) \u00b7 XACT", "INTR"},
      {row_of(UsbTransferType::Bulk, UsbDirection::In, 0, 512), "Bulk IN (0/512 B)", "BULK"},
      {row_of(UsbTransferType::Isochronous, UsbDirection::Unknown, 3, 0), "Isochronous ? (3 B)", "ISO"},
      {row_of(UsbTransferType::Unknown, UsbDirection::In, 1, 0), "Unknown IN (1 B)", "USB"},
      {row_of(UsbTransferType::Control, UsbDirection::In, 1, 0), "Control IN (1 B)", "CTRL"},
      // Two readable characters are not enough; three are, and the dots stay.
      {row_of(UsbTransferType::Bulk, UsbDirection::In, 6, 0, "....ab", "00 00 00 00 61 62"),
       "Bulk IN (6 B) \u00b7 [00 00 00 00 61 62]", "BULK"},
      {row_of(UsbTransferType::Bulk, UsbDirection::In, 6, 0, "...abc", "00 00 00 61 62 63"),
       "Bulk IN (6 B) \u00b7 \"...abc\"", "BULK"},
      // Spaces count as readable but a preview of only spaces is empty once trimmed.
      {row_of(UsbTransferType::Bulk, UsbDirection::In, 4, 0, "    ", "20 20 20 20"),
       "Bulk IN (4 B) \u00b7 [20 20 20 20]", "BULK"},
      {row_of(UsbTransferType::Bulk, UsbDirection::In, 5, 0, " a b ", "20 61 20 62 20"),
       "Bulk IN (5 B) \u00b7 \"a b\"", "BULK"},
      {row_of(UsbTransferType::Bulk, UsbDirection::In, 43, 0, long_text, "54"),
       "Bulk IN (43 B) \u00b7 \"The quick brown fox jumps over the l\"", "BULK"},
      {row_of(UsbTransferType::Bulk, UsbDirection::Out, 12, 0, "............", long_hex),
       "Bulk OUT (12 B) \u00b7 [00 01 02 03 04 05 06 07 08 09]", "BULK"},
      {row_of(UsbTransferType::Bulk, UsbDirection::Out, 12, 0, "............", ""), "Bulk OUT (12 B)", "BULK"},
  };
  for (const Case& c : cases) {
    const TransactionSummary s = summarize_transaction(c.row, nullptr);
    EXPECT_EQ(s.summary, c.summary);
    EXPECT_EQ(s.badge, c.badge) << c.summary;
  }
}

TEST(TransactionSummary, StatusPartOnTransfers) {
  // One row is reused with only its status replaced, so 0/64 B must stay the same throughout. -5
  // gets the general label ERROR, and 0 takes the label away.
  TransactionRow row = row_of(UsbTransferType::Bulk, UsbDirection::Out, 0, 64);
  row.status = -32;
  EXPECT_EQ(summarize_transaction(row, nullptr).summary, "Bulk OUT (0/64 B) \u00b7 STALL");
  row.status = -115;
  EXPECT_EQ(summarize_transaction(row, nullptr).summary, "Bulk OUT (0/64 B) \u00b7 PENDING");
  row.status = -5;
  EXPECT_EQ(summarize_transaction(row, nullptr).summary, "Bulk OUT (0/64 B) \u00b7 ERROR");
  row.status = 0;
  EXPECT_EQ(summarize_transaction(row, nullptr).summary, "Bulk OUT (0/64 B)");
}

// A cancelled transfer brought nothing back and a waiting one has received
// nothing yet: neither reads as a zero-length packet or a received length.
TEST(TransactionSummary, CancelledAndWaitingTransfers) {
  struct Case {
    const char* name;
    TransactionRow row;
    std::optional<std::int32_t> status;
    bool waiting;
    std::string_view summary;
  };
  // The cancelled wording does not hang on the label: -104 is labelled RESET, yet reads as
  // cancelled, with the asked length added when it is not 0. The waiting IN row already carries an
  // actual length of 64, which must not read as received.
  const Case cases[] = {
      {"Windows cancel, nothing asked", row_of(UsbTransferType::Interrupt, UsbDirection::In, 0, 0),
       static_cast<std::int32_t>(0xC0010000u), false, "Interrupt IN (cancelled) \u00b7 CANCEL"},
      {"Linux unlink with the length asked", row_of(UsbTransferType::Bulk, UsbDirection::In, 0, 512), -2, false,
       "Bulk IN (cancelled, 512 B asked) \u00b7 CANCEL"},
      {"unlinked by the driver", row_of(UsbTransferType::Interrupt, UsbDirection::In, 0, 8), -104, false,
       "Interrupt IN (cancelled, 8 B asked) \u00b7 RESET"},
      {"macOS abort", row_of(UsbTransferType::Bulk, UsbDirection::Out, 0, 0), static_cast<std::int32_t>(0xE00002EBu),
       false, "Bulk OUT (cancelled) \u00b7 ABORTED"},
      {"waiting IN submission", row_of(UsbTransferType::Bulk, UsbDirection::In, 64, 64), std::nullopt, true,
       "Bulk IN (64 B requested)"},
      {"waiting, nothing asked", row_of(UsbTransferType::Interrupt, UsbDirection::In, 0, 0), std::nullopt, true,
       "Interrupt IN (\u2014)"},
      {"waiting OUT submission: its data went out", row_of(UsbTransferType::Bulk, UsbDirection::Out, 4, 4),
       std::nullopt, true, "Bulk OUT (4 B)"},
      {"completed", row_of(UsbTransferType::Bulk, UsbDirection::In, 13, 64), 0, false, "Bulk IN (13 B)"},
  };
  for (Case c : cases) {
    c.row.status = c.status;
    c.row.submitPacketId = "packet-0";
    // Without this id an IN row counts as still waiting.
    if (!c.waiting) c.row.completePacketId = "packet-1";
    EXPECT_EQ(summarize_transaction(c.row, nullptr).summary, c.summary) << c.name;
  }
}

TEST(JoinWithMiddleDot, Cases) {
  // CR LF leaves an empty piece that has to vanish, or "a" and "b" would get two dots between
  // them. The no-break, em and ideographic spaces take two or three bytes each in UTF-8, so
  // trimming has to go by whole characters.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"  one line  ", "one line"},
      {"a\nb", "a \u00b7 b"},
      {"a\r\nb\rc", "a \u00b7 b \u00b7 c"},
      {"\n\n  \n", ""},
      {"\u00a0a\u2003\n\u3000b", "a \u00b7 b"},
      {"a \u00b7 b\nc", "a \u00b7 b \u00b7 c"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(join_with_middle_dot(text), expected) << text;
}

}  // namespace
}  // namespace quillon
