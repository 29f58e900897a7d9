#pragma once
// Protocol findings over a whole session: stalled control and bulk requests,
// babble, slow interrupt turnaround, and descriptor values hosts reject.
// Pure, linear in the number of rows, never fails.
#include <span>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/linter/lint_finding.h"
#include "domain/transaction_row.h"
#include "usb-core/records/descriptor_node.h"

namespace quillon {

// Descriptor findings in walk order, then at most one finding per transaction
// rule: ep0-stall, bulk-stall, babble-overflow, interrupt-jitter.
std::vector<LintFinding> lint_transactions(std::span<const UsbDescriptorNode> descriptors,
                                           ChunkedSpan<TransactionRow> rows);

// Walks `nodes` depth-first in pre-order and appends one finding per offending
// device or configuration descriptor node.
void lint_descriptor_tree(std::span<const UsbDescriptorNode> nodes, std::vector<LintFinding>& findings);

}  // namespace quillon
