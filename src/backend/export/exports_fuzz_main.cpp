// Loads arbitrary bytes as a session file and, when they load, writes the
// session in every streamed export kind and saves it as a session file.
// Besides "no crash": the streamed kinds hand on exactly what their
// in-memory rendering holds. The exports go to a sink that keeps nothing, so
// memory stays bounded whatever the session names; inputs above a few
// megabytes are skipped. The PDF report is not part of this target: its
// engine does not build with the fuzz toolchain against the system's PDF
// library headers (see CMakeLists.txt).
//
// Seeds: session files of our own, written by "quillon
// --write-native-acceptance-fixture" and "quillon --acceptance-smoke", also
// rewritten with 512-byte pages (VACUUM) to be small.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "backend/export/csv_export.h"
#include "backend/export/html_report.h"
#include "backend/export/json_export.h"
#include "backend/export/output_buffer.h"
#include "backend/export/pcapng_export.h"
#include "backend/export/text_report.h"
#include "backend/storage/session_loader.h"
#include "backend/storage/testing/fuzz_scratch.h"
#include "backend/storage/session_writer.h"
#include "platform-core/process/tool_usage.h"

namespace {

constexpr std::size_t kMaxInput = 4 << 20;
// Above this much output the in-memory comparison is skipped: only the
// stream is made.
constexpr std::size_t kCompareBelow = 8 << 20;
// Payload bytes the exports may repeat, summed over the transfers.
constexpr std::size_t kMaxPayloadVolume = 16 << 20;

// FNV-1a over the bytes handed on, so streams compare without being kept.
struct Digest {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  std::size_t size = 0;
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ULL;
    size += bytes.size();
  }
};

void check_streamed(const quillon::CaptureSession& session,
                    const std::function<void(const quillon::CaptureSession&, quillon::ExportOutput&)>& write,
                    const std::function<std::string(const quillon::CaptureSession&)>& render) {
  Digest streamed;
  quillon::ExportOutput output(
      [&](std::string_view piece) {
        streamed.add(piece);
        return quillon::Status{};
      },
      64 * 1024);
  write(session, output);
  if (!output.finish().ok()) std::abort();
  if (streamed.size >= kCompareBelow) return;
  Digest whole;
  whole.add(render(session));
  if (whole.hash != streamed.hash || whole.size != streamed.size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quillon::answer_fuzz_target_help(
      *argc, *argv, "Loads arbitrary bytes as a session file and writes what loads in every streamed export kind.");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::string& file = quillon::testing::fuzz_scratch_file("exports-fuzz");
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
  auto loaded = quillon::load_session_file(file);
  if (!loaded) return 0;
  const quillon::CaptureSession& session = *loaded;
  // A few transfers naming one large payload make an export far larger than
  // the input; such a session is streamed in the tests, not in every run.
  std::size_t volume = 0;
  for (const quillon::PreviewedTransfer& r : session.records) {
    if (const quillon::PayloadBytes* found = session.payloads.get(r.transfer.id)) {
      volume += found->size();
    }
  }
  if (volume > kMaxPayloadVolume) return 0;

  check_streamed(session, quillon::write_pcapng_export, quillon::render_pcapng_export);
  check_streamed(session, quillon::write_csv_export, quillon::render_csv_export);
  check_streamed(session, quillon::write_html_report, quillon::render_html_report);
  check_streamed(session, quillon::write_json_export, quillon::render_json_export);
  check_streamed(session, quillon::write_text_report, quillon::render_text_report);
  // The native kind, for a session small enough to save on every run; each
  // save replaces the last one's file.
  if (session.records.size() <= 256) {
    (void)quillon::save_session_file(file + ".saved", session);
  }
  return 0;
}
