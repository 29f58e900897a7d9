#pragma once
// The pretty JSON of transaction rows, as the JSON export writes them under
// "transactions". Rows are never read back: loading re-pairs the events.
#include <span>
#include <string_view>

#include "domain/chunked_list.h"
#include "domain/transaction_row.h"
#include "usb-core/json/writer.h"

namespace quillon {

// One row as an object of its 25 fields in declaration order, absent values
// null, with the status's short name and title ("statusName", "statusTitle")
// right after "status". A pair across a kernel drop has neither a latency nor
// a status of its own: both are null, and the names say why.
void write_transaction_row_json(JsonWriter& w, const TransactionRow& row);

// The entry `key` of the enclosing object: an array of rows, one per line.
void write_transactions_field_pretty(JsonWriter& w, std::string_view key, ChunkedSpan<TransactionRow> rows);

}  // namespace quillon
