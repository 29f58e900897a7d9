// Loads arbitrary bytes as a session file. Besides "no crash": a load either
// fails with a text or gives a session whose previews are within the
// writer's limit and whose transfer ids are all different, and nothing is
// created beside the file. Bounded: inputs above a few megabytes are skipped,
// and the loader's own work limit holds.
//
// Seeds: session files of our own, written by "quillon
// --write-native-acceptance-fixture" and "quillon --acceptance-smoke", also
// rewritten with 512-byte pages (VACUUM) to be small.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

#include "backend/storage/session_loader.h"
#include "backend/storage/testing/fuzz_scratch.h"
#include "platform-core/process/tool_usage.h"
#include "usb-core/text/payload_text.h"

namespace {

constexpr std::size_t kMaxInput = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quillon::answer_fuzz_target_help(*argc, *argv, "Loads arbitrary bytes as a session file.");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::string& file = quillon::testing::fuzz_scratch_file("loader-fuzz");
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);

  auto loaded = quillon::load_session_file(file);
  if (!loaded) {
    if (loaded.error().empty()) std::abort();
  } else {
    std::unordered_set<std::string> ids;
    for (const quillon::PreviewedTransfer& r : loaded->records) {
      if (r.payloadPreview.hex_size() > quillon::payload_hex_preview_size(quillon::kPayloadPreviewLimit)) std::abort();
      if (r.payloadPreview.ascii_size() > quillon::kPayloadPreviewLimit) std::abort();
      if (!ids.insert(std::string(r.transfer.id)).second) std::abort();
    }
  }
  // Nothing may be left beside a file that was only read.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (::access((file + suffix).c_str(), F_OK) == 0) std::abort();
  }
  return 0;
}
