#pragma once
// Small sessions and a scratch directory for the export tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "domain/capture_session.h"
#include "domain/records/session_view.h"

namespace quillon::export_test {

inline TransactionRow row(std::uint64_t seq, double rel_ms, std::string summary) {
  TransactionRow r;
  r.seq = seq;
  r.txId = "tx-" + std::to_string(seq);
  r.primaryPacketId = "packet-" + std::to_string(2 * seq - 1);
  r.submitPacketId = "packet-" + std::to_string(2 * seq - 2);
  r.completePacketId = r.primaryPacketId;
  r.relMs = rel_ms;
  r.durationUs = 250;
  r.endpointLabel = "0x81 IN";
  r.badge = "BULK";
  r.status = 0;
  r.actualLength = 64;
  r.summary = std::move(summary);
  return r;
}

inline CaptureSession session_with_rows(std::size_t count) {
  CaptureSession s;
  s.snapshot = new_session_snapshot("import-3f1c", "2026-01-01T00:00:00.000Z");
  s.title = "Bench board";
  for (std::size_t i = 1; i <= count; ++i) s.rows.push_back(row(i, 0.125 * static_cast<double>(i), "Bulk IN"));
  s.snapshot.statistics.totalPackets = 2 * count;
  return s;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lines of `text` split at line feeds; a final line feed ends the last line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return out;
}

// A fresh directory below the system's temporary directory, removed with
// everything in it at the end of the test.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-export-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have left a directory without write permission.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_, ec)) {
      if (e.is_directory(ec)) std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, ec);
    }
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  // Every entry below the scratch directory, relative, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      out.push_back(std::filesystem::relative(e.path(), dir_).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path dir_;
};

}  // namespace quillon::export_test
