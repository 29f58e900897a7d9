#pragma once
// The one table that explains completion statuses. Linux negative errno values
// and Windows USBD status codes share the signed 32-bit status field. Which
// failure statuses are a driver's routine and count as no error is decided
// beside the error predicate every layer shares, in
// usb-core/stats/completion_verdict.h; the table explains them all the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/transaction_row.h"

namespace quillon {

struct StatusExplanation {
  std::int32_t code = 0;       // the status looked up
  std::string_view label;      // short upper-case name, e.g. "STALL"
  std::string_view meaning;    // what the status says
  std::string_view hint;       // what to check
  bool is_error = false;       // false only for OK, PENDING and STATUS
  std::string_view title;      // a few words for the label, e.g. "Endpoint stalled"
};

// Total over all values: exact codes first, then "STATUS" for any other
// positive value and "ERROR" for any other negative one.
StatusExplanation explain_status(std::int32_t status);

// Whether the status says the host cancelled or aborted the transfer before
// it completed (-ENOENT, -ECONNRESET, USBD_STATUS_CANCELED, kIOReturnAborted
// and the like), as opposed to a transfer that failed on the bus.
bool is_cancellation_status(std::int32_t status);

// The status value as engineers look it up: signed decimal for Linux errno
// values and small codes, "0xC0010000" for Windows USBD and macOS IOReturn codes.
std::string format_status_code(std::int32_t status);

// The short name and the value, e.g. "STALL (-32)" or "CANCEL (0xC0010000)".
std::string describe_status(std::int32_t status);

// A control request the host cancelled only after waiting a second or more
// for it: it timed out, an error, whatever platform's cancel its status is.
bool row_timed_out(const TransactionRow& row);

// The status of a row as its views name it: explain_status of its status,
// except that a row that timed out reads "TIMEOUT" ("Timed out"). The row
// must have a status.
StatusExplanation explain_row_status(const TransactionRow& row);

// describe_status with the row's name: "TIMEOUT (-2)" for a row that timed out.
std::string describe_row_status(const TransactionRow& row);
// The explanation of a control request that timed out with `status`, and
// its name with the status, "TIMEOUT (-2)".
StatusExplanation explain_timed_out_status(std::int32_t status);
std::string describe_timed_out_status(std::int32_t status);

// The meaning of the row's status: for a row that timed out, "Control request
// timed out after 5.0 s" and what the host did.
std::string row_status_meaning(const TransactionRow& row);

}  // namespace quillon
