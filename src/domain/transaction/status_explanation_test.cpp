/*
 * Pins how a raw signed 32-bit transfer status becomes text: its label, title, meaning and hint,
 * its printed code, and whether it counts as a cancellation or a timeout. Most cases are tables
 * walked by a loop, with the status streamed into the failure message because all entries share
 * the same assertion lines. Codes written as unsigned or 64-bit values are cast to the signed
 * field type before each call. The last test builds whole rows, since a timeout depends on
 * transfer type and wait as well as on status.
 */
#include "domain/transaction/status_explanation.h"

#include <gtest/gtest.h>

#include <ios>
#include <utility>

#include "usb-core/stats/failed_transfer.h"

namespace quillon {
namespace {

// Windows codes lie above INT32_MAX when read as unsigned, so a braced initializer would reject
// them as narrowing to int32_t. The cast keeps the bits: 0xC0000004 is 3221225476, and less 2^32
// it becomes -1073741820.
constexpr std::int32_t windows(std::uint32_t code) { return static_cast<std::int32_t>(code); }

TEST(StatusExplanation, Labels) {
  struct Case {
    std::int32_t status;
    std::string_view label;
    bool is_error;
  };
  // The last entries probe the fallbacks at both ends of each range: 1 and INT32_MAX give STATUS,
  // -1 and INT32_MIN give ERROR. 0xC0000002 shows that a code in the Windows range without its own
  // label also falls to ERROR.
  const Case cases[] = {
      {0, "OK", false},
      {-32, "STALL", true},
      {windows(0xC0000004), "STALL", true},
      {windows(0xC0000001), "CRC", true},
      {windows(0xC0000005), "NO_RESP", true},
      {windows(0xC0000006), "BAD_PID", true},
      {windows(0xC000000C), "BABBLE", true},
      {windows(0xC0000010), "XACT", true},
      {windows(0xC0000120), "CANCEL", true},
      {windows(0xC0010000), "CANCEL", true},
      {windows(0xC0000011), "XACT", true},
      {-121, "SHORT", true},
      {-115, "PENDING", false},
      {-110, "TIMEOUT", true},
      {-108, "SHUTDOWN", true},
      {-104, "RESET", true},
      {-75, "OVERFLOW", true},
      {-71, "EPROTO", true},
      {-19, "NO_DEV", true},
      {-18, "ISO_PART", true},
      {-2, "CANCEL", true},
      {1, "STATUS", false},
      {INT32_MAX, "STATUS", false},
      {-1, "ERROR", true},
      {INT32_MIN, "ERROR", true},
      {windows(0xC0000002), "ERROR", true},
  };
  for (const Case& c : cases) {
    const StatusExplanation e = explain_status(c.status);
    // The code must echo the input even when several statuses share one explanation or a fallback
    // supplies it.
    EXPECT_EQ(e.code, c.status);
    EXPECT_EQ(e.label, c.label) << c.status;
    EXPECT_EQ(e.is_error, c.is_error) << c.status;
    EXPECT_FALSE(e.meaning.empty());
    EXPECT_FALSE(e.hint.empty());
  }
}

TEST(StatusExplanation, SharedAndDistinctEntries) {
  const auto linux_stall = explain_status(-32);
  const auto windows_stall = explain_status(windows(0xC0000004));
  EXPECT_EQ(windows_stall.code, -1073741820);
  EXPECT_EQ(linux_stall.meaning, "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID).");
  EXPECT_EQ(linux_stall.meaning, windows_stall.meaning);
  EXPECT_EQ(linux_stall.hint, windows_stall.hint);

  // Both statuses have the label CANCEL, yet each platform keeps its own wording, unlike the two
  // stalls above.
  const auto linux_cancel = explain_status(-2);
  const auto windows_cancel = explain_status(windows(0xC0000120));
  EXPECT_EQ(linux_cancel.meaning, "URB cancelled by host driver (-ENOENT).");
  EXPECT_EQ(linux_cancel.hint, "Host software closed the interface or timed out an asynchronous read.");
  EXPECT_EQ(windows_cancel.meaning, "Transfer canceled by host driver (USBD_STATUS_CANCELED).");
  EXPECT_EQ(windows_cancel.hint, "Host closed pipe or canceled pending I/O request.");

  // The codes real captures carry explain the same as the table's own values.
  const std::pair<std::uint32_t, std::uint32_t> alike[] = {{0xC0010000, 0xC0000120}, {0xC0000011, 0xC0000010}};
  for (const auto& [captured, listed] : alike) {
    const auto a = explain_status(windows(captured));
    const auto b = explain_status(windows(listed));
    // Only the texts are shared; the code stays the captured one, not the listed one.
    EXPECT_EQ(a.code, windows(captured));
    EXPECT_EQ(a.meaning, b.meaning) << std::hex << captured;
    EXPECT_EQ(a.hint, b.hint) << std::hex << captured;
  }

  // Pending is negative but no failure, so its hint must not send the reader looking for a fault.
  // The next two statuses, 7 and -9, check the fallback texts for either sign.
  EXPECT_EQ(explain_status(-115).hint, "Normal submission status before device completion.");
  EXPECT_EQ(explain_status(7).meaning, "Non-zero positive status code reported by capture backend.");
  EXPECT_EQ(explain_status(-9).hint,
            "Inspect the preceding control setup packet, endpoint halt state, and host dmesg / Event Viewer logs.");
}

// Codes real Linux, Windows and macOS hosts report beyond the first table.
TEST(StatusExplanation, FurtherPlatformCodes) {
  struct Case {
    // Unsigned, so hex codes need no cast in the table; the errno entries wrap instead. -62 is
    // stored as 0xFFFFFFC2 and the cast in the loop restores -62.
    std::uint32_t status;
    std::string_view label;
    // A fragment the meaning must contain, so the rest of the sentence can be reworded without
    // breaking the test.
    std::string_view meaning_part;
  };
  const Case cases[] = {
      {static_cast<std::uint32_t>(-62), "ETIME", "-ETIME"},
      {static_cast<std::uint32_t>(-84), "EILSEQ", "CRC mismatch"},
      {static_cast<std::uint32_t>(-63), "ENOSR", "-ENOSR"},
      {static_cast<std::uint32_t>(-70), "ECOMM", "-ECOMM"},
      {static_cast<std::uint32_t>(-22), "EINVAL", "-EINVAL"},
      {static_cast<std::uint32_t>(-11), "EAGAIN", "-EAGAIN"},
      {0x80000300, "INVALID", "USBD_STATUS_INVALID_PARAMETER"},
      {0xC0007000, "NO_DEV", "USBD_STATUS_DEVICE_GONE"},
      {0xE00002EB, "ABORTED", "kIOReturnAborted"},
      {0xE00002ED, "NO_RESP", "kIOReturnNotResponding"},
      {0xE000404F, "STALL", "kIOUSBPipeStalled"},
      {0xE0005000, "STALL", "kUSBHostReturnPipeStalled"},
      {0xE0004051, "TIMEOUT", "kIOUSBTransactionTimeout"},
  };
  for (const Case& c : cases) {
    const StatusExplanation e = explain_status(static_cast<std::int32_t>(c.status));
    EXPECT_EQ(e.label, c.label) << std::hex << c.status;
    EXPECT_NE(e.meaning.find(c.meaning_part), std::string_view::npos) << e.meaning;
    EXPECT_FALSE(e.hint.empty());
    EXPECT_TRUE(e.is_error);
  }
}

TEST(StatusExplanation, EveryEntryHasATitle) {
  // The LL suffixes give the list one element type that holds both negative errno values and hex
  // codes above INT32_MAX.
  for (std::int64_t status : {0LL, -32LL, -115LL, -62LL, 7LL, -9LL, 0xC0010000LL, 0xE0005000LL, 0x84BB30F0LL}) {
    const StatusExplanation e = explain_status(static_cast<std::int32_t>(status));
    EXPECT_FALSE(e.title.empty()) << status;
    EXPECT_NE(e.title, e.label) << status;
  }
  EXPECT_EQ(explain_status(-32).title, "Endpoint stalled");
  EXPECT_EQ(explain_status(-62).title, "No response from the device");
  EXPECT_EQ(explain_status(windows(0xC0010000)).title, "Cancelled");
}

// Windows and macOS codes read in hex, as their documentation lists them;
// Linux errno values and small codes in decimal.
TEST(StatusExplanation, CodesAsEngineersLookThemUp) {
  // The switch from decimal to hex is pinned on the positive side between 4095 and 4096. Hex is
  // padded to eight digits, and INT32_MIN prints its bit pattern without a sign.
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "0"},           {-32, "-32"},         {-4095, "-4095"},        {1, "1"},
      {4095, "4095"},     {4096, "0x00001000"}, {0x00010010, "0x00010010"}, {0xC0010000LL, "0xC0010000"},
      {0xE0005000LL, "0xE0005000"}, {0x84BB30F0LL, "0x84BB30F0"}, {INT32_MIN, "0x80000000"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(format_status_code(static_cast<std::int32_t>(status)), text);
  EXPECT_EQ(describe_status(windows(0xC0010000)), "CANCEL (0xC0010000)");
  EXPECT_EQ(describe_status(-62), "ETIME (-62)");
}

TEST(StatusExplanation, Cancellations) {
  // Cancellation does not follow the label: -104 reads RESET and 0xE00002EB reads ABORTED, yet
  // both count. The transaction summary relies on this to write "cancelled" in place of a byte
  // count.
  for (std::int64_t status : {-2LL, -104LL, 0xC0010000LL, 0xC0000120LL, 0xE00002EBLL, 0xE0004050LL}) {
    EXPECT_TRUE(is_cancellation_status(static_cast<std::int32_t>(status))) << status;
  }
  for (std::int64_t status : {0LL, -32LL, -62LL, -115LL, 0xC0000004LL}) {
    EXPECT_FALSE(is_cancellation_status(static_cast<std::int32_t>(status))) << status;
  }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A control request the host cancelled after waiting a second or more is
// named by what happened, with how long it waited; the same cancel sooner, of
// another transfer type, or without a known wait reads as the cancel.
TEST(StatusExplanation, ARowThatTimedOutIsNamedByItsWait) {
  TransactionRow row;
  row.transferType = UsbTransferType::Control;
  row.status = -2;
  row.durationUs = 5'000'000;
  EXPECT_TRUE(row_timed_out(row));
  EXPECT_EQ(explain_row_status(row).label, "TIMEOUT");
  EXPECT_EQ(explain_row_status(row).title, "Timed out");
  EXPECT_TRUE(explain_row_status(row).is_error);
  // Only the name changes with the wait; the number stays the status the row recorded.
  EXPECT_EQ(describe_row_status(row), "TIMEOUT (-2)");
  EXPECT_EQ(row_status_meaning(row), "Control request timed out after 5.0 s: the host cancelled it (CANCEL (-2)).");

  // Each copy breaks one condition of a timeout and keeps the others. This one waits a single
  // microsecond less than a second.
  TransactionRow quick = row;
  quick.durationUs = 999'999;
  TransactionRow bulk = row;
  bulk.transferType = UsbTransferType::Bulk;
  TransactionRow unknown_wait = row;
  // The summary code dereferences durationUs once row_timed_out returns true, so a row without a
  // duration must return false.
  unknown_wait.durationUs.reset();
  for (const TransactionRow& other : {quick, bulk, unknown_wait}) {
    EXPECT_FALSE(row_timed_out(other));
    EXPECT_EQ(describe_row_status(other), "CANCEL (-2)");
    EXPECT_EQ(row_status_meaning(other), explain_status(-2).meaning);
  }

  // Waits are rounded to the nearest tenth: 1,049,999 us stays 1.0 s and 1,050,000 us becomes 1.1
  // s. 999,999 us also prints 1.0 s although it is too short to count as a timeout, so the
  // decision cannot be made from the printed text.
  const struct {
    std::uint64_t us;
    const char* text;
  } waits[] = {{999'999, "1.0 s"}, {1'049'999, "1.0 s"}, {1'050'000, "1.1 s"}, {123'456'789, "123.5 s"}};
  for (const auto& w : waits) EXPECT_EQ(format_wait_seconds(w.us), w.text) << w.us;
}

}  // namespace
}  // namespace quillon
