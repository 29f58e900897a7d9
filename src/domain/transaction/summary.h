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
// adds " · " and the status label. A pair across a kernel drop tells nothing
// its completion brought, which may be a later submission's: neither status,
// nor length, nor the event decoded from the completion.
TransactionSummary summarize_transaction(const TransactionRow& row, const DecodedEvent* event);

// The summary of a row just marked as a pair across a kernel drop
// (`marked`, stripped of what its completion gave it), from the one pairing
// gave it (`paired`): one of the transfer alone, or of what an IN transfer's
// completion decoded to, is made again; one of a request or of an OUT
// transfer's decoded data loses what the status added.
std::string summary_across_drop(const TransactionRow& paired, const TransactionRow& marked);

// Splits at CR and LF, trims every piece of white space, drops empty pieces and
// joins the rest with " · ".
std::string join_with_middle_dot(std::string_view text);

}  // namespace quillon
