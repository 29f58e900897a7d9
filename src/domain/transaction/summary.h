#pragma once
// The one-line summary and the short badge of a transaction row.
#include <string>
#include <string_view>

#include "domain/transaction_row.h"
#include "usb-core/records/decoded_event.h"

namespace quillon {

struct TransactionSummary {
  std::string summary;
  std::string_view badge;  // one of the fixed badge texts ("ENUM", "BULK", ...)
};

// From the row's setup packet if it has one, else from `event` (may be null),
// else from its type, direction, length and payload preview; a negative status
// adds " · " and the status label, but on a pair across a kernel drop, whose
// status may be a later submission's.
TransactionSummary summarize_transaction(const TransactionRow& row, const DecodedEvent* event);

// The summary of a row just marked as a pair across a kernel drop, from the
// one pairing gave it: without what its status added.
std::string summary_across_drop(const TransactionRow& row);

// Splits at CR and LF, trims every piece of white space, drops empty pieces and
// joins the rest with " · ".
std::string join_with_middle_dot(std::string_view text);

}  // namespace quillon
