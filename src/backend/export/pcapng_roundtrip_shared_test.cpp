// Exports every shared reference capture that imports as pcapng and has
// tshark read the export beside the original: the URB fields it shows must
// agree, record by record. Skipped without the shared captures or tshark.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "backend/capture/import/capture_import.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/export/json_export.h"
#include "backend/export/pcapng_export.h"
#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "pcap-core/testing/tshark_table.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The columns asked of tshark, in this order.
enum Column {
  kUrbType,
  kUrbStatus,
  kUrbLength,
  kDataLength,
  kEndpoint,
  kDevice,
  kBus,
  kIsoPackets,
  kTransferType,
  kUsbpcapHeader,  // present on USBPcap records only
  kUsbdStatus,
  kDarwinEndpoint,  // present on macOS records only
  kDarwinDevice,
  kDarwinStatus,
  kDarwinLocation,
  kColumns
};
constexpr const char* kFields[kColumns] = {
    "usb.urb_type",        "usb.urb_status",      "usb.urb_len",           "usb.data_len",
    "usb.endpoint_address", "usb.device_address", "usb.bus_id",            "usb.iso.numdesc",
    "usb.transfer_type",   "usb.usbpcap_header_len", "usb.usbd_status",    "usb.darwin.endpoint_address",
    "usb.darwin.device_address", "usb.darwin.io_status", "usb.darwin.location_id"};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool have_tshark() { return std::system("tshark -v >/dev/null 2>&1") == 0; }

using Rows = std::vector<std::vector<std::string>>;

// The USB records of a file as tshark shows them (frames of other link types left out).
Rows tshark_rows(const fs::path& file) {
  std::string command = "tshark -n -r " + quoted(file.string()) + " -Y usb -T fields -E separator=/t";
  for (const char* field : kFields) command += std::string(" -e ") + field;
  command += " 2>/dev/null";
  Rows rows;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    std::vector<std::string> cells(1);
    for (char ch : line) {
      if (ch == '\t') {
        cells.emplace_back();
      } else {
        cells.back() += ch;
      }
    }
    cells.resize(kColumns);
    rows.push_back(std::move(cells));
    line.clear();
  }
  ::pclose(pipe);
  return rows;
}

std::int32_t as_int32(const std::string& text) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoll(text, nullptr, 0)));
}
unsigned endpoint_number(const std::string& text) { return std::stoul(text, nullptr, 16) & 0x7F; }

// The export is a usbmon file. A usbmon original reads the same in every
// field; a USBPcap or macOS one has no usbmon fields of its own, so its
// export is held to what its header says: device, bus, endpoint, transfer
// type (USBPcap) and status. Beside them the export carries what usbmon records always
// do: -115 on a submission, and on a control request the endpoint with the
// request's direction; a USBPcap record of the stack (transfer type 0xFE or
// 0xFF, no transfer) is written as bulk, usbmon's code for no other type.
void expect_same_record(const std::vector<std::string>& original, const std::vector<std::string>& exported) {
  const auto status_matches = [&](const std::string& captured) {
    if (exported[kUrbType] == "'S'") return exported[kUrbStatus] == "-115";
    return !captured.empty() && as_int32(exported[kUrbStatus]) == as_int32(captured);
  };
  if (!original[kDarwinEndpoint].empty()) {
    EXPECT_EQ(exported[kEndpoint], original[kDarwinEndpoint]);
    EXPECT_EQ(exported[kDevice], original[kDarwinDevice]);
    EXPECT_EQ(exported[kBus], std::to_string(std::stoul(original[kDarwinLocation], nullptr, 16) >> 24));
    EXPECT_TRUE(status_matches(original[kDarwinStatus])) << exported[kUrbStatus] << " for " << original[kDarwinStatus];
    return;
  }
  if (!original[kUsbpcapHeader].empty()) {
    EXPECT_EQ(exported[kDevice], original[kDevice]);
    EXPECT_EQ(exported[kBus], original[kBus]);
    const bool stack_record = original[kTransferType] == "0xfe" || original[kTransferType] == "0xff";
    EXPECT_EQ(exported[kTransferType], stack_record ? "0x03" : original[kTransferType]);
    if (original[kTransferType] == "0x02") {
      EXPECT_EQ(endpoint_number(exported[kEndpoint]), endpoint_number(original[kEndpoint]));
    } else {
      EXPECT_EQ(exported[kEndpoint], original[kEndpoint]);
    }
    EXPECT_TRUE(status_matches(original[kUsbdStatus])) << exported[kUrbStatus] << " for " << original[kUsbdStatus];
    return;
  }
  for (int column = kUrbType; column <= kTransferType; ++column) {
    EXPECT_EQ(exported[column], original[column]) << kFields[column];
  }
}

class PcapngRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillon-roundtrip-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(PcapngRoundTrip, TsharkReadsTheExportAsTheOriginal) {
  const auto captures = testing::shared_captures_dir();
  if (!captures) GTEST_SKIP() << "shared captures not present";
  if (!have_tshark()) GTEST_SKIP() << "tshark not installed";
  std::size_t exported_files = 0;
  for (const auto& entry : fs::directory_iterator(*captures)) {
    const fs::path& original = entry.path();
    const std::string ext = original.extension().string();
    if (!entry.is_regular_file() || ext == ".tsv" || ext == ".txt" || ext == ".md") continue;
    auto session = import_capture_file(original);
    if (!session) continue;  // refused (not USB, compressed): nothing to export
    SCOPED_TRACE(original.filename().string());
    ++exported_files;
    const std::string bytes = render_pcapng_export(*session);
    const fs::path exported = write(original.filename().string() + ".pcapng", bytes);

    if (!session->usbmonIso.empty()) {
      // What the import kept of isochronous records outlives a save and load.
      const std::string saved = (dir_ / "saved.qtrace").string();
      ASSERT_TRUE(save_session_file(saved, *session).ok());
      auto loaded = load_session_file(saved);
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      EXPECT_TRUE(render_pcapng_export(*loaded) == bytes);
    }

    auto reading = std::async(std::launch::async, [&] { return tshark_rows(original); });
    const Rows after = tshark_rows(exported);
    const Rows before = reading.get();
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(after.size(), session->records.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE("USB record " + std::to_string(i + 1));
      expect_same_record(before[i], after[i]);
      if (::testing::Test::HasFailure()) return;  // one record's report is enough
    }
  }
  EXPECT_GT(exported_files, 0u);
}

// The first line where two texts differ, with its number, or nothing when
// they are the same.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream left(a);
  std::istringstream right(b);
  std::string l;
  std::string r;
  for (std::size_t line = 1;; ++line) {
    const bool more_left = static_cast<bool>(std::getline(left, l));
    const bool more_right = static_cast<bool>(std::getline(right, r));
    if (!more_left && !more_right) return {};
    if (more_left != more_right || l != r) {
      return "line " + std::to_string(line) + ":\n  " + (more_left ? l : "<end>") + "\n  " +
             (more_right ? r : "<end>");
    }
  }
}

// A capture saved as a session and opened again shows what the capture
// showed: the same rows with the same class badges and summaries, decoded
// events, devices and findings. The saved file keeps the session id and
// title, so the two JSON exports match whole.
TEST_F(PcapngRoundTrip, SavedSessionReopensAsTheCaptureOpens) {
  const auto captures = testing::shared_captures_dir();
  if (!captures) GTEST_SKIP() << "shared captures not present";
  std::size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(*captures)) {
    const fs::path& original = entry.path();
    const std::string ext = original.extension().string();
    if (!entry.is_regular_file() || ext == ".tsv" || ext == ".txt" || ext == ".md") continue;
    auto session = import_capture_file(original);
    if (!session) continue;  // refused (not USB, compressed): nothing to save
    SCOPED_TRACE(original.filename().string());
    ++compared;
    const std::string opened = render_json_export(*session);
    const std::string saved = (dir_ / "saved.qtrace").string();
    ASSERT_TRUE(save_session_file(saved, *session).ok());
    session = make_error(std::string());  // the memory of one capture at a time
    auto reopened = load_session_file(saved);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(first_difference(opened, render_json_export(*reopened)), "");
  }
  EXPECT_GT(compared, 0u);
}

// The same for the built-in labs, which need no shared captures.
TEST_F(PcapngRoundTrip, SavedLabReopensAsItOpens) {
  for (const LabCatalogueEntry& lab : kLabCatalogue) {
    SCOPED_TRACE(std::string(lab.id));
    const CaptureSession session = load_lab_capture(lab.value);
    const std::string saved = (dir_ / "lab.qtrace").string();
    ASSERT_TRUE(save_session_file(saved, session).ok());
    auto reopened = load_session_file(saved);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(first_difference(render_json_export(session), render_json_export(*reopened)), "");
  }
}

}  // namespace
}  // namespace quillon
