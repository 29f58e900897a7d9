// Imports one capture file the way the workbench opens it and prints one JSON
// line with what came out of it and the time of each phase:
//   import_tool FILE
// Keys are stable; times are milliseconds, peakRssKb the process's peak
// resident memory. Linked with the same heap as the workbench.
#include <cstdio>
#include <fstream>
#include <string>

#include "backend/capture/import/capture_import.h"

namespace {

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::size_t count_nodes(const std::vector<quillon::UsbDescriptorNode>& nodes) {
  std::size_t n = nodes.size();
  for (const auto& node : nodes) n += count_nodes(node.children);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  quillon::ImportProfile profile;
  auto session = quillon::import_capture_file(path, &profile);
  if (!session) {
    std::printf("{\"file\":%s,\"error\":%s}\n", json_string(path).c_str(), json_string(session.error()).c_str());
    return 1;
  }
  std::size_t error_rows = 0;
  for (const auto& row : session->rows) error_rows += row.isError;
  const auto& view = session->snapshot;
  const double total = profile.read_ms + profile.parse_ms + profile.convert_ms + profile.decode_ms +
                       profile.statistics_ms + profile.pair_ms;
  const double events_per_second = total > 0 ? session->records.size() / (total / 1000.0) : 0;
  std::printf(
      "{\"file\":%s,\"records\":%llu,\"urbEvents\":%zu,\"transactionRows\":%zu,\"errorRows\":%zu,"
      "\"devices\":%zu,\"descriptorNodes\":%zu,\"descriptorNodesTotal\":%zu,\"decodedEvents\":%zu,"
      "\"diagnostics\":%zu,\"payloads\":%zu,"
      "\"readMs\":%.3f,\"parseMs\":%.3f,\"convertMs\":%.3f,\"decodeMs\":%.3f,\"statisticsMs\":%.3f,"
      "\"pairMs\":%.3f,\"totalMs\":%.3f,\"eventsPerSecond\":%.0f,\"peakRssKb\":%ld}\n",
      json_string(path).c_str(), static_cast<unsigned long long>(profile.records), session->records.size(),
      session->rows.size(), error_rows, view.devices.size(), view.descriptors.size(), count_nodes(view.descriptors),
      view.decodedEvents.size(), view.diagnostics.size(), session->payloads.size(), profile.read_ms,
      profile.parse_ms, profile.convert_ms, profile.decode_ms, profile.statistics_ms, profile.pair_ms, total,
      events_per_second, peak_rss_kb());
  return 0;
}
