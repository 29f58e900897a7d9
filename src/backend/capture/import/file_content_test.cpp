#include "backend/capture/import/file_content.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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

// The process id keeps tests run side by side (and other checkouts' runs)
// off each other's files.
fs::path write_file(const std::string& name, const Bytes& bytes) {
  const fs::path path = fs::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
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

TEST(FileContent, ReadsRegularFilesWhole) {
  const Bytes bytes = small_capture();
  const fs::path regular = write_file("quillon-content.pcap", bytes);
  const fs::path empty = write_file("quillon-content-empty.pcap", {});
  // Large enough to be read in parts on several threads, and not a whole
  // number of pages; the bytes repeat every 251, so that a part read to or
  // from a wrong place (any whole number of pages away) shows.
  Bytes large((std::size_t{16} << 20) + 12345);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 251);
  const fs::path large_file = write_file("quillon-content-large.pcap", large);
  const fs::path link = fs::temp_directory_path() / (std::to_string(::getpid()) + "-quillon-content-link.pcap");
  fs::remove(link);
  fs::create_symlink(regular, link);
  struct Case {
    const char* name;
    fs::path path;
    Bytes content;
  };
  const Case cases[] = {
      {"regular", regular, bytes},
      {"empty", empty, {}},
      {"link to a regular file", link, bytes},
      {"large", large_file, large},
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
  fs::remove(link);
  fs::remove(regular);
  fs::remove(empty);
  fs::remove(large_file);
}

// The memory of bytes an import is done with goes back a whole huge page at a
// time: those bytes read as zeros, and nothing at or after the point named
// is touched. Points outside the buffer, or behind what went back, do nothing.
TEST(FileContent, ReleasesWholeHugePagesBeforeThePointNamed) {
  Bytes large((std::size_t{8} << 20) + 777);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 251 + 1);
  const fs::path file = write_file("quillon-content-release.pcap", large);
  auto content = open_file_content(file);
  fs::remove(file);
  ASSERT_TRUE(content) << content.error();
  const std::uint8_t* base = content->bytes().data();
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  // Bytes before `end` are either kept or zero; those from the buffer's first
  // page boundary up to the last huge page boundary before `end` are zero;
  // the rest are as read.
  const std::size_t first_page = (4096 - reinterpret_cast<std::uintptr_t>(base) % 4096) % 4096;
  auto check = [&](std::size_t end, std::size_t released_from) {
    const auto at = reinterpret_cast<std::uintptr_t>(base + end) / kHugePage * kHugePage;
    const std::size_t zero_to = at > reinterpret_cast<std::uintptr_t>(base)
                                    ? std::min(end, static_cast<std::size_t>(at - reinterpret_cast<std::uintptr_t>(base)))
                                    : 0;
    const ByteSpan bytes = content->bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i >= released_from && i < zero_to) {
        ASSERT_EQ(bytes[i], 0) << "at " << i;
      } else if (i >= end || i < first_page) {
        ASSERT_EQ(bytes[i], large[i]) << "at " << i;
      } else {
        ASSERT_TRUE(bytes[i] == 0 || bytes[i] == large[i]) << "at " << i;
      }
    }
  };
  EXPECT_FALSE(content->release_before(base - 1));
  EXPECT_FALSE(content->release_before(base + large.size() + 1));
  check(0, 0);
  // Should the system refuse, the bytes stay as they were.
  const bool released = content->release_before(base + (std::size_t{5} << 20) + 3);
  const std::size_t zero_from = released ? first_page : large.size();
  check((std::size_t{5} << 20) + 3, zero_from);
  // Behind what went back: nothing more goes.
  if (released) EXPECT_FALSE(content->release_before(base + (std::size_t{1} << 20)));
  check((std::size_t{5} << 20) + 3, zero_from);
}

// An import from a file gives the file's memory back as it goes, on several
// threads and in small slices: what it makes must equal the import of the
// same bytes held in memory, which gives nothing back.
TEST(FileContent, ImportGivingMemoryBackMatchesOneFromMemory) {
  testing::PcapBuilder pcap(220);
  testing::UsbmonHeader submit;
  submit.endpoint = 0x02;
  testing::UsbmonHeader complete = submit;
  complete.event = 'C';
  complete.status = 0;
  Bytes payload(1000);
  for (std::uint32_t i = 0; i < 6000; ++i) {
    for (std::size_t b = 0; b < payload.size(); ++b) payload[b] = static_cast<std::uint8_t>((i * 7 + b) % 255 + 1);
    submit.urb_id = complete.urb_id = 0xffff888000000000ull + i;
    submit.length = static_cast<std::uint32_t>(payload.size());
    pcap.record(1767225600, 2 * i, submit.record(payload));
    pcap.record(1767225600, 2 * i + 1, complete.record());
  }
  const Bytes bytes = pcap.bytes();
  ASSERT_GT(bytes.size(), std::size_t{5} << 20);
  const fs::path file = write_file("quillon-content-import.pcap", bytes);
  ImportOptions options;
  options.threads = 4;
  options.slice_records = 64;
  auto from_file = import_capture_file(file, nullptr, options);
  fs::remove(file);
  auto from_memory = import_capture(ByteSpan(bytes), file, nullptr, options);
  ASSERT_TRUE(from_file) << from_file.error();
  ASSERT_TRUE(from_memory) << from_memory.error();
  EXPECT_EQ(from_file->records.size(), 12000u);
  EXPECT_TRUE(from_file->records == from_memory->records);
  EXPECT_TRUE(from_file->rows == from_memory->rows);
  EXPECT_TRUE(from_file->payloads == from_memory->payloads);
  EXPECT_EQ(from_file->payloads.size(), 6000u);
}

// A FIFO with no writer would block the open for ever, /dev/zero and
// /dev/urandom never end: the importer itself refuses them before reading.
TEST(FileContent, ImportRefusesWhatIsNotARegularFile) {
  char tmpl[] = "/tmp/quillon-not-regular-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path fifo = dir / "capture.pcap";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = dir / "zero.pcap";
  fs::create_symlink("/dev/zero", link);
  FilledPipe pipe(small_capture());
  struct Case {
    const char* name;
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {"fifo without a writer", fifo, "PCAP read failed: not a regular file"},
      {"zero device", "/dev/zero", "PCAP read failed: not a regular file"},
      {"random device", "/dev/urandom", "PCAP read failed: not a regular file"},
      {"null device", "/dev/null", "PCAP read failed: not a regular file"},
      {"link to a device", link, "PCAP read failed: not a regular file"},
      {"pipe", pipe.path(), "PCAP read failed: not a regular file"},
      {"directory", dir, "PCAP read failed: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto imported = import_capture_file(c.path);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), c.error);
  }
  fs::remove_all(dir);
}

// A system file that gives its size as zero and never ends is refused on its
// first bytes, not read whole first; the check sees the file's start.
TEST(FileContent, AFileThatNeverEndsIsRefusedOnItsFirstBytes) {
  std::error_code ec;
  if (!fs::exists("/proc/self/pagemap", ec)) GTEST_SKIP() << "no /proc here";
  auto imported = import_capture_file("/proc/self/pagemap");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), "PCAP read failed: unsupported pcap magic");

  const Bytes bytes = small_capture();
  const fs::path regular = write_file("quillon-content-start.pcap", bytes);
  std::size_t seen = 0;
  auto content = open_file_content(regular, [&](ByteSpan head) -> Status {
    seen = head.size();
    return Bytes(head.begin(), head.end()) == bytes ? Status{} : make_error("not the start");
  });
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(seen, bytes.size());
  auto refused = open_file_content(regular, [](ByteSpan) -> Status { return make_error("refused"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused");
  fs::remove(regular);
}

TEST(FileContent, EmptyFileIsTooShort) {
  const fs::path empty = write_file("quillon-content-empty.pcap", {});
  auto imported = import_capture_file(empty);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), "PCAP read failed: capture file is too short");
  fs::remove(empty);
}

// A file far larger than memory (sparse, so it costs no disk): the failed
// allocation is the import's error and the process goes on.
TEST(FileContent, ImportRunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process on an impossible allocation by design";
#endif
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  int mode = 0;
  if (overcommit >> mode && mode == 1) GTEST_SKIP() << "memory overcommit is unlimited on this machine";
  const fs::path huge = fs::temp_directory_path() / (std::to_string(::getpid()) + "-quillon-content-huge.pcap");
  {
    // A capture's start, so that the file is read on past its first bytes.
    const Bytes start = testing::PcapBuilder(220).bytes();
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(start.data()), start.size());
  }
  std::error_code ec;
  fs::resize_file(huge, std::uintmax_t{1} << 43, ec);  // 8 TiB
  if (ec) {
    fs::remove(huge);
    GTEST_SKIP() << "the file system holds no 8 TiB sparse file: " << ec.message();
  }
  auto imported = import_capture_file(huge);
  fs::remove(huge);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), kImportOutOfMemory);
}

TEST(RunWithinMemory, AllocationFailuresBecomeTheError) {
  auto too_much = run_within_memory("out of memory", []() -> Result<int> { throw std::bad_alloc(); });
  ASSERT_FALSE(too_much);
  EXPECT_EQ(too_much.error(), "out of memory");
  auto too_long = run_within_memory("out of memory", []() -> Status {
    std::vector<std::uint64_t> v;
    v.reserve(v.max_size() + 1);
    return {};
  });
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "out of memory");
  auto fine = run_within_memory("out of memory", []() -> Result<int> { return 7; });
  ASSERT_TRUE(fine);
  EXPECT_EQ(*fine, 7);
}

}  // namespace
}  // namespace quillon
