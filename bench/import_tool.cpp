// Imports one capture file the way the workbench opens it and prints one JSON
// line with what came out of it and the time of each phase:
//   import_tool FILE [--threads N] [--export KIND OUT]
// Keys are stable; times are milliseconds, peakRssKb the process's peak
// resident memory; "warning" comes last, only for a file that ends inside a
// record ("file ends inside record 48; 47 records read"). Linked with the
// same heap as the workbench. --threads sets the import's thread count
// (default: one per processor, at most 8; 1: all on one thread).
// --export opens FILE as the window's open request does (a .qtrace through the
// session loader, pcap/pcapng through the import, other names both in turn)
// and then writes OUT through the window's own save or export of KIND:
// pcapng, csv, json, txt, html, pdf, md (the brief) or qtrace (the session).
// A failure is written to standard error as the window's notice words it, the
// exit status is 1 and nothing is left at OUT; what OUT could not hold (records
// a pcapng export leaves out) is written there as "warning: ...".
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/session_export.h"
#include "backend/capture/import/capture_import.h"
#include "platform-core/process/tool_usage.h"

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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
#else
constexpr bool kLeakChecked = false;
#endif

// Ends the process once the output is out, without taking the session apart:
// freeing a million events one by one takes longer than the import's pairing,
// and the system takes the memory back whole. Builds that check for leaks
// return from main instead, so that every allocation is seen freed.
int finish(int code) {
  if (kLeakChecked) return code;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) code = 1;
  std::_Exit(code);
}

// ',"warning":"..."' when the import read a file cut short; empty otherwise.
std::string warning_entry(const quillon::SessionView& view) {
  const auto it = view.metadata.find(std::string(quillon::kImportWarningKey));
  if (it == view.metadata.end()) return {};
  return ",\"warning\":" + json_string(it->second);
}

constexpr quillon::ToolUsage kUsage{
    "FILE [--threads N] [--export KIND OUT]",
    "Imports FILE as the workbench opens it and prints one JSON line of what came out and the time of each\n"
    "phase.\n"
    "  --threads N        import threads (0: one per processor, at most 8; 1: all on one thread)\n"
    "  --export KIND OUT  open FILE as the window does and write OUT through its save or export;\n"
    "                     KIND is one of pcapng, csv, json, txt, html, pdf, md, qtrace\n"};

}  // namespace

int main(int argc, char** argv) {
  using quillon::usage_error;
  quillon::answer_help(argc, argv, kUsage);
  // A write past the file-size limit fails with EFBIG rather than ending the tool.
  std::signal(SIGXFSZ, SIG_IGN);
  quillon::ImportOptions options;
  std::optional<quillon::ExportKind> export_kind;
  std::string export_path;
  if (argc < 2) usage_error(argv[0], kUsage, "missing FILE");
  if (quillon::is_option(argv[1])) {
    const std::string arg = argv[1];
    const bool ours = arg == "--threads" || arg == "--export";
    usage_error(argv[0], kUsage, ours ? "FILE comes before " + arg : quillon::unexpected_argument(arg));
  }
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads") {
      const auto threads = i + 1 < argc ? quillon::whole_number(argv[i + 1]) : std::nullopt;
      if (!threads || *threads > 1024) {
        std::fprintf(stderr, "%s: --threads takes a number from 0 to 1024\n", argv[0]);
        return 2;
      }
      options.threads = static_cast<unsigned>(*threads);
      ++i;
    } else if (arg == "--export") {
      if (export_kind) usage_error(argv[0], kUsage, "--export is given once");
      if (i + 2 >= argc || argv[i + 2][0] == '\0') usage_error(argv[0], kUsage, "--export takes KIND and OUT");
      export_kind = quillon::export_kind_from_name(argv[i + 1]);
      if (!export_kind) {
        std::fprintf(stderr, "%s: --export takes one of %s\n", argv[0], std::string(quillon::kExportKindNames).c_str());
        return 2;
      }
      export_path = argv[i + 2];
      i += 2;
    } else {
      usage_error(argv[0], kUsage, quillon::unexpected_argument(arg));
    }
  }
  const std::string path = argv[1];
  quillon::ImportProfile profile;
  const auto start = std::chrono::steady_clock::now();
  quillon::Result<quillon::CaptureSession> session = quillon::make_error(std::string());
  if (export_kind) {
    // Opened by the worker's own open request, with this tool's import options.
    quillon::WorkerBackends backends = quillon::system_worker_backends();
    backends.import_capture_file = [&](const std::filesystem::path& file) {
      return quillon::import_capture_file(file, &profile, options);
    };
    session = quillon::open_capture_like_window(path, backends);
  } else {
    session = quillon::import_capture_file(path, &profile, options);
  }
  // The phases overlap on several threads: the total is the import's wall time.
  const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!session) {
    std::printf("{\"file\":%s,\"error\":%s}\n", json_string(path).c_str(), json_string(session.error()).c_str());
    if (export_kind) std::fprintf(stderr, "%s\n", session.error().c_str());
    return 1;
  }
  std::size_t error_rows = 0;
  for (const auto& row : session->rows) error_rows += row.isError;
  const auto& view = session->snapshot;
  const double events_per_second = total > 0 ? session->records.size() / (total / 1000.0) : 0;
  std::printf(
      "{\"file\":%s,\"records\":%llu,\"urbEvents\":%zu,\"transactionRows\":%zu,\"errorRows\":%zu,"
      "\"devices\":%zu,\"descriptorNodes\":%zu,\"descriptorNodesTotal\":%zu,\"decodedEvents\":%zu,"
      "\"diagnostics\":%zu,\"payloads\":%zu,"
      "\"readMs\":%.3f,\"parseMs\":%.3f,\"convertMs\":%.3f,\"decodeMs\":%.3f,\"statisticsMs\":%.3f,"
      "\"pairMs\":%.3f,\"totalMs\":%.3f,\"eventsPerSecond\":%.0f,\"peakRssKb\":%ld%s}\n",
      json_string(path).c_str(), static_cast<unsigned long long>(profile.records), session->records.size(),
      session->rows.size(), error_rows, view.devices.size(), view.descriptors.size(), count_nodes(view.descriptors),
      view.decodedEvents.size(), view.diagnostics.size(), session->payloads.size(), profile.read_ms,
      profile.parse_ms, profile.convert_ms, profile.decode_ms, profile.statistics_ms, profile.pair_ms, total,
      events_per_second, peak_rss_kb(), warning_entry(view).c_str());
  if (export_kind) {
    std::fflush(stdout);
    std::string warning;
    const quillon::Status written = quillon::export_opened_capture(std::move(session.value()), path, *export_kind,
                                                                   export_path, quillon::system_worker_backends(),
                                                                   &warning);
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return finish(1);
    }
    if (!warning.empty()) std::fprintf(stderr, "warning: %s\n", warning.c_str());
  }
  return finish(0);
}
