#pragma once
// The engineer brief: a Markdown summary of the open session to paste into a
// problem report or hand to an AI assistant. Every section is bounded, so the
// brief stays small whatever the size of the session.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/diff/reference_diff.h"
#include "domain/frame_numbers.h"
#include "domain/linter/lint_finding.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/records/session_view.h"
#include "domain/transaction_row.h"

namespace quillon {

struct BriefOptions {
  std::uint64_t context_radius = 4;      // rows on each side of the focus row
  std::uint64_t max_payload_bytes = 64;  // payload bytes shown for the focus row
  std::uint8_t snippet_language = 0;     // see snippet_language_name
  bool include_descriptors = true;
  bool include_status_notes = true;
  bool include_context_window = true;
  bool include_comparison = true;
  bool include_reproducer = true;

  bool operator==(const BriefOptions&) const = default;
};

struct EngineerBrief {
  std::string markdown;
  std::uint64_t estimated_tokens = 1;  // byte length / 4, at least 1
  std::uint64_t context_rows = 0;      // rows in the context-window table; 0 when not written

  bool operator==(const EngineerBrief&) const = default;
};

// The descriptor nodes the brief lists, each descriptor once, found by one
// pass over the session's nodes in order. The pass can be carried on over
// nodes appended later (a live capture), so that a brief rebuilt for a new
// selection does not go over every node of a long session again.
struct BriefDescriptors {
  std::vector<std::size_t> shown;  // positions into the nodes, in list order
  std::size_t scanned = 0;         // nodes the pass has seen

  bool operator==(const BriefDescriptors&) const = default;
};

// Carries the pass on over `nodes` from `found.scanned`; starts again when
// `nodes` is shorter than what was scanned (a different list).
void extend_brief_descriptors(BriefDescriptors& found, std::span<const UsbDescriptorNode> nodes);

// Where the brief looks when no row is selected: the first failing row, else
// the first row of the device with the most rows (the first of them on a
// tie). A hub's rows count only while no other device has any. Found by one
// pass over the rows; the model keeps it for as long as the rows and records
// it was found over.
struct BriefFocus {
  std::optional<std::size_t> position;  // of the row; none without rows
  std::size_t rows = 0;                 // the numbers of rows and records it was found over
  std::size_t records = 0;

  bool operator==(const BriefFocus&) const = default;
};

BriefFocus find_brief_focus(const SessionView& snapshot, ChunkedSpan<TransactionRow> rows, std::size_t records);

// `rows` are the session's rows in sequence order, `records` its URB events
// (they give the bookmarks their frame numbers); `comparison` may be null.
// The focus is the selected row when it exists, else the brief focus
// (`known_focus` when it was found over these rows and records). The brief
// describes the focus row's device. Never fails. `descriptors`, when given,
// is the pass over all of the snapshot's descriptor nodes
// (extend_brief_descriptors). `row_of`, when given, finds the rows the
// diagnostics name without a pass over the rows.
EngineerBrief build_engineer_brief(const SessionView& snapshot, ChunkedSpan<TransactionRow> rows,
                                   ChunkedSpan<PreviewedTransfer> records, const PayloadMap& payloads,
                                   std::span<const LintFinding> findings, const ReferenceDiff* comparison,
                                   std::optional<std::uint64_t> selected_seq, const BriefOptions& options,
                                   const BriefDescriptors* descriptors = nullptr,
                                   const BriefFocus* known_focus = nullptr,
                                   const PacketRowLookup& row_of = {});

}  // namespace quillon
