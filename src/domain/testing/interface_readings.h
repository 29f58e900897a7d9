#pragma once
// What the rows of one capture interface read, for the tests that record a
// capture again as a two-interface copy and compare each copy with the
// capture alone.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "domain/transaction_row.h"

namespace quillon::testing {

// Each row of `interface`, in row order: its device, summary and verdict.
template <class Rows>
std::vector<std::string> readings_on(const Rows& rows, std::uint8_t interface) {
  std::vector<std::string> out;
  for (const TransactionRow& row : rows) {
    if (row.captureInterface != interface) continue;
    out.push_back(row.deviceKey.str() + " " + row.summary.str() + (row.isError ? " error" : ""));
  }
  return out;
}

// Where two lists of readings part: the first row that differs, or that one
// list lacks; empty when they are the same.
inline std::string first_difference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  const auto [a, b] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  if (a == got.end() && b == expected.end()) return {};
  return "row " + std::to_string(a - got.begin()) + " of " + std::to_string(got.size()) + ": \"" +
         (a == got.end() ? "<none>" : *a) + "\", alone \"" + (b == expected.end() ? "<none>" : *b) + "\"";
}

}  // namespace quillon::testing
