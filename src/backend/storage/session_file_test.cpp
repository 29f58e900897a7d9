#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backend/storage/queries.h"
#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "backend/storage/store.h"
#include "backend/storage/testing/low_memory.h"
#include "backend/storage/testing/sample_session.h"
#include "domain/session/session_model.h"
#include "domain/session/session_statistics.h"
#include "domain/session/session_test_capture.h"
#include "domain/transaction/kernel_drop_points.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/pairing.h"
#include "domain/verdict/session_verdicts.h"
#include "usb-core/decoder/descriptor.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

class SessionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillon-session-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Names of ours that a save may leave behind when it goes wrong.
  std::vector<std::string> leftovers(const fs::path& dir) const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (name.rfind(".quillon-save-", 0) == 0) out.push_back(name);
    }
    return out;
  }

  // A save while this process may write files of at most `limit` bytes: a
  // disk that fills part-way.
  static Status save_with_file_size_limit(const std::string& target, const CaptureSession& session, rlim_t limit,
                                          const SaveTuning& tuning = {}) {
    struct rlimit old {};
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0) return make_error("getrlimit failed");
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return make_error("setrlimit failed");
    Status st = save_session_file(target, session, tuning);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    return st;
  }

  static std::string read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write_file(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Runs SQL on a saved file with a plain read-write connection.
  static void edit(const std::string& file, const char* sql) {
    auto db = Database::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db->exec(sql).ok()) << db->error_text();
  }

  // One integer or text value of a query on a saved file, as text.
  static std::string query(const std::string& file, const std::string& sql) {
    auto db = Database::open(file, OpenMode::ReadOnlyUntrusted);
    EXPECT_TRUE(db.ok());
    auto stmt = db->prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    if (!stmt.ok()) return "<error>";
    auto row = stmt->step();
    if (!row.ok() || !*row) return "<none>";
    if (stmt->column_is_null(0)) return "NULL";
    const unsigned char* text = sqlite3_column_text(stmt->handle(), 0);
    return text ? reinterpret_cast<const char*>(text) : "";
  }

  fs::path dir_;
};

// What a load gives back for a saved session: the adapter is not stored,
// the rows are rebuilt from the records, and the statistics are what they
// read (the file's own word only on the events the kernel dropped).
CaptureSession expected_after_load(CaptureSession session) {
  session.snapshot.adapter.reset();
  session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);
  const std::uint64_t dropped = session.snapshot.statistics.droppedEvents;
  session.snapshot.statistics = session_statistics(session.records, session.rows);
  session.snapshot.statistics.droppedEvents = dropped;
  return session;
}

// A file's statistics row is derived: whichever build wrote it, and whatever
// it counted, the session opens with what its rows read, and opening it
// changes nothing in the file.
TEST_F(SessionFileTest, TheStatisticsAreWhatTheRowsReadWhateverTheFileSays) {
  CaptureSession session = sample::make_sample_session(12);
  ASSERT_EQ(session.snapshot.statistics.totalBytes, 1234u);  // not what its rows read
  const std::string file = path("older.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());
  const std::string stored = query(file, "SELECT json FROM statistics");

  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const TransferStatistics& read = loaded->snapshot.statistics;
  std::uint64_t rows_sum = 0;
  for (const TransactionRow& row : loaded->rows) rows_sum += counted_bytes(row);
  EXPECT_EQ(read.totalBytes, rows_sum);
  EXPECT_NE(read.totalBytes, 1234u);
  std::uint64_t by_endpoint = 0;
  for (const EndpointStat& e : read.topEndpoints) by_endpoint += e.bytes;
  EXPECT_EQ(by_endpoint, rows_sum);
  EXPECT_EQ(read.totalPackets, loaded->records.size());
  std::uint64_t errors = 0;
  for (const TransactionRow& row : loaded->rows) errors += row.isError;
  EXPECT_EQ(read.errorCount, errors);
  // Over the records' span, first to last.
  EXPECT_DOUBLE_EQ(read.throughputBps,
                   throughput_bps(rows_sum, loaded->records.front().transfer.timestamp.str(),
                                  loaded->records.back().transfer.timestamp.str()));
  EXPECT_EQ(query(file, "SELECT json FROM statistics"), stored);
}

TEST_F(SessionFileTest, SaveThenLoadGivesTheSameSession) {
  CaptureSession session = sample::make_sample_session(40);
  ASSERT_TRUE(save_session_file(path("lab.qtrace"), session).ok());

  auto loaded = load_session_file(path("lab.qtrace"));
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  CaptureSession expected = expected_after_load(session);
  EXPECT_EQ(loaded->snapshot, expected.snapshot);
  ASSERT_EQ(loaded->records.size(), expected.records.size());
  for (std::size_t i = 0; i < expected.records.size(); ++i) {
    ASSERT_EQ(loaded->records[i], expected.records[i]) << i;
  }
  EXPECT_EQ(loaded->payloads, expected.payloads);
  EXPECT_EQ(loaded->rows, expected.rows);
  EXPECT_FALSE(loaded->rows.empty());
  EXPECT_EQ(loaded->title, "STM32H7 \xE2\x80\x94 Enumeration");
  EXPECT_EQ(*loaded, expected);

  // Saving what was loaded writes the same rows again.
  ASSERT_TRUE(save_session_file(path("again.qtrace"), *loaded).ok());
  auto reloaded = load_session_file_roundtrip(path("again.qtrace"));
  ASSERT_TRUE(reloaded.ok()) << reloaded.error();
  EXPECT_EQ(*reloaded, expected);
}

// A live capture the kernel dropped events from keeps their count and where
// the last gap was, so that its rows reopen reading as they did: a submission
// whose completion a later transfer on its pipe shows went in the gap is
// LOST, an interrupt IN still waiting is not. A file written before drop
// points were places keeps the gap by its packet's number, which becomes
// the place of that packet's record. A file written before drops were
// counted opens with none; one that counts them without their places (a
// session saved from an imported pcapng) takes the evidence alone.
TEST_F(SessionFileTest, KernelDropsAndTheRowsTheyCostComeBack) {
  CaptureSession session = sample::make_sample_session(6);
  const std::size_t first = session.records.size();
  sample::add_event(session, first, 900, false, UsbTransferType::Bulk, 0x81, -1);
  sample::add_event(session, first + 1, 901, false, UsbTransferType::Interrupt, 0x83, -1);
  sample::add_event(session, first + 2, 902, false, UsbTransferType::Bulk, 0x81, -1);
  sample::add_event(session, first + 3, 902, true, UsbTransferType::Bulk, 0x81, 8);
  session.snapshot.state.status = CaptureStatus::Stopped;
  session.snapshot.statistics.droppedEvents = 12894;
  session.snapshot.metadata[std::string(kLastKernelDropKey)] = std::to_string(first + 1);  // "packet-N" numbers
  session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);
  mark_lost_completions(session.rows, session.records, first + 1, 12894);
  const std::size_t lost = session.rows.size() - 3;
  const std::size_t idle = session.rows.size() - 2;
  ASSERT_TRUE(reads_lost(session.rows[lost]));
  ASSERT_FALSE(session.rows[idle].completionLost);

  const std::string file = path("dropped.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->snapshot.statistics.droppedEvents, 12894u);
  EXPECT_EQ(loaded->rows, session.rows);
  EXPECT_EQ(session_kernel_drop_points(loaded->snapshot), (std::vector<KernelDropPoint>{{first + 1, 12894}}));
  EXPECT_EQ(loaded->snapshot.metadata.count(std::string(kLastKernelDropKey)), 0u);

  edit(file, "UPDATE manifest SET metadata_json = replace(metadata_json, 'lastKernelDropAfterPacket', 'otherKey');");
  auto unplaced = load_session_file(file);
  ASSERT_TRUE(unplaced.ok()) << unplaced.error();
  EXPECT_EQ(unplaced->rows, session.rows);

  edit(file, "UPDATE statistics SET json = replace(json, ',\"droppedEvents\":12894', '');");
  ASSERT_EQ(query(file, "SELECT instr(json, 'droppedEvents') FROM statistics"), "0");
  auto older = load_session_file(file);
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_EQ(older->snapshot.statistics.droppedEvents, 0u);
  EXPECT_FALSE(older->rows[lost].completionLost);  // nothing dropped: still waiting
}

// Pairs across two gaps read as spanning them once reopened, from every gap
// the file keeps: a keyboard's resubmitted interrupt IN, and a disk's bulk
// OUT submitted once before the gaps and ended after them, its URB never
// seen again. A file written before every gap was kept holds only the last,
// and its rows span that one.
TEST_F(SessionFileTest, PairsAcrossKernelDropsReadSoAgainAsFarAsTheFileKeepsTheGaps) {
  CaptureSession session = sample::make_sample_session(2);
  const std::size_t first = session.records.size();
  sample::add_event(session, first, 900, false, UsbTransferType::Bulk, 0x02, -1);
  for (std::size_t i = 0; i < 6; ++i) {
    sample::add_event(session, first + 1 + i, 700, i % 2 == 1, UsbTransferType::Interrupt, 0x81, i % 2 == 1 ? 8 : -1);
  }
  sample::add_event(session, first + 7, 900, true, UsbTransferType::Bulk, 0x02, -1);
  // Gaps after the keyboard's first two resubmissions: their pairs span them.
  session.snapshot.statistics.droppedEvents = 14;
  const std::vector<KernelDropPoint> gaps{{first + 3, 9}, {first + 5, 14}};
  keep_kernel_drop_points(session.snapshot.metadata, gaps);
  session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);
  const auto spanning = [](const CaptureSession& s) {
    std::vector<std::uint64_t> seqs;
    for (const TransactionRow& row : s.rows) {
      if (row.spansKernelDrop) seqs.push_back(row.seq);
    }
    return seqs;
  };
  const std::uint64_t disk = session.rows.size() - 3;      // seq of the disk's pair
  const std::uint64_t keyboard = session.rows.size() - 1;  // seq of the keyboard's second pair

  const std::string file = path("keyboard.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(spanning(*loaded), (std::vector<std::uint64_t>{disk, keyboard, keyboard + 1}));
  EXPECT_EQ(session_kernel_drop_points(loaded->snapshot), gaps);

  // Files written before drop points were places keep them by the numbers
  // of the packets before the gaps (the sample numbers its packets from 0):
  // every gap, or before that the last one only.
  CaptureSession numbered = session;
  numbered.snapshot.metadata.erase(std::string(kKernelDropPlacesKey));
  numbered.snapshot.metadata[std::string(kLastKernelDropKey)] = std::to_string(first + 5);
  numbered.snapshot.metadata[std::string(kKernelDropPointsKey)] =
      std::to_string(first + 3) + ":9," + std::to_string(first + 5) + ":14";
  const std::string every = path("every.qtrace");
  ASSERT_TRUE(save_session_file(every, numbered).ok());
  auto with_every = load_session_file(every);
  ASSERT_TRUE(with_every.ok()) << with_every.error();
  EXPECT_EQ(spanning(*with_every), (std::vector<std::uint64_t>{disk, keyboard, keyboard + 1}));
  EXPECT_EQ(session_kernel_drop_points(with_every->snapshot), gaps);

  numbered.snapshot.metadata.erase(std::string(kKernelDropPointsKey));
  const std::string last = path("last.qtrace");
  ASSERT_TRUE(save_session_file(last, numbered).ok());
  auto older = load_session_file(last);
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_EQ(spanning(*older), (std::vector<std::uint64_t>{disk, keyboard + 1}));
  EXPECT_EQ(session_kernel_drop_points(older->snapshot), (std::vector<KernelDropPoint>{{first + 5, 14}}));
}

// An isochronous record's usbmon header fields and packet descriptors are
// stored as payload rows of their own: back under their packet ids on load,
// never paired as a transfer's payload, on both ways a save writes payload
// rows.
TEST_F(SessionFileTest, UsbmonIsoRowsComeBackBesideThePayloads) {
  CaptureSession session = sample::make_sample_session(40);
  std::vector<std::uint8_t> fields(24 + 2 * 16);
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = static_cast<std::uint8_t>(i * 7);
  session.usbmonIso[session.records[5].transfer.id] = fields;  // a completion with a payload
  session.usbmonIso[session.records[2].transfer.id] = std::vector<std::uint8_t>(24, 0xEE);
  ASSERT_TRUE(session.records[5].transfer.dataRef);
  const CaptureSession expected = expected_after_load(session);
  for (std::size_t from : {std::size_t{65536}, std::size_t{1}}) {
    SCOPED_TRACE(from);
    const std::string file = path("iso-" + std::to_string(from) + ".qtrace");
    ASSERT_TRUE(save_session_file(file, session, SaveTuning{from}).ok());
    EXPECT_EQ(query(file, "SELECT count(*) FROM payloads WHERE id LIKE 'usbmon-iso:%'"), "2");
    auto loaded = load_session_file(file);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->usbmonIso, session.usbmonIso);
    EXPECT_EQ(loaded->payloads, expected.payloads);
    EXPECT_EQ(*loaded, expected);
  }
}

// The records' capture interfaces and usbmon header fields are kept in one
// row; a session without any writes none.
TEST_F(SessionFileTest, UsbmonHeaderFieldsComeBackWithTheirRecords) {
  CaptureSession session = sample::make_sample_session(40);
  const std::string plain = path("no-header-fields.qtrace");
  ASSERT_TRUE(save_session_file(plain, session).ok());
  EXPECT_EQ(query(plain, "SELECT count(*) FROM payloads WHERE id = 'usbmon-header:'"), "0");

  UsbmonHeaderFields& first = session.records.edit(3).usbmonHeader;
  first.transferFlags = 0x80000201;
  first.interval = 0xBEEF;
  first.dataFlag = '<';
  first.source = UsbmonHeaderFields::kFromUsbmon | 5;
  session.records.edit(39).usbmonHeader.source = UsbmonHeaderFields::kStatusStage | 2;
  const CaptureSession expected = expected_after_load(session);
  for (std::size_t from : {std::size_t{65536}, std::size_t{1}}) {
    SCOPED_TRACE(from);
    const std::string file = path("header-" + std::to_string(from) + ".qtrace");
    ASSERT_TRUE(save_session_file(file, session, SaveTuning{from}).ok());
    EXPECT_EQ(query(file, "SELECT length(bytes) FROM payloads WHERE id = 'usbmon-header:'"),
              std::to_string(8 * session.records.size()));
    auto loaded = load_session_file(file);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->records[3].usbmonHeader, first);
    EXPECT_EQ(loaded->records[39].usbmonHeader.interface_id(), 2u);
    EXPECT_TRUE(loaded->records[39].usbmonHeader.status_stage());
    EXPECT_EQ(*loaded, expected);
  }
}

// A capture of two interfaces that both record bus 1 holds each event twice,
// the copies a few microseconds apart. Loaded again, each copy pairs on its
// own interface and a copy of an allowed STALL is no error, as the import
// had it: the interfaces come back before the rows are paired.
TEST_F(SessionFileTest, CopiesOnTwoInterfacesKeepTheirTwinsVerdict) {
  CaptureSession session;
  std::vector<PreviewedTransfer> records;
  const UsbSetupPacket set_idle{0x21, 0x0A, 0, 0, 0};
  auto both = [&records, &set_idle](std::string_view kind, std::int32_t status, int us) {
    for (std::uint32_t interface : {0u, 1u}) {
      PreviewedTransfer& r = records.emplace_back();
      UsbTransfer& t = r.transfer;
      t.id = CompactId::numbered(IdPrefix::Packet, records.size());
      t.timestamp = "2026-11-28T10:15:00.00000" + std::to_string(us + 3 * interface) + "Z";
      t.urbId = "ffff88810a2b3c00";
      t.eventType = kind;
      t.deviceKey = "linux:1:2";
      t.bus = 1;
      t.address = 2;
      t.transferType = UsbTransferType::Control;
      t.direction = UsbDirection::Out;
      t.endpointLabel = "0x00 OUT";
      t.status = status;
      if (kind == kEventSubmission) t.setup = set_idle;
      r.usbmonHeader.source = UsbmonHeaderFields::kFromUsbmon;
      r.usbmonHeader.set_interface(interface);
    }
  };
  both(kEventSubmission, -115, 1);
  both(kEventCallback, -32, 5);
  session.rows = build_transaction_index(records, {});
  session.records = std::move(records);
  settle_session_verdicts(session);
  const std::string file = path("copies.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->rows.size(), 2u);
  for (const TransactionRow& row : loaded->rows) {
    EXPECT_FALSE(row.isError) << row.seq;
    EXPECT_TRUE(row.submitPacketId && row.completePacketId) << row.seq;  // a whole request
  }
  std::vector<bool> excused;
  for (const PreviewedTransfer& r : loaded->records) excused.push_back(r.failureExcused);
  EXPECT_EQ(excused, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(loaded->rows, session.rows);
}

// A session saved while a SuperSpeed device's 9-byte configuration read
// showed 2 mA units opens with the unit its device descriptor tells.
TEST_F(SessionFileTest, ConfigurationPowerOpensInTheUnitOfItsDevicesSpeed) {
  CaptureSession session;
  const std::vector<std::pair<const char*, PayloadBytes>> reads = {
      {"packet-1", {0x12, 0x01, 0x20, 0x03, 0x00, 0x00, 0x00, 0x09, 0x09, 0x12, 0x01, 0xb5, 0x00, 0x01, 0x01, 0x02, 0x03,
                    0x01}},
      {"packet-2", {0x09, 0x02, 0x2c, 0x00, 0x01, 0x01, 0x00, 0x80, 0x1f}},
  };
  std::vector<PreviewedTransfer> records;
  std::vector<UsbDescriptorNode> nodes;
  for (const auto& [id, bytes] : reads) {
    UsbTransfer& t = records.emplace_back().transfer;
    t.id = id;
    t.dataRef = std::string("payload-") + (id + 7);
    t.timestamp = "2026-11-28T10:15:00.000001Z";
    t.eventType = kEventCallback;
    t.deviceKey = "linux:2:3";
    t.transferType = UsbTransferType::Control;
    t.capturedLength = bytes.size();
    session.payloads.insert_or_assign(std::string(id), bytes);
    nodes.push_back(*decode_standard_descriptor(t, ByteView(bytes.data(), bytes.size())));
    nodes.back().id = "desc-" + std::to_string(nodes.size() - 1);
  }
  ASSERT_EQ(nodes[1].fields.at("Max Power"), "62 mA");  // as the read alone shows it
  session.snapshot.descriptors = std::move(nodes);
  session.rows = build_transaction_index(records, {});
  session.records = std::move(records);
  const std::string file = path("power.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->snapshot.descriptors[1].fields.at("Max Power"), "248 mA");
}

TEST_F(SessionFileTest, LoadedRecordsShareRepeatedKeysAndLabels) {
  CaptureSession session = sample::make_sample_session(3);
  session.records[2].transfer.deviceKey = "linux:1:9";
  session.records[3].transfer.endpointLabel = "0x02 OUT";
  ASSERT_TRUE(save_session_file(path("keys.qtrace"), session).ok());

  auto loaded = load_session_file(path("keys.qtrace"));
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, expected_after_load(session));
  const auto& r = loaded->records;
  EXPECT_EQ(r[0].transfer.deviceKey.data(), r[5].transfer.deviceKey.data());
  EXPECT_EQ(r[0].transfer.endpointLabel.data(), r[5].transfer.endpointLabel.data());
  EXPECT_EQ(r[2].transfer.deviceKey, "linux:1:9");
  EXPECT_EQ(r[3].transfer.endpointLabel, "0x02 OUT");
  EXPECT_EQ(r[4].transfer.deviceKey.data(), r[0].transfer.deviceKey.data());
}

TEST_F(SessionFileTest, SqliteToolSeesTheFixedFormat) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "sqlite3 tool not installed";
  ASSERT_TRUE(save_session_file(path("s.qtrace"), sample::make_sample_session(2)).ok());
  std::string cmd = "sqlite3 '" + path("s.qtrace") +
                    "' 'PRAGMA application_id; PRAGMA user_version; PRAGMA journal_mode;"
                    " SELECT product, schema_version FROM manifest;"
                    " SELECT group_concat(name, \",\") FROM (SELECT name FROM sqlite_schema"
                    " WHERE type = \"table\" ORDER BY name);"
                    " SELECT group_concat(name, \",\") FROM (SELECT name FROM sqlite_schema"
                    " WHERE type = \"index\" AND name NOT LIKE \"sqlite_autoindex%\" ORDER BY name);'";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ASSERT_EQ(::pclose(p), 0) << out;
  EXPECT_EQ(out,
            "1364480579\n3\ndelete\nQuillon|3\n"
            "annotations,decoded_events,descriptors,devices,diagnostics,filters,manifest,payloads,statistics,"
            "timeline,transfers\n"
            "decoded_events_packet_idx,descriptors_packet_idx,transfers_device_seq_idx,"
            "transfers_direction_type_seq_idx,transfers_endpoint_addr_seq_idx,transfers_seq_idx\n");
  EXPECT_FALSE(fs::exists(path("s.qtrace-wal")));
  EXPECT_FALSE(fs::exists(path("s.qtrace-shm")));
}

TEST_F(SessionFileTest, StoredRowsFollowTheFormat) {
  CaptureSession s;
  s.snapshot.sessionId = "live-1";
  // Duplicate ids: one row, the later entry at the later position.
  auto device = [](const char* key, std::optional<std::string> product) {
    UsbDeviceSummary d;
    d.key = key;
    d.product = std::move(product);
    return d;
  };
  auto diagnostic = [](const char* id, const char* title) {
    Diagnostic d;
    d.id = id;
    d.title = title;
    return d;
  };
  s.snapshot.devices = {device("a", std::nullopt), device("b", std::nullopt), device("a", "second")};
  s.snapshot.diagnostics = {diagnostic("d", "first"), diagnostic("e", ""), diagnostic("d", "second")};
  auto add = [&](const std::string& id, std::optional<std::string> ref, long payload) {
    PreviewedTransfer r;
    r.transfer.id = id;
    r.transfer.dataRef = std::move(ref);
    r.transfer.direction = UsbDirection::In;
    r.transfer.transferType = UsbTransferType::Isochronous;
    // Previews in memory are never what the file stores.
    r.payloadPreview = PayloadPreview::from_texts("ff", "");
    r.payloadPreviewLength = 1;
    s.records.push_back(r);
    if (payload >= 0) s.payloads[id] = sample::make_payload(static_cast<std::size_t>(payload), 0x41);
  };
  add("p1", "pay-1", 96);
  add("p2", "pay-2", 97);
  add("p3", "pay-missing", -1);  // dataRef names no stored payload
  add("p4", std::nullopt, -1);
  add("p5", "pay-1", -1);   // shares p1's payload row
  add("p1", "pay-1", 96);   // written again: keeps its first seq
  add("p6", "pay-6", 0);    // empty payload: a zero-length BLOB
  std::string file = path("rows.qtrace");
  ASSERT_TRUE(save_session_file(file, s).ok());

  EXPECT_EQ(query(file, "SELECT group_concat(key || '=' || coalesce(json_extract(json, '$.product'), ''), ',') "
                        "FROM (SELECT * FROM devices ORDER BY rowid)"),
            "b=,a=second");
  EXPECT_EQ(query(file, "SELECT group_concat(json_extract(json, '$.title'), ',') FROM "
                        "(SELECT * FROM diagnostics ORDER BY rowid)"),
            ",second");
  EXPECT_EQ(query(file, "SELECT group_concat(id || ':' || seq, ',') FROM (SELECT * FROM transfers ORDER BY seq)"),
            "p1:1,p2:2,p3:3,p4:4,p5:5,p6:6");
  EXPECT_EQ(query(file, "SELECT preview_length || '/' || truncated || '/' || length(preview_hex) FROM payloads "
                        "WHERE id = 'pay-1'"),
            "96/0/287");
  EXPECT_EQ(query(file, "SELECT preview_length || '/' || truncated || '/' || length(preview_hex) FROM payloads "
                        "WHERE id = 'pay-2'"),
            "96/1/287");
  EXPECT_EQ(query(file, "SELECT typeof(bytes) || length(bytes) FROM payloads WHERE id = 'pay-6'"), "blob0");
  EXPECT_EQ(query(file, "SELECT quote(payload_preview_hex) || payload_preview_length || payload_truncated "
                        "FROM transfers WHERE id = 'p3'"),
            "''00");
  EXPECT_EQ(query(file, "SELECT data_ref IS NULL FROM transfers WHERE id = 'p4'"), "1");
  EXPECT_EQ(query(file, "SELECT transfer_type || '/' || direction || '/' || quote(status) FROM transfers "
                        "WHERE id = 'p4'"),
            "isochronous/in/NULL");
  EXPECT_EQ(query(file, "SELECT payload_preview_length FROM transfers WHERE id = 'p5'"), "96");
  EXPECT_EQ(query(file, "SELECT request_json FROM manifest"), "NULL");
  EXPECT_EQ(query(file, "SELECT (SELECT count(*) FROM filters) || (SELECT count(*) FROM statistics) || "
                        "(SELECT count(*) FROM manifest) || (SELECT count(*) FROM timeline)"),
            "1110");

  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_FALSE(loaded->snapshot.request.has_value());
  ASSERT_EQ(loaded->records.size(), 6u);
  EXPECT_EQ(loaded->records[2].payloadPreview.hex(), "");
  EXPECT_EQ(loaded->records[2].payloadPreviewLength, 0u);
  // Both transfers naming "pay-1" get its bytes; p3 and p4 get none.
  EXPECT_EQ(loaded->payloads.at("p5"), loaded->payloads.at("p1"));
  EXPECT_EQ(loaded->payloads.count("p3") + loaded->payloads.count("p4"), 0u);
  EXPECT_TRUE(loaded->payloads.at("p6").empty());
  // No title in the metadata: the file name without its extension.
  EXPECT_EQ(loaded->title, "rows");
}

TEST_F(SessionFileTest, TransfersAreCommittedInBatchesOf512) {
  CaptureSession s = sample::make_sample_session(0);
  sample::add_transfer_pairs(s, 513);  // 1026 records
  s.records.pop_back();                // 1025
  auto store = create_store(path("batches.qtrace"));
  ASSERT_TRUE(store.ok()) << store.error();
  ASSERT_TRUE(write_session_tables(*store, s).ok());
  int commits = 0;
  sqlite3_commit_hook(
      store->db.handle(), [](void* n) { ++*static_cast<int*>(n); return 0; }, &commits);
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    ASSERT_TRUE(append_transfer(*store, s.records[i], std::nullopt).ok());
    if (i == 511 || i == 1023) {
      EXPECT_FALSE(store->batch_open()) << i;
    }
  }
  EXPECT_EQ(commits, 2);
  EXPECT_TRUE(store->batch_open());
  EXPECT_EQ(store->batch_count, 1u);
  // Another reader sees the two committed batches only; the last record
  // waits for finalize_store.
  EXPECT_EQ(query(path("batches.qtrace"), "SELECT count(*) FROM transfers"), "1024");
  ASSERT_TRUE(finalize_store(std::move(store.value())).ok());
  EXPECT_EQ(query(path("batches.qtrace"), "SELECT count(*) FROM transfers"), "1025");
}

TEST_F(SessionFileTest, SaveCreatesDirectoriesAndReplacesWhole) {
  CaptureSession big = sample::make_sample_session(30);
  CaptureSession small = sample::make_sample_session(1);
  small.snapshot.metadata.erase("title");
  std::string nested = path("a/b/c/s.qtrace");
  const mode_t previous_mask = ::umask(022);
  ASSERT_TRUE(save_session_file(nested, big).ok());
  EXPECT_TRUE(fs::is_regular_file(nested));
  struct stat st {};
  // A new file: 0666 less the umask; a replaced one keeps its mode.
  ASSERT_EQ(::stat(nested.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  ::chmod(nested.c_str(), 0640);
  ASSERT_TRUE(save_session_file(nested, small).ok());
  ::umask(previous_mask);
  ASSERT_EQ(::stat(nested.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  auto loaded = load_session_file(nested);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, expected_after_load([&] {
              CaptureSession e = small;
              e.title = "s";
              return e;
            }()));
  EXPECT_TRUE(leftovers(dir_ / "a/b/c").empty());

  // A bare file name goes to the current directory.
  fs::path previous = fs::current_path();
  fs::current_path(dir_);
  Status bare = save_session_file("bare.qtrace", small);
  fs::current_path(previous);
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_TRUE(fs::is_regular_file(dir_ / "bare.qtrace"));
}

// The payload rows' scratch file is attached by its name; in a folder
// whose relative name reads as a URI it must still be that file.
TEST_F(SessionFileTest, PayloadScratchInAUriLikeFolderIsStillTheFile) {
  CaptureSession session = sample::make_sample_session(300);
  fs::create_directory(dir_ / "file:sub?mode=memory");
  fs::path previous = fs::current_path();
  fs::current_path(dir_);
  Status st = save_session_file("file:sub?mode=memory/s.qtrace", session, SaveTuning{.payload_connection_from = 1});
  fs::current_path(previous);
  ASSERT_TRUE(st.ok()) << st.error();
  auto loaded = load_session_file(path("file:sub?mode=memory/s.qtrace"));
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->records, session.records);
  EXPECT_EQ(loaded->payloads, session.payloads);
  EXPECT_TRUE(leftovers(dir_ / "file:sub?mode=memory").empty());
}

TEST_F(SessionFileTest, FailedSaveLeavesTargetAndNoTemporaryFile) {
  CaptureSession session = sample::make_sample_session(200);
  const std::string original = "previous session";
  std::string target = path("keep.qtrace");
  write_file(target, original);

  // The target is a directory: the rename fails.
  fs::create_directory(path("folder.qtrace"));
  fs::path inner = fs::path(path("folder.qtrace")) / "x";
  write_file(inner.string(), "x");
  Status st = save_session_file(path("folder.qtrace"), session);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "failed to persist temporary file path: Is a directory");
  EXPECT_TRUE(fs::is_directory(path("folder.qtrace")));

  // A path below a regular file: the directory cannot be made.
  st = save_session_file((fs::path(target) / "inner.qtrace").string(), session);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Not a directory");

  // A disk that fills while the records are written, simulated by a limit
  // on the size of files this process may write.
  st = save_with_file_size_limit(target, session, 64 * 1024);
  ASSERT_FALSE(st.ok());
  // What stopped the write, not the engine's "disk I/O error".
  EXPECT_EQ(st.error(), "file too large");

  EXPECT_EQ(read_file(target), original);
  EXPECT_TRUE(leftovers(dir_).empty());
}

// A large save has helper threads making the records' texts ahead of the
// rows, and may write its payload rows on a second connection into a
// scratch file; a disk that fills part-way (early, or only when those rows
// are copied in at the end) stops them all, leaves the target as it was and
// nothing beside it.
TEST_F(SessionFileTest, LargeSaveFailingPartWayStopsCleanly) {
  CaptureSession session = sample::make_sample_session(20000);
  const std::string original = "previous session";
  const std::string target = path("keep.qtrace");
  const SaveTuning beside{.payload_connection_from = 1};
  ASSERT_TRUE(save_session_file(path("whole.qtrace"), session, beside).ok());
  const auto whole = static_cast<rlim_t>(fs::file_size(path("whole.qtrace")));
  fs::remove(path("whole.qtrace"));
  struct Case {
    rlim_t limit;
    SaveTuning tuning;
  };
  for (const Case& c : {Case{2 * 1024 * 1024, SaveTuning{}}, Case{2 * 1024 * 1024, beside},
                        Case{whole - whole / 8, beside}}) {
    SCOPED_TRACE(c.limit);
    write_file(target, original);
    Status st = save_with_file_size_limit(target, session, c.limit, c.tuning);
    ASSERT_FALSE(st.ok());
    // The limit is what stopped it, and the user is told so.
    EXPECT_EQ(st.error(), "file too large");
    EXPECT_EQ(read_file(target), original);
    EXPECT_TRUE(leftovers(dir_).empty());
  }

  // The same session saves whole once there is room.
  ASSERT_TRUE(save_session_file(target, session).ok());
  auto loaded = load_session_file(target);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->records, session.records);
}

TEST_F(SessionFileTest, StepDrivenSaveFailsCleanlyOnAFullDatabase) {
  // The worker drives the steps itself; a page limit stands in for a full
  // disk part-way through the transfer batches.
  CaptureSession session = sample::make_sample_session(2000);
  std::string temp = path(".quillon-save-abcdef.qtrace");
  Status failure;
  {
    auto store = create_store(temp);
    ASSERT_TRUE(store.ok()) << store.error();
    ASSERT_TRUE(store->db.exec("PRAGMA max_page_count = 40;").ok());
    failure = write_session_tables(*store, session);
    for (const PreviewedTransfer& r : session.records) {
      if (!failure) break;
      std::optional<PayloadRef> payload;
      CompactId::Buffer data_ref;
      if (auto it = session.payloads.find(r.transfer.id); it != session.payloads.end()) {
        payload = PayloadRef{r.transfer.dataRef->view(data_ref), it->second};
      }
      failure = append_transfer(*store, r, payload);
    }
  }
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.error(), "database or disk is full");
  remove_database_files(temp);
  EXPECT_TRUE(leftovers(dir_).empty());
}

// A save killed part-way (here by the file-size limit's signal) leaves its
// temporary database behind; a later save to the folder removes it once no
// process holds it and it has lain untouched for a while.
TEST_F(SessionFileTest, LaterSaveRemovesAKilledSavesFiles) {
  CaptureSession session = sample::make_sample_session(400);
  const std::string target = path("s.qtrace");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit small {};
    small.rlim_cur = small.rlim_max = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::signal(SIGXFSZ, SIG_DFL);
    // With the payload rows' scratch file beside the temporary file.
    (void)save_session_file(target, session, SaveTuning{.payload_connection_from = 1});
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_EQ(WTERMSIG(status), SIGXFSZ);
  // The temporary file and the payload rows' scratch file.
  const std::vector<std::string> left = leftovers(dir_);
  ASSERT_EQ(left.size(), 2u);

  // Right after the kill the files are too fresh to be told from a save
  // that has only just begun: they stay.
  ASSERT_TRUE(save_session_file(target, sample::make_sample_session(1)).ok());
  EXPECT_EQ(leftovers(dir_), left);

  for (const std::string& name : left) {
    struct timespec times[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
  }
  ASSERT_TRUE(save_session_file(target, session).ok());
  EXPECT_TRUE(leftovers(dir_).empty());
  auto loaded = load_session_file(target);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
}

TEST_F(SessionFileTest, UnwritableDirectoryIsRefused) {
  CaptureSession session = sample::make_sample_session(2);
  fs::create_directory(path("locked"));
  std::string target = path("locked/s.qtrace");
  write_file(target, "old");
  fs::permissions(dir_, fs::perms(0755));
  fs::permissions(path("locked"), fs::perms(0555));
  // The folder's mode bits refuse the save as they refuse an export, even
  // to root, which the file system itself would let through.
  const std::string refused = "permission denied at path \"" + target + "\"";
  Status direct = save_session_file(target, session);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error(), refused);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_TRUE(leftovers(path("locked")).empty());

  // And in a child process that gives up root first.
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipefd[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    Status st = save_session_file(target, session);
    std::string text = st.ok() ? "ok" : st.error();
    (void)!::write(pipefd[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The error names the user's target, not the hidden temporary file.
  EXPECT_EQ(text, refused);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_TRUE(leftovers(path("locked")).empty());
}

// A FIFO, a device node or a link to one at the target is refused and left
// as it is; nothing of the save stays behind.
TEST_F(SessionFileTest, SaveNeverReplacesASpecialFile) {
  CaptureSession session = sample::make_sample_session(2);
  const std::string fifo = path("pipe.qtrace");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string link = path("link.qtrace");
  fs::create_symlink(fifo, link);
  std::vector<std::string> targets = {fifo, link};
  const std::string device = path("device.qtrace");
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) targets.push_back(device);
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    Status st = save_session_file(target, session);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), target + " is not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(leftovers(dir_).empty());
}

// A file system without POSIX locks (some network shares, 9p): the save's
// own new file needs none. Simulated by making every lock request of the
// engine's file layer fail as such a file system does.
int fcntl_without_locks(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW ||
      cmd == F_OFD_GETLK) {
    errno = ENOLCK;
    return -1;
  }
  return ::fcntl(fd, cmd, arg);
}

TEST_F(SessionFileTest, SaveAndLoadWorkWithoutFileLocks) {
  sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
  ASSERT_NE(unix_vfs, nullptr);
  ASSERT_NE(unix_vfs->xSetSystemCall, nullptr);
  sqlite3_syscall_ptr original = unix_vfs->xGetSystemCall(unix_vfs, "fcntl");
  ASSERT_EQ(unix_vfs->xSetSystemCall(unix_vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&fcntl_without_locks)),
            SQLITE_OK);
  // The simulation itself: a plain connection cannot write here.
  {
    auto db = Database::open(path("plain.db"), OpenMode::ReadWriteCreate);
    EXPECT_FALSE(db.ok() && db->exec("CREATE TABLE t(x);").ok());
  }
  CaptureSession small = sample::make_sample_session(3);
  CaptureSession large = sample::make_sample_session(300);
  const Status small_saved = save_session_file(path("small.qtrace"), small);
  const Status large_saved = save_session_file(path("large.qtrace"), large, SaveTuning{.payload_connection_from = 1});
  auto loaded = load_session_file(path("small.qtrace"));
  unix_vfs->xSetSystemCall(unix_vfs, "fcntl", original);
  ASSERT_TRUE(small_saved.ok()) << small_saved.error();
  ASSERT_TRUE(large_saved.ok()) << large_saved.error();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, expected_after_load(small));
  auto large_loaded = load_session_file(path("large.qtrace"));
  ASSERT_TRUE(large_loaded.ok()) << large_loaded.error();
  EXPECT_EQ(large_loaded->records.size(), large.records.size());
}

// Running out of memory part-way fails the save in words, with nothing of
// it left behind.
TEST_F(SessionFileTest, SaveRunningOutOfMemorySaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation by design";
#endif
  CaptureSession session = sample::make_sample_session(4);
  session.payloads[session.records.front().transfer.id] = PayloadBytes(std::size_t{8} << 20, 0x5A);
  const std::string target = path("s.qtrace");
  const std::optional<std::string> text =
      testing::result_with_memory_used_up([&] { return save_session_file(target, session); });
  ASSERT_TRUE(text) << "the child with its memory used up did not end normally";
  EXPECT_EQ(*text, "Not enough memory to save " + target);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(SessionFileTest, LoaderReportsBrokenFiles) {
  CaptureSession session = sample::make_sample_session(3);
  std::string good = path("good.qtrace");
  ASSERT_TRUE(save_session_file(good, session).ok());

  struct Case {
    const char* name;
    const char* sql;
    std::string error;  // the whole text, or its beginning when it ends in "*"
  };
  const std::vector<Case> cases = {
      {"no-manifest", "DELETE FROM manifest;", "missing .qtrace manifest"},
      {"no-timeline", "DROP TABLE timeline;", "no such table: timeline"},
      {"bad-transfer-json", "UPDATE transfers SET json = '{\"id\": 1}' WHERE seq = 2;",
       "conversion error from type text at column 0 (json): *"},
      {"transfer-json-blob", "UPDATE transfers SET json = CAST(json AS BLOB) WHERE seq = 1;",
       "invalid column type blob at column 0 (json), expected text"},
      {"preview-length-text", "UPDATE transfers SET payload_preview_length = 'x' WHERE seq = 1;",
       "invalid column type text at column 3 (payload_preview_length), expected integer"},
      {"payload-text", "UPDATE payloads SET bytes = 'abc';", "invalid column type text at column 1 (bytes), expected blob"},
      {"bad-state", "UPDATE manifest SET state_json = '{\"status\": \"exploded\"}';", "*"},
      {"bad-device", "UPDATE devices SET json = '[' WHERE rowid = (SELECT max(rowid) FROM devices);", "*"},
      {"bad-timeline", "UPDATE timeline SET json = '{}';", "*"},
      {"bad-metadata", "UPDATE manifest SET metadata_json = '{\"title\": 5}';", "*"},
      {"wrong-version", "PRAGMA user_version = 2;", "unsupported .qtrace schema version 2"},
      {"wrong-app", "PRAGMA application_id = 7;", "unsupported .qtrace application_id 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = path(std::string(c.name) + ".qtrace");
    fs::copy_file(good, file);
    edit(file, c.sql);
    auto loaded = load_session_file(file);
    ASSERT_FALSE(loaded.ok());
    std::string want = c.error;
    if (!want.empty() && want.back() == '*') {
      want.pop_back();
      EXPECT_EQ(loaded.error().rfind(want, 0), 0u) << loaded.error();
      EXPECT_GT(loaded.error().size(), want.size()) << "an error text is expected";
    } else {
      EXPECT_EQ(loaded.error(), want);
    }
  }
}

TEST_F(SessionFileTest, LoaderFillsDefaultsForMissingOptionalRows) {
  CaptureSession session = sample::make_sample_session(3);
  std::string file = path("defaults.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());
  edit(file, "DELETE FROM statistics; DELETE FROM filters; DELETE FROM payloads WHERE id = 'payload-3';");
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // Without its row, the statistics are still what the rows read.
  EXPECT_EQ(loaded->snapshot.statistics, session_statistics(loaded->records, loaded->rows));
  EXPECT_EQ(loaded->snapshot.filters, PacketFilter{});
  // The transfer keeps the previews stored with it, but has no bytes now.
  const PreviewedTransfer& r = loaded->records[3];
  ASSERT_EQ(r.transfer.dataRef, "payload-3");
  EXPECT_EQ(r, session.records[3]);
  EXPECT_EQ(loaded->payloads.count("packet-3"), 0u);
}

// Which class owns an endpoint is not stored: it comes back from the stored
// configurations and the hub port requests among the records, so that rows
// with nothing decoded (submissions, empty or failed transfers) reopen with
// the class badge they were saved with rather than their transfer type.
TEST_F(SessionFileTest, ReopenedRowsKeepTheClassOfTheirEndpoint) {
  CaptureSession session = sample::make_sample_session(0);
  SessionView& v = session.snapshot;
  v.decodedEvents.clear();
  auto node = [](std::string kind, std::string device, TextMap fields) {
    return UsbDescriptorNode{"", std::move(device), std::nullopt, std::move(kind), "", std::move(fields), {}};
  };
  auto interface = [&](const char* number, const char* cls, std::vector<const char*> endpoints) {
    UsbDescriptorNode i = node("interface-descriptor", "linux:1:7", {{"Interface", number}, {"Class Code", cls}});
    for (const char* ep : endpoints) i.children.push_back(node("endpoint-descriptor", "linux:1:7", {{"Endpoint", ep}}));
    return i;
  };
  UsbDescriptorNode config = node("configuration-descriptor", "linux:1:7", {});
  config.id = "desc-9";
  config.children.push_back(interface("0", "0x02", {"0x83"}));
  // The union names interface 1 as data, whatever class it declares.
  config.children.back().children.push_back(
      node("class-interface-descriptor", "linux:1:7", {{"Subordinate Interfaces", "1"}}));
  config.children.push_back(interface("1", "0xFF", {"0x81", "0x02"}));
  config.children.push_back(interface("2", "0x03", {"0x84"}));
  config.children.push_back(interface("3", "0xFF", {"0x85"}));
  v.descriptors.push_back(std::move(config));
  UsbDescriptorNode hub = node("device-descriptor", "linux:1:2", {{"Device Class", "Hub"}});
  hub.id = "desc-10";
  v.descriptors.push_back(std::move(hub));

  struct Case {
    const char* device;
    std::uint8_t endpoint;
    UsbTransferType type;
    const char* badge;
  };
  const Case cases[] = {
      {"linux:1:7", 0x81, UsbTransferType::Bulk, "CDC"},       // data interface of a union
      {"linux:1:7", 0x02, UsbTransferType::Bulk, "CDC"},
      {"linux:1:7", 0x83, UsbTransferType::Interrupt, "CDC"},  // the union's control interface
      {"linux:1:7", 0x84, UsbTransferType::Interrupt, "HID"},
      {"linux:1:7", 0x85, UsbTransferType::Bulk, "BULK"},      // vendor interface
      {"linux:1:7", 0x86, UsbTransferType::Bulk, "BULK"},      // no interface names it
      {"linux:1:1", 0x81, UsbTransferType::Interrupt, "HUB"},  // sent a port request below
      {"linux:1:2", 0x81, UsbTransferType::Interrupt, "HUB"},  // a hub by its device descriptor
      {"linux:1:3", 0x81, UsbTransferType::Interrupt, "INTR"},
  };
  auto place = [&](std::size_t at, const char* device, std::uint8_t endpoint) {
    UsbTransfer& t = session.records[at].transfer;
    t.deviceKey = device;
    t.address = static_cast<std::uint16_t>(device[std::strlen(device) - 1] - '0');
    t.endpointLabel = (endpoint & 0x80) ? "IN" : "OUT";
  };
  std::uint64_t urb = 0;
  for (const Case& c : cases) {
    // A submission and an empty completion: nothing for a decoder to read.
    for (bool completion : {false, true}) {
      sample::add_event(session, session.records.size(), urb, completion, c.type, c.endpoint, -1);
      place(session.records.size() - 1, c.device, c.endpoint);
    }
    ++urb;
  }
  sample::add_event(session, session.records.size(), urb, false, UsbTransferType::Control, 0x00, -1);
  place(session.records.size() - 1, "linux:1:1", 0x00);
  session.records.back().transfer.setup = UsbSetupPacket{0x23, 0x03, 0x0004, 0x0001, 0};  // SET_FEATURE(PORT_RESET)

  const std::string file = path("classes.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->rows.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TransactionRow& row = loaded->rows[i];
    SCOPED_TRACE(std::string(cases[i].device) + " endpoint " + std::to_string(cases[i].endpoint));
    EXPECT_EQ(row.deviceKey.view(), std::string_view(cases[i].device));
    EXPECT_EQ(row.endpoint, cases[i].endpoint);
    EXPECT_EQ(row.badge.view(), std::string_view(cases[i].badge));
  }

  // Saved again and reopened, the rows stay as they are.
  ASSERT_TRUE(save_session_file(path("again.qtrace"), *loaded).ok());
  auto again = load_session_file(path("again.qtrace"));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->rows, loaded->rows);
}

// A live capture of a keyboard whose interrupt IN fails twice and then
// answers (faults), a vendor request the host cancels after waiting five
// seconds (a timeout: accused), and, four seconds on, the read its unplug
// ended, the system then listing the keyboard gone, the capture stopping
// half a second later (excused). Its file opened again reads the verdicts
// the capture gave, rows and records, and lists the keyboard as gone. A
// file that keeps the gone list but not the verdicts (written before they
// were kept), or keeps them unreadably, reads as its records show, as an
// import: the failure the unplug ended, half a second before the end, is a
// fault there.
TEST_F(SessionFileTest, ALiveSessionReopensWithTheVerdictsItsCaptureGave) {
  using test_capture::make_event;
  using test_capture::spec;
  SessionModel model = initial_session_state();
  test_capture::start_live_session(model);
  const std::vector<std::uint8_t> key = {0, 0, 4, 0, 0, 0, 0, 0};
  test_capture::EventSpec request = spec(false, "v", 200'000, UsbTransferType::Control, 0x80, std::nullopt);
  request.setup = UsbSetupPacket{0xC0, 0x5A, 0, 0, 8};
  test_capture::EventSpec cancelled = spec(true, "v", 5'200'000, UsbTransferType::Control, 0x80, -2);
  const std::vector<test_capture::EventSpec> specs = {
      spec(false, "k", 0, UsbTransferType::Interrupt, 0x81, std::nullopt),
      spec(true, "k", 10'000, UsbTransferType::Interrupt, 0x81, -71),
      spec(false, "k", 20'000, UsbTransferType::Interrupt, 0x81, std::nullopt),
      spec(true, "k", 30'000, UsbTransferType::Interrupt, 0x81, -71),
      spec(false, "k", 40'000, UsbTransferType::Interrupt, 0x81, std::nullopt),
      spec(true, "k", 50'000, UsbTransferType::Interrupt, 0x81, 0, key),
      request,
      cancelled,
      spec(false, "k", 5'300'000, UsbTransferType::Interrupt, 0x81, std::nullopt),
      spec(true, "k", 9'300'000, UsbTransferType::Interrupt, 0x81, -71),
  };
  LiveCaptureBatch batch;
  batch.sessionId = test_capture::Capture{}.sessionId;
  for (std::size_t i = 0; i < specs.size(); ++i) batch.transfers.push_back(make_event(i + 1, specs[i]));
  ingest_live_batch(model, std::move(batch));
  LiveCaptureBatch gone;
  gone.sessionId = test_capture::Capture{}.sessionId;
  gone.devices = std::vector<UsbDeviceSummary>{test_capture::test_device()};
  gone.disconnectedDevices = {test_capture::kDeviceKey};
  PreviewedTransfer hub = make_event(specs.size() + 1, spec(true, "h", 9'800'000, UsbTransferType::Interrupt, 0x81, 0));
  hub.transfer.deviceKey = "linux:3:1";
  gone.transfers.push_back(std::move(hub));
  ingest_live_batch(model, std::move(gone));

  const auto errors = [](const ChunkedList<TransactionRow>& rows) {
    std::vector<bool> out;
    for (const TransactionRow& row : rows) out.push_back(row.isError);
    return out;
  };
  const auto marks = [](const ChunkedList<PreviewedTransfer>& records) {
    std::string out;
    for (const PreviewedTransfer& r : records) out += r.failureExcused ? 'E' : r.failureAccused ? 'A' : '.';
    return out;
  };
  // Rows: the two failures, the answer, the request, the unplug's read, the hub.
  ASSERT_EQ(errors(model.rows), (std::vector<bool>{true, true, false, true, false, false}));
  ASSERT_EQ(marks(model.records), ".......A.E.");

  const CaptureSession live = build_capture_session(model);
  const std::string file = path("live.qtrace");
  ASSERT_TRUE(save_session_file(file, live).ok());
  EXPECT_EQ(query(file, "SELECT json_extract(metadata_json, '$.liveVerdicts') FROM manifest"), "excused:9;accused:7");
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(errors(loaded->rows), errors(live.rows));
  EXPECT_EQ(marks(loaded->records), ".......A.E.");
  EXPECT_EQ(kept_disconnected_devices(loaded->snapshot.metadata), std::vector<std::string>{test_capture::kDeviceKey});
  // The marks hold the verdicts once opened; saved again, they are kept again.
  EXPECT_EQ(loaded->snapshot.metadata.count(std::string(kLiveVerdictsKey)), 0u);
  ASSERT_TRUE(save_session_file(path("again.qtrace"), *loaded).ok());
  auto again = load_session_file(path("again.qtrace"));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(errors(again->rows), errors(live.rows));
  EXPECT_EQ(marks(again->records), ".......A.E.");

  struct Older {
    const char* name;
    const char* sql;
  };
  for (const Older& older : {
           Older{"no verdicts kept",
                 "UPDATE manifest SET metadata_json = replace(metadata_json, 'liveVerdicts', 'x');"},
           Older{"a place past the records",
                 "UPDATE manifest SET metadata_json = replace(metadata_json, 'excused:9', 'excused:11');"},
           Older{"places out of order",
                 "UPDATE manifest SET metadata_json = replace(metadata_json, 'excused:9', 'excused:9,3');"},
           Older{"no accused part", "UPDATE manifest SET metadata_json = replace(metadata_json, ';accused:7', '');"},
       }) {
    SCOPED_TRACE(older.name);
    const std::string copy = path("older.qtrace");
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    edit(copy, older.sql);
    auto read = load_session_file(copy);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(errors(read->rows), (std::vector<bool>{true, true, false, true, true, false}));
    EXPECT_EQ(marks(read->records), ".......A...");
    EXPECT_EQ(kept_disconnected_devices(read->snapshot.metadata),
              std::vector<std::string>{test_capture::kDeviceKey});
  }
}

// A live session whose capture marked no failure keeps that too: its file
// lists no excused and no accused completion, and opened again reads every
// failure by its status, as the capture did, though an import of the same
// records reads otherwise (here a keyboard's read failing with -71 while
// another device's traffic goes on for a second and a half: an import reads
// its unplug). A file without the key reads as an import.
TEST_F(SessionFileTest, ALiveSessionThatMarkedNoFailureReopensReadingEachByItsStatus) {
  CaptureSession session;
  session.snapshot.sessionId = test_capture::Capture{}.sessionId;
  const auto add = [&](std::uint64_t urb, bool completion, const char* device, std::int32_t status, std::int64_t us) {
    const std::size_t index = session.records.size();
    sample::add_event(session, index, urb, completion, UsbTransferType::Interrupt, 0x81, -1);
    UsbTransfer& t = session.records.edit(index).transfer;
    t.deviceKey = device;
    t.address = static_cast<std::uint16_t>(device[std::strlen(device) - 1] - '0');
    t.timestamp = format_rfc3339_micros(1795860900 + us / 1'000'000, us % 1'000'000);
    if (completion) t.status = status;
  };
  add(1, false, "linux:1:7", 0, 0);
  add(1, true, "linux:1:7", -71, 1'000);
  for (std::int64_t us = 500'000; us <= 1'500'000; us += 500'000) {
    add(2, false, "linux:1:8", 0, us);
    add(2, true, "linux:1:8", 0, us + 100);
  }
  session.rows = build_transaction_index(session.records, {});
  ASSERT_TRUE(session.rows[0].isError);

  const std::string file = path("unmarked.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());
  EXPECT_EQ(query(file, "SELECT json_extract(metadata_json, '$.liveVerdicts') FROM manifest"), "excused:;accused:");
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "the key kept" : "no key");
    if (!kept) edit(file, "UPDATE manifest SET metadata_json = replace(metadata_json, 'liveVerdicts', 'x');");
    auto loaded = load_session_file(file);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->rows[0].isError, kept);
    EXPECT_EQ(loaded->snapshot.statistics.errorCount, kept ? 1u : 0u);
    EXPECT_EQ(loaded->records[1].failureExcused, !kept);
  }
}

TEST(SessionTitleTest, FallsBackToFileNameThenSessionId) {
  const TextMap none;
  struct Case {
    std::string path;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"/x/a.b.qtrace", "a.b"},
      {"capture.qtrace", "capture"},
      {"/x/.qtrace", ".qtrace"},
      {"/x/noext", "noext"},
      {"/x/dir.d/file.", "file"},
      {"/x/bad\xFF\xFEname.qtrace", "bad\xEF\xBF\xBD\xEF\xBF\xBDname"},
      {"/x/cut\xE6\xB5.qtrace", "cut\xEF\xBF\xBD"},
      {"/", "sid"},
      {"/x/..", "sid"},
  };
  for (const Case& c : cases) EXPECT_EQ(session_title(none, c.path, "sid"), c.title) << c.path;
  // A stored title wins, even an empty one.
  EXPECT_EQ(session_title(TextMap{{"title", ""}}, "/x/a.qtrace", "sid"), "");
}

TEST_F(SessionFileTest, DamagedFilesGiveErrorsNotCrashes) {
  std::string good = path("good.qtrace");
  ASSERT_TRUE(save_session_file(good, sample::make_sample_session(60)).ok());
  const std::string bytes = read_file(good);
  ASSERT_GT(bytes.size(), 8192u);
  std::string file = path("damaged.qtrace");

  // Truncated files: cut inside the header, on and beside page boundaries.
  for (std::size_t size : {std::size_t{0}, std::size_t{15}, std::size_t{100}, std::size_t{4095}, std::size_t{4096},
                           std::size_t{4097}, std::size_t{8192}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(size);
    write_file(file, bytes.substr(0, size));
    auto loaded = load_session_file(file);
    EXPECT_FALSE(loaded.ok());
    if (!loaded.ok()) {
      EXPECT_FALSE(loaded.error().empty());
    }
  }

  // Header fields whose damage must be detected.
  for (std::size_t offset : {std::size_t{0}, std::size_t{16}, std::size_t{60}, std::size_t{68}}) {
    SCOPED_TRACE(offset);
    std::string flipped = bytes;
    flipped[offset] = static_cast<char>(flipped[offset] ^ 0x10);
    write_file(file, flipped);
    EXPECT_FALSE(load_session_file(file).ok());
  }

  // Flips spread over every page (b-tree headers, cell pointers, record
  // headers, JSON text): each load ends with a session or an error text.
  std::size_t failures = 0;
  const std::size_t stride = bytes.size() / 240 + 1;
  for (std::size_t offset = 100; offset < bytes.size(); offset += stride) {
    std::string flipped = bytes;
    flipped[offset] = static_cast<char>(flipped[offset] ^ (1 << (offset % 8)));
    write_file(file, flipped);
    auto loaded = load_session_file(file);
    if (!loaded.ok()) {
      ++failures;
      EXPECT_FALSE(loaded.error().empty()) << offset;
    }
  }
  EXPECT_GT(failures, 0u);
  EXPECT_FALSE(fs::exists(file + "-journal"));
}

}  // namespace
}  // namespace quillon
