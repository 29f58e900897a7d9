#pragma once
// Reads the per-frame ground-truth tables (TAB separated, header row) that sit
// beside the shared reference captures, and the files themselves, for tests.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quillon::testing {

class TsharkTable {
 public:
  static std::optional<TsharkTable> load(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    TsharkTable table;
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    auto names = split(line);
    for (std::size_t i = 0; i < names.size(); ++i) table.columns_[names[i]] = i;
    while (std::getline(in, line)) table.rows_.push_back(split(line));
    return table;
  }

  std::size_t size() const { return rows_.size(); }

  // The cell of `column` in row `row` (0-based), empty when absent.
  std::string at(std::size_t row, const std::string& column) const {
    auto it = columns_.find(column);
    if (it == columns_.end() || row >= rows_.size() || it->second >= rows_[row].size()) return {};
    return rows_[row][it->second];
  }

 private:
  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream stream(line);
    while (std::getline(stream, cell, '\t')) cells.push_back(cell);
    if (!line.empty() && line.back() == '\t') cells.emplace_back();
    return cells;
  }

  std::map<std::string, std::size_t> columns_;
  std::vector<std::vector<std::string>> rows_;
};

inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The folder of shared reference captures, or nothing when it is not there.
inline std::optional<std::filesystem::path> shared_captures_dir() {
#ifdef QUILLON_SHARED_CAPTURES
  std::filesystem::path dir(QUILLON_SHARED_CAPTURES);
  std::error_code ec;
  if (std::filesystem::is_regular_file(dir / "MANIFEST.md", ec)) return dir;
#endif
  return std::nullopt;
}

}  // namespace quillon::testing
