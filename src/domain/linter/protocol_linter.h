#pragma once
// Protocol findings over a whole session: stalled control and bulk requests,
// babble, slow interrupt turnaround, and descriptor values hosts reject.
// Pure, linear in the number of rows, never fails.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "usb-core/records/device.h"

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

// What one row adds to the transaction rules. Every rule that makes an
// error reads only rows the session's verdict counts as errors (isError):
// what the verdict excused is at most a warning or a note.
struct LintRowFacts {
  // An unanswered request is NoAnswer while it is an error, Gone once the
  // verdict put it down to the device leaving. Answered counts for a retry by
  // the same device; Begun, an answered SET_ADDRESS or device descriptor,
  // also for a device that left and enumerated again at a new address.
  enum class Enumeration : std::uint8_t { None, NoAnswer, Gone, Answered, Begun };
  // A STALL is Control or Bulk while it is an error, Expected or
  // ExpectedBulk once the verdict excused it (a STALL the specification
  // allows, or one that ended the short data phase of a mass-storage command
  // that passed).
  enum class Stall : std::uint8_t { None, Control, Expected, Bulk, ExpectedBulk };
  // What cleared a halted endpoint: CLEAR_FEATURE(ENDPOINT_HALT), or the
  // Windows stack's own reset of the pipe.
  enum class Recovery : std::uint8_t { None, ClearFeature, PipeReset };
  Enumeration enumeration = Enumeration::None;  // of GET_DESCRIPTOR or SET_ADDRESS
  Stall stall = Stall::None;
  Recovery recovery = Recovery::None;
  bool babble = false;          // -EOVERFLOW, an error
  bool slow_interrupt = false;  // a non-IN interrupt at or over the turnaround limit
  bool timed_out = false;       // a control request the host cancelled after waiting for it, an error

  bool any() const {
    return enumeration != Enumeration::None || stall != Stall::None || recovery != Recovery::None || babble ||
           slow_interrupt || timed_out;
  }
};

// The findings of a session that grows and changes row by row, as a live
// capture does: noting a row costs the same whatever the session's size, and
// findings() equals lint_transactions over the same descriptors and rows.
class TransactionLint {
 public:
  // Rows noted so far count from 0 to rows_seen() - 1.
  std::size_t rows_seen() const { return rows_seen_; }

  // Takes row `position` as it is now, in place of what it was when noted before.
  void note_row(std::size_t position, const TransactionRow& row);
  // Takes the USB versions and interfaces the devices' descriptors declare,
  // which word the reason of an allowed STALL.
  void note_descriptors(std::span<const UsbDescriptorNode> descriptors, ChunkedSpan<TransactionRow> rows);

  // `rows` are those noted, `descriptors` those last noted.
  std::vector<LintFinding> findings(std::span<const UsbDescriptorNode> descriptors,
                                    ChunkedSpan<TransactionRow> rows) const;

 private:
  struct Noted {
    LintRowFacts facts;
    SharedText device;           // of an enumeration request
    std::uint8_t interface = 0;  // the capture interface that recorded it
    SharedText endpoint;         // of a bulk STALL
    std::uint64_t duration = 0;  // of a slow interrupt
  };
  struct SlowerFirst {
    bool operator()(const std::pair<std::uint64_t, std::size_t>& a,
                    const std::pair<std::uint64_t, std::size_t>& b) const {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    }
  };

  void forget(std::size_t position);
  std::set<std::size_t>* stall_list(LintRowFacts::Stall stall);

  std::size_t rows_seen_ = 0;
  // What the descriptors tell of each device: its version and interfaces.
  std::vector<UsbDeviceSummary> versions_;
  std::unordered_map<std::size_t, Noted> noted_;            // rows that add anything, by position
  std::set<std::size_t> enumeration_failures_;
  std::set<std::size_t> enumerations_gone_;
  // By device and capture interface (see answer_key).
  std::map<std::string, std::set<std::size_t>, std::less<>> enumeration_answers_;
  // Enumerations begun, by bus and capture interface (see bus_answer_key).
  std::map<std::string, std::set<std::size_t>, std::less<>> enumerations_begun_;
  std::uint64_t recoveries_ = 0;
  std::uint64_t pipe_resets_ = 0;
  std::set<std::size_t> control_stalls_;
  std::set<std::size_t> expected_stalls_;
  std::set<std::size_t> bulk_stalls_;
  std::map<std::string, std::set<std::size_t>, std::less<>> bulk_stall_endpoints_;  // by endpoint label
  std::set<std::size_t> expected_bulk_stalls_;
  std::set<std::size_t> timeouts_;
  std::set<std::size_t> babbles_;
  std::set<std::pair<std::uint64_t, std::size_t>, SlowerFirst> slow_interrupts_;  // duration, position
};

}  // namespace quillon
