#include "backend/capture/import/file_content.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/capture/import/capture_import.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "usb-core/testing/link_header_builder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path write_file(const std::string& name, const Bytes& bytes) {
  const fs::path path = fs::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// A pipe whose read end holds `bytes` and then end of file, opened by path the
// way a user could name it.
class FilledPipe {
 public:
  explicit FilledPipe(const Bytes& bytes) {
    EXPECT_EQ(::pipe(fds_), 0);
    EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds_[1]);
  }
  ~FilledPipe() { ::close(fds_[0]); }
  fs::path path() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }

 private:
  int fds_[2] = {-1, -1};
};

Bytes small_capture() {
  testing::UsbmonHeader submit;
  submit.endpoint = 0x02;
  submit.length = 3;
  testing::UsbmonHeader complete = submit;
  complete.event = 'C';
  complete.status = 0;
  return testing::PcapBuilder(220)
      .record(1767225600, 1, submit.record(Bytes{1, 2, 3}))
      .record(1767225600, 2, complete.record())
      .bytes();
}

TEST(FileContent, ReadsRegularFilesPipesAndDevicesWhole) {
  const Bytes bytes = small_capture();
  const fs::path regular = write_file("quillon-content.pcap", bytes);
  const fs::path empty = write_file("quillon-content-empty.pcap", {});
  FilledPipe pipe(bytes);
  struct Case {
    const char* name;
    fs::path path;
    Bytes content;
  };
  const Case cases[] = {
      {"regular", regular, bytes},
      {"empty", empty, {}},
      {"pipe", pipe.path(), bytes},
      {"character device", "/dev/null", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = open_file_content(c.path);
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(Bytes(content->bytes().begin(), content->bytes().end()), c.content);
    // Moving hands over the one buffer.
    FileContent moved = std::move(content).value();
    EXPECT_EQ(Bytes(moved.bytes().begin(), moved.bytes().end()), c.content);
  }
  fs::remove(regular);
  fs::remove(empty);
}

TEST(FileContent, RegularFilesAndPipesImportAlike) {
  const Bytes bytes = small_capture();
  const fs::path regular = write_file("quillon-content-import.pcap", bytes);
  FilledPipe pipe(bytes);
  auto from_file = import_capture_file(regular);
  auto from_pipe = import_capture_file(pipe.path());
  fs::remove(regular);
  ASSERT_TRUE(from_file) << from_file.error();
  ASSERT_TRUE(from_pipe) << from_pipe.error();
  EXPECT_EQ(from_file->records, from_pipe->records);
  EXPECT_EQ(from_file->payloads, from_pipe->payloads);
  EXPECT_EQ(from_file->rows, from_pipe->rows);
  ASSERT_EQ(from_file->records.size(), 2u);
  EXPECT_EQ(from_file->payloads.at("packet-0"), (Bytes{1, 2, 3}));

  const fs::path empty = write_file("quillon-content-empty.pcap", {});
  for (const fs::path& path : {empty, fs::path("/dev/null")}) {
    auto imported = import_capture_file(path);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), "PCAP read failed: capture file is too short");
  }
  fs::remove(empty);
}

}  // namespace
}  // namespace quillon
