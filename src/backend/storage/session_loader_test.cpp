// Session files from outside: schemas that would run the file's own SQL,
// bounded work, shared payload rows and files in write-ahead-log mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "backend/storage/store.h"
#include "backend/storage/testing/sample_session.h"
#include "backend/storage/views.h"
#include "domain/session/session_statistics.h"
#include "domain/transaction/pairing.h"
#include "usb-core/json/utf8.h"
#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

class SessionLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillon-loader-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A saved sample session, then edited with a plain read-write connection.
  std::string saved(const std::string& name, const char* sql = nullptr, std::size_t pairs = 3) {
    std::string file = path(name);
    EXPECT_TRUE(save_session_file(file, sample::make_sample_session(pairs)).ok());
    if (sql != nullptr) {
      auto db = Database::open(file, OpenMode::ReadWriteCreate);
      EXPECT_TRUE(db.ok()) << db.error();
      EXPECT_TRUE(db->exec(sql).ok()) << db->error_text();
    }
    return file;
  }

  static std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs `body` in a child process that is not root (root ignores
  // permission bits) and returns the text it reports.
  static std::string as_other_user(const std::function<std::string()>& body) {
    int pipefd[2];
    EXPECT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipefd[0]);
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      std::string text = body();
      (void)!::write(pipefd[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
  }

  fs::path dir_;
};

// Every row of every table (rowid included) and the schema's SQL, as text;
// created_at aside, which is the time of writing.
std::string content_of(const std::string& file) {
  auto db = Database::open(file, OpenMode::ReadOnlyUntrusted);
  EXPECT_TRUE(db.ok()) << db.error();
  std::string out;
  auto dump = [&](const std::string& sql) {
    auto stmt = db->prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    if (!stmt.ok()) return;
    for (auto row = stmt->step(); row.ok() && *row; row = stmt->step()) {
      for (int c = 0; c < sqlite3_column_count(stmt->handle()); ++c) {
        const unsigned char* text = sqlite3_column_text(stmt->handle(), c);
        out += std::to_string(sqlite3_column_type(stmt->handle(), c)) + ":";
        out += text != nullptr ? reinterpret_cast<const char*>(text) : "";
        out += "|";
      }
      out += "\n";
    }
  };
  dump("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
  dump("SELECT rowid, id, product, schema_version, session_id, state_json, request_json, metadata_json FROM manifest");
  for (const char* table : {"devices", "transfers", "filters", "annotations", "descriptors", "decoded_events",
                            "diagnostics", "timeline", "statistics"}) {
    dump(std::string("SELECT rowid, * FROM ") + table + " ORDER BY rowid");
  }
  dump("SELECT rowid, id, hex(bytes), preview_hex, preview_ascii, preview_length, truncated FROM payloads ORDER BY rowid");
  for (const char* pragma : {"application_id", "user_version", "journal_mode", "page_size", "encoding", "auto_vacuum"}) {
    dump(std::string("PRAGMA ") + pragma);
  }
  return out;
}

TEST_F(SessionLoaderTest, BulkSaveWritesWhatTheStepDrivenWriterWrites) {
  CaptureSession session = sample::make_sample_session(300);
  // Written again under an id, a dataRef shared by two records, one whose
  // payload is not in the map, and one without a dataRef.
  session.records.push_back(session.records[5]);
  session.records.push_back(session.records[9]);
  session.records.back().transfer.id = "packet-shares-9";
  session.records.push_back(session.records[7]);
  session.records.back().transfer.id = "packet-missing";
  session.records.back().transfer.dataRef = "payload-missing";
  session.records.push_back(session.records[2]);
  session.records.back().transfer.id = "packet-bare";
  session.payloads["packet-shares-9"] = sample::make_payload(200, 3);
  // Records that bring no payload but name one: written by an earlier
  // record, replaced since by a later one, or written only after them.
  ASSERT_TRUE(session.payloads.contains("packet-9") && session.payloads.contains("packet-11"));
  session.records.push_back(session.records[11]);
  session.records.back().transfer.id = "packet-names-11";
  session.records.push_back(session.records[9]);
  session.records.back().transfer.id = "packet-names-9-replaced";
  session.records.push_back(session.records[13]);
  session.records.back().transfer.id = "packet-names-a-later-one";
  session.records.back().transfer.dataRef = "payload-written-later";
  session.records.push_back(session.records[15]);
  session.records.back().transfer.id = "packet-writes-later";
  session.records.back().transfer.dataRef = "payload-written-later";
  session.payloads["packet-writes-later"] = sample::make_payload(120, 7);
  // Extreme numbers, absent values, and texts that need escaping.
  PreviewedTransfer odd;
  odd.transfer.id = "packet-odd";
  odd.transfer.status = std::numeric_limits<std::int32_t>::min();
  odd.transfer.requestedLength = std::numeric_limits<std::uint64_t>::max();
  odd.transfer.setup = UsbSetupPacket{0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF};
  odd.transfer.endpoint = 0xFF;
  session.records.push_back(odd);
  odd.transfer.id = "packet-odd-text";
  odd.transfer.deviceKey = "key \"q\" \\ \x01 \xC3\xA9";
  odd.transfer.dataRef = "payload-\xFF";  // not UTF-8: written repaired
  session.records.push_back(odd);

  const std::string bulk = path("bulk.qtrace");
  ASSERT_TRUE(save_session_file(bulk, session).ok());
  // The same records with the payload rows written on a second connection.
  const std::string beside = path("beside.qtrace");
  ASSERT_TRUE(save_session_file(beside, session, SaveTuning{.payload_connection_from = 1}).ok());
  const std::string steps = path("steps.qtrace");
  {
    auto store = create_store(steps);
    ASSERT_TRUE(store.ok()) << store.error();
    ASSERT_TRUE(write_session_tables(*store, session).ok());
    for (const PreviewedTransfer& r : session.records) {
      std::optional<PayloadRef> payload;
      CompactId::Buffer data_ref;
      if (auto it = session.payloads.find(r.transfer.id); r.transfer.dataRef && it != session.payloads.end()) {
        payload = PayloadRef{r.transfer.dataRef->view(data_ref), it->second};
      }
      ASSERT_TRUE(append_transfer(*store, r, payload).ok());
    }
    ASSERT_TRUE(finalize_store(std::move(store.value())).ok());
  }
  const std::string content = content_of(bulk);
  EXPECT_GT(content.size(), 100000u);
  EXPECT_EQ(content, content_of(steps));
  EXPECT_EQ(content_of(beside), content);

  // The record written twice keeps its first place (its rowid moved, not its
  // seq), with the content written last.
  auto loaded = load_session_file(bulk);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->records.size(), session.records.size() - 1);
  EXPECT_EQ(loaded->records[5], session.records[5]);
  EXPECT_EQ(loaded->records[6].transfer.id, "packet-6");
  EXPECT_EQ(loaded->records.back().transfer.id, "packet-odd-text");
}

TEST_F(SessionLoaderTest, RefusesSqlOfTheFileUnderOurNames) {
  struct Case {
    const char* name;
    const char* sql;
    const char* error;
  };
  // A recursive view that never ends, a view that would build gigabytes,
  // a trigger, a computed column and a virtual table, each under a name the
  // loader reads.
  const std::vector<Case> cases = {
      {"recursive-view",
       "DROP TABLE timeline; CREATE VIEW timeline AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
       "SELECT printf('%.*c', 1000, 'x') AS json FROM r;",
       "no such table: timeline"},
      {"huge-view",
       "DROP TABLE devices; CREATE VIEW devices AS SELECT zeroblob(900000000) AS json;", "no such table: devices"},
      {"trigger", "CREATE TRIGGER keep AFTER DELETE ON transfers BEGIN SELECT 1; END;", "no such table: transfers"},
      {"computed-column",
       "DROP TABLE statistics; CREATE TABLE statistics(id INTEGER PRIMARY KEY, "
       "json TEXT GENERATED ALWAYS AS (printf('%.*c', 100000000, 'x')) VIRTUAL);",
       "no such table: statistics"},
      {"virtual-table", "DROP TABLE filters; CREATE VIRTUAL TABLE filters USING json_each('[1,2]');",
       "no such table: filters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = path(std::string(c.name) + ".qtrace");
    ASSERT_TRUE(save_session_file(file, sample::make_sample_session(3)).ok());
    {
      auto db = Database::open(file, OpenMode::ReadWriteCreate);
      ASSERT_TRUE(db.ok());
      Status edited = db->exec(c.sql);
      if (!edited.ok()) {
        // json_each cannot back a table in every build; the others must work.
        ASSERT_STREQ(c.name, "virtual-table") << edited.error();
        continue;
      }
    }
    const auto start = std::chrono::steady_clock::now();
    auto loaded = load_session_file(file);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  // Indexes of our own tables, also extra ones, are fine.
  std::string indexed = saved("indexed.qtrace", "CREATE INDEX extra ON payloads(preview_length);");
  EXPECT_TRUE(load_session_file(indexed).ok());
}

TEST_F(SessionLoaderTest, OneLoadHasBoundedWork) {
  auto store = open_store_checked(saved("s.qtrace"));
  ASSERT_TRUE(store.ok()) << store.error();
  // A value longer than a load ever reads.
  auto big = store->db.prepare("SELECT zeroblob(300000000)");
  ASSERT_TRUE(big.ok());
  auto row = big->step();
  ASSERT_FALSE(row.ok());
  EXPECT_EQ(row.error(), "string or blob too big");
  // Endless work stops, with our text.
  auto endless = store->db.prepare("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT max(n) FROM r");
  ASSERT_TRUE(endless.ok());
  row = endless->step();
  ASSERT_FALSE(row.ok());
  EXPECT_TRUE(store->db.work_limit_reached());
  EXPECT_EQ(load_error_text(store->db, row.error()),
            "the session file needs more work to read than a file of its size can");
}

TEST_F(SessionLoaderTest, WalModeFileLoadsWithoutLeavingAnythingBesideIt) {
  fs::create_directory(path("shared"));
  const std::string file = path("shared/wal.qtrace");
  ASSERT_TRUE(save_session_file(file, sample::make_sample_session(5)).ok());
  {
    auto db = Database::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("PRAGMA journal_mode = WAL; UPDATE manifest SET session_id = 'edited';").ok());
  }
  ASSERT_EQ(names_in(path("shared")), std::vector<std::string>{"wal.qtrace"});

  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->snapshot.sessionId, "edited");
  EXPECT_EQ(names_in(path("shared")), std::vector<std::string>{"wal.qtrace"});

  // A folder the user cannot write (the file readable to them).
  fs::permissions(file, fs::perms(0644));
  fs::permissions(dir_, fs::perms(0755));
  fs::permissions(path("shared"), fs::perms(0555));
  std::string text = as_other_user([&] {
    auto again = load_session_file(file);
    return again.ok() ? "ok " + again->snapshot.sessionId : again.error();
  });
  EXPECT_EQ(text, "ok edited");
  EXPECT_EQ(names_in(path("shared")), std::vector<std::string>{"wal.qtrace"});
}

TEST_F(SessionLoaderTest, ChangesStillInTheLogAreReadWithoutCreatingAnything) {
  // A writer stopped before its changes reached the file: they live in the
  // "-wal" file beside it.
  fs::create_directory(path("log"));
  const std::string file = path("log/s.qtrace");
  ASSERT_TRUE(save_session_file(file, sample::make_sample_session(5)).ok());
  {
    auto db = Database::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db.ok());
    ASSERT_EQ(sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    ASSERT_TRUE(db->exec("PRAGMA journal_mode = WAL; UPDATE manifest SET session_id = 'in-log';").ok());
  }
  const auto log_size = fs::file_size(file + "-wal");
  ASSERT_GT(log_size, 0u);
  fs::remove(file + "-shm");

  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->snapshot.sessionId, "in-log");
  // Nothing made beside the file, and the log is as it was.
  EXPECT_EQ(names_in(path("log")), (std::vector<std::string>{"s.qtrace", "s.qtrace-wal"}));
  EXPECT_EQ(fs::file_size(file + "-wal"), log_size);

  // A folder the reader cannot write changes nothing.
  fs::permissions(file, fs::perms(0644));
  fs::permissions(file + "-wal", fs::perms(0644));
  fs::permissions(dir_, fs::perms(0755));
  fs::permissions(path("log"), fs::perms(0555));
  std::string text = as_other_user([&] {
    auto again = load_session_file(file);
    return again.ok() ? "ok " + again->snapshot.sessionId : again.error();
  });
  EXPECT_EQ(text, "ok in-log");

  // A log the reader may not read: the error says so, not that the folder
  // should be writable.
  fs::permissions(file + "-wal", fs::perms::none);
  text = as_other_user([&] {
    auto again = load_session_file(file);
    return again.ok() ? "ok " + again->snapshot.sessionId : again.error();
  });
  EXPECT_EQ(text.rfind("cannot read the changes in the session file's write-ahead log \"" + file + "-wal\"", 0), 0u)
      << text;
  EXPECT_EQ(text.find("folder"), std::string::npos) << text;
  fs::permissions(path("log"), fs::perms(0755));
  EXPECT_EQ(names_in(path("log")), (std::vector<std::string>{"s.qtrace", "s.qtrace-wal"}));
}

// A file's rows must be what a writer of ours makes: one manifest and one
// record per transfer id. Anything else is refused rather than guessed at.
TEST_F(SessionLoaderTest, ASecondManifestOrARepeatedTransferIdIsRefused) {
  struct Case {
    const char* name;
    const char* sql;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"second-manifest",
       "ALTER TABLE manifest RENAME TO old_manifest; "
       "CREATE TABLE manifest AS SELECT * FROM old_manifest UNION ALL SELECT * FROM old_manifest; "
       "UPDATE manifest SET session_id = 'other' WHERE rowid = 2; DROP TABLE old_manifest;",
       "more than one .qtrace manifest"},
      {"repeated-transfer-id",
       "UPDATE transfers SET json = (SELECT json FROM transfers ORDER BY seq LIMIT 1) "
       "WHERE seq = (SELECT max(seq) FROM transfers);",
       "duplicate .qtrace transfer id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_session_file(saved(std::string(c.name) + ".qtrace", c.sql));
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), c.error);
  }
}

// A file's previews are cut to what the writer makes of a payload's first
// bytes, so that no view is handed megabytes of text per row.
TEST_F(SessionLoaderTest, PreviewsAreBoundedToTheWritersLimit) {
  const std::string file = saved("long-previews.qtrace",
                                 "UPDATE transfers SET payload_preview_hex = printf('%.*c', 3000000, 'a'), "
                                 "payload_preview_ascii = 'x' || replace(printf('%.*c', 200, 'e'), 'e', '\u00e9'), "
                                 "payload_preview_length = 3000000;");
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_FALSE(loaded->records.empty());
  for (const PreviewedTransfer& r : loaded->records) {
    EXPECT_EQ(r.payloadPreview.hex_size(), payload_hex_preview_size(kPayloadPreviewLimit));
    // 96 bytes would split a two-byte character: cut before it.
    EXPECT_EQ(r.payloadPreview.ascii_size(), 95u);
    EXPECT_TRUE(is_valid_utf8(r.payloadPreview.ascii()));
    EXPECT_EQ(r.payloadPreviewLength, kPayloadPreviewLimit);
  }
  for (const TransactionRow& row : loaded->rows) {
    EXPECT_LE(row.payloadPreview.hex_size(), payload_hex_preview_size(kPayloadPreviewLimit));
  }
}

// A file may hold previews that no bytes render to (written elsewhere, or by
// hand): they come back exactly as stored, while the writer's own come back
// held as bytes. Neighbouring rows with the same texts share one preview.
TEST_F(SessionLoaderTest, PreviewTextsComeBackExactlyAsStored) {
  struct Case {
    const char* hex;
    const char* ascii;
    bool as_bytes;
  };
  const std::vector<Case> cases = {
      {"61 62", "ab", true}, {"61 62", "AB", false}, {"0A 0B", "..", false}, {"", "text only", false},
      {"01  02", "..", false}, {"c3 a9", "\u00e9", false},
  };
  std::string sql = "UPDATE transfers SET payload_preview_hex = CASE (seq - 1) / 2 % 6";
  for (std::size_t i = 0; i < cases.size(); ++i) sql += " WHEN " + std::to_string(i) + " THEN '" + cases[i].hex + "'";
  sql += " END, payload_preview_ascii = CASE (seq - 1) / 2 % 6";
  for (std::size_t i = 0; i < cases.size(); ++i) sql += " WHEN " + std::to_string(i) + " THEN '" + cases[i].ascii + "'";
  sql += " END;";
  auto loaded = load_session_file(saved("odd-previews.qtrace", sql.c_str(), 12));
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_GE(loaded->records.size(), 2 * cases.size());
  for (std::size_t i = 0; i < loaded->records.size(); ++i) {
    const Case& c = cases[i / 2 % cases.size()];
    const PayloadPreview& p = loaded->records[i].payloadPreview;
    SCOPED_TRACE(std::string(c.hex) + " | " + c.ascii);
    EXPECT_EQ(p.hex(), c.hex);
    EXPECT_EQ(p.ascii(), c.ascii);
    EXPECT_EQ(p.texts() == nullptr, c.as_bytes);
    if (i % 2 == 1) EXPECT_TRUE(p.shares_buffer_with(loaded->records[i - 1].payloadPreview));
  }
  // The rows show the previews of the events they pair.
  ASSERT_FALSE(loaded->rows.empty());
  for (const TransactionRow& row : loaded->rows) {
    EXPECT_TRUE(std::any_of(loaded->records.begin(), loaded->records.end(), [&](const PreviewedTransfer& r) {
      return row.payloadPreview.shares_buffer_with(r.payloadPreview);
    }) || row.payloadPreview.empty());
  }
}

TEST_F(SessionLoaderTest, TransfersNamingOnePayloadRowShareOneCopy) {
  CaptureSession session = sample::make_sample_session(0);
  for (std::size_t i = 0; i < 2000; ++i) {
    PreviewedTransfer r;
    r.transfer.id = "packet-" + std::to_string(i);
    r.transfer.dataRef = "payload-shared";
    session.records.push_back(r);
  }
  session.payloads["packet-0"] = sample::make_payload(4096, 7);
  const std::string file = path("shared.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());

  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->payloads.size(), 2000u);
  const PayloadBytes& first = loaded->payloads.at("packet-0");
  EXPECT_EQ(first, session.payloads.at("packet-0"));
  for (const auto& [id, bytes] : loaded->payloads) {
    ASSERT_TRUE(bytes.shares_buffer_with(first)) << id;
  }
}

// An imported session's file keeps no verdicts: on load a STALL the request
// allows (the device qualifier of a device not known to run at high speed)
// is excused again, its row and its completion's record, which the raw view
// asks; a STALL of a request that must be answered stays an error in both.
TEST_F(SessionLoaderTest, AllowedStallsAreExcusedAgainOnLoad) {
  CaptureSession session = sample::make_sample_session(0);
  for (std::size_t i = 0; i < 4; ++i) {
    sample::add_event(session, i, i / 2, i % 2 == 1, UsbTransferType::Control, 0x80, -1);
  }
  session.records[0].transfer.setup = UsbSetupPacket{0x80, 0x06, 0x0600, 0, 10};  // device qualifier
  session.records[1].transfer.status = -32;
  session.records[3].transfer.status = -32;  // GET_DESCRIPTOR(Device)
  const std::string file = path("stalls.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());

  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->rows.size(), 2u);
  EXPECT_FALSE(loaded->rows[0].isError);
  EXPECT_TRUE(loaded->rows[1].isError);
  std::vector<bool> excused;
  for (const PreviewedTransfer& r : loaded->records) excused.push_back(r.failureExcused);
  EXPECT_EQ(excused, (std::vector<bool>{false, true, false, false}));
}

TEST_F(SessionLoaderTest, PayloadsArePairedThroughTheDataRefColumn) {
  CaptureSession session = sample::make_sample_session(4);  // packet-3, -5 and -7 carry payloads
  const std::string file = path("refs.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());
  {
    auto db = Database::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("UPDATE transfers SET data_ref = NULL WHERE id = 'packet-3';"
                         "UPDATE transfers SET data_ref = 'payload-7' WHERE id = 'packet-5';"
                         "UPDATE transfers SET data_ref = 'payload-7' WHERE id = 'packet-0';")
                    .ok());
  }
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->payloads.count("packet-3"), 0u);
  ASSERT_EQ(loaded->payloads.count("packet-5"), 1u);
  EXPECT_EQ(loaded->payloads.at("packet-5"), session.payloads.at("packet-7"));
  EXPECT_TRUE(loaded->payloads.at("packet-0").shares_buffer_with(loaded->payloads.at("packet-7")));
  // The records themselves keep the dataRef of their JSON.
  EXPECT_EQ(loaded->records[3].transfer.dataRef, "payload-3");
  auto alone = open_store_checked(file);
  ASSERT_TRUE(alone.ok());
  auto payloads = load_payloads(*alone);
  ASSERT_TRUE(payloads.ok()) << payloads.error();
  EXPECT_EQ(*payloads, loaded->payloads);
}

// The load as one connection makes it, the steps in their order, each
// table read by itself.
Result<CaptureSession> load_step_by_step(const std::string& file) {
  auto store = open_store_checked(file);
  if (!store) return make_error(store.error());
  CaptureSession s;
  auto snapshot = load_session_manifest(*store);
  if (!snapshot) return make_error(snapshot.error());
  s.snapshot = std::move(snapshot.value());
  auto records = load_transfers(*store);
  if (!records) return make_error(records.error());
  s.records = std::move(records.value());
  auto payloads = load_payloads(*store);
  if (!payloads) return make_error(payloads.error());
  s.payloads = std::move(payloads.value());
  auto descriptors = load_descriptors(*store);
  if (!descriptors) return make_error(descriptors.error());
  s.snapshot.descriptors = std::move(descriptors.value());
  auto events = load_decoded_events(*store);
  if (!events) return make_error(events.error());
  s.snapshot.decodedEvents = std::move(events.value());
  auto timeline = load_timeline(*store);
  if (!timeline) return make_error(timeline.error());
  s.snapshot.timeline = std::move(timeline.value());
  s.rows = build_transaction_index(s.records, s.snapshot.decodedEvents);
  const std::uint64_t dropped = s.snapshot.statistics.droppedEvents;
  s.snapshot.statistics = session_statistics(s.records, s.rows);
  s.snapshot.statistics.droppedEvents = dropped;
  s.title = session_title(s.snapshot.metadata, file, s.snapshot.sessionId);
  return s;
}

// A file large enough to be read by several connections at once loads as
// one connection reads it, also when its rows are out of order, have gaps,
// name other payload rows or are broken somewhere in a later range.
TEST_F(SessionLoaderTest, LargeFileLoadsAsOneConnectionReadsIt) {
  CaptureSession session = sample::make_sample_session(20000);
  // Records the compact reader leaves to the JSON reader, far into the file,
  // and one more naming an earlier record's payload row.
  for (std::size_t i : {26001u, 26002u, 39990u}) {
    UsbTransfer& t = session.records[i].transfer;
    t.deviceKey = "dev \"quoted\" \\ \n";
    t.urbId = "\x01";
  }
  session.records[33001].transfer.dataRef = "payload-3";
  session.payloads[session.records[33001].transfer.id] = session.payloads.at("packet-3");
  const std::string original = path("large.qtrace");
  ASSERT_TRUE(save_session_file(original, session).ok());

  struct Case {
    const char* name;
    const char* sql;
  };
  const std::vector<Case> cases = {
      {"as-saved", ""},
      {"out-of-order", "UPDATE transfers SET seq = seq + 1000000 WHERE rowid = 10;"},
      {"lower-seq-where-a-range-may-begin", "UPDATE transfers SET seq = -1 WHERE rowid = 20002;"},
      {"text-seq", "UPDATE transfers SET seq = 'x' WHERE rowid = 20002;"},
      {"gap", "DELETE FROM transfers WHERE rowid = 100;"},
      {"other-payload-rows",
       "UPDATE transfers SET data_ref = 'payload-3' WHERE rowid = 30001;"
       "UPDATE transfers SET data_ref = NULL WHERE rowid = 30005;"},
      {"broken-late-row", "UPDATE transfers SET json = '{' WHERE rowid = 35000;"},
      {"broken-row-read-again-in-seq-order",
       "UPDATE transfers SET json = '{' WHERE rowid = 35000;"
       "UPDATE transfers SET seq = seq + 1000000 WHERE rowid = 10;"},
      {"broken-preview", "UPDATE transfers SET payload_preview_length = 'x' WHERE rowid = 39000;"},
      {"broken-payload-row", "UPDATE payloads SET bytes = 7 WHERE rowid = 9000;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path(std::string(c.name) + ".qtrace");
    fs::copy_file(original, file);
    {
      auto db = Database::open(file, OpenMode::ReadWriteCreate);
      ASSERT_TRUE(db.ok()) << db.error();
      ASSERT_TRUE(db->exec(c.sql).ok()) << db->error_text();
    }
    auto loaded = load_session_file(file);
    auto expected = load_step_by_step(file);
    ASSERT_EQ(loaded.ok(), expected.ok()) << (loaded.ok() ? expected.error() : loaded.error());
    if (!loaded.ok()) {
      EXPECT_EQ(loaded.error(), expected.error());
      continue;
    }
    EXPECT_EQ(*loaded, *expected);
    if (std::string(c.name) == "as-saved") {
      EXPECT_EQ(loaded->records.size(), session.records.size());
      // One text per device key, across the whole file.
      EXPECT_EQ(loaded->records.front().transfer.deviceKey.data(), loaded->records.back().transfer.deviceKey.data());
      EXPECT_EQ(loaded->payloads.at(session.records[33001].transfer.id), session.payloads.at("packet-3"));
    }
  }
}

TEST_F(SessionLoaderTest, UnusualTransferTextsReadBackExactly) {
  CaptureSession session = sample::make_sample_session(0);
  auto add = [&](auto edit) {
    PreviewedTransfer r;
    r.transfer.id = "packet-" + std::to_string(session.records.size());
    r.transfer.timestamp = "2026-11-28T10:15:00.000001Z";
    edit(r.transfer);
    session.records.push_back(r);
  };
  add([](UsbTransfer& t) {
    t.status = std::numeric_limits<std::int32_t>::min();
    t.endpoint = 0xFF;
    t.bus = 0xFFFF;
    t.address = 0;
    t.requestedLength = std::numeric_limits<std::uint64_t>::max();
    t.actualLength = std::numeric_limits<std::int64_t>::max();  // the largest a column holds
    t.setup = UsbSetupPacket{0xFF, 0, 0xFFFF, 0, 0x1234};
  });
  add([](UsbTransfer& t) {
    // Texts the compact reader leaves to the JSON reader: escapes, control
    // characters and quotes; and others it reads itself: non-ASCII.
    t.deviceKey = "dev \"quoted\" \\ \n";
    t.endpointLabel = "\xE7\xAB\xAF\xE7\x82\xB9 0x81";
    t.eventType = "callback";
    t.urbId = "\x01";
    t.status = 0;
    t.dataRef = "ref/\u00e9";
    t.direction = UsbDirection::Out;
    t.transferType = UsbTransferType::Isochronous;
  });
  add([](UsbTransfer& t) { t.status = 2147483647; });
  const std::string file = path("texts.qtrace");
  ASSERT_TRUE(save_session_file(file, session).ok());
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_EQ(loaded->records.size(), session.records.size());
  for (std::size_t i = 0; i < session.records.size(); ++i) {
    EXPECT_EQ(loaded->records[i].transfer, session.records[i].transfer) << i;
  }

  // Another tool's spacing and key order are read as well.
  auto db = Database::open(file, OpenMode::ReadWriteCreate);
  ASSERT_TRUE(db.ok());
  // The first record's "id" moved to the end; spaces before the third's colons.
  ASSERT_TRUE(db->exec("UPDATE transfers SET json = '{' || substr(json, 18, length(json) - 18) || "
                       "',\"id\":\"packet-0\"}' WHERE seq = 1;"
                       "UPDATE transfers SET json = replace(json, '\":', '\" : ') WHERE seq = 3;")
                  .ok())
      << db->error_text();
  ASSERT_TRUE(db->close().ok());
  loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->records[0].transfer, session.records[0].transfer);
  EXPECT_EQ(loaded->records[2].transfer, session.records[2].transfer);
}

// Runs `body` on the file in a child process that signals once it is done
// with its set-up, then waits for `hold` before it ends with _exit (no
// commit, no clean-up of its own). Returns its pid and the pipe read once it
// is ready.
struct ChildWriter {
  pid_t pid = -1;
};

ChildWriter start_writer(const std::string& file, const char* sql, std::chrono::milliseconds hold,
                         const char* after = nullptr) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(2);
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    std::this_thread::sleep_for(hold);
    if (after != nullptr && sqlite3_exec(db, after, nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(4);
    ::_exit(0);  // a writer that stops here leaves its transaction as it is
  }
  ::close(ready[1]);
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  return ChildWriter{pid};
}

int wait_child(const ChildWriter& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A writer that stopped mid-change leaves the file half-written and the
// pages it had replaced in its rollback journal. The load never shows the
// half-written state: it is refused with a reason, and the file and the
// journal are left as they are for a program that may write them.
TEST_F(SessionLoaderTest, FileLeftMidChangeByItsWriterIsNotShownHalfWritten) {
  const std::string file = saved("half.qtrace", nullptr, 8);
  const auto committed = load_session_file(file);
  ASSERT_TRUE(committed.ok()) << committed.error();
  ASSERT_EQ(committed->records.size(), 16u);
  // Large new rows and a small cache: the change spills into the file itself
  // before the writer stops.
  auto child = start_writer(file,
                            "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 10; BEGIN; DELETE FROM transfers;"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                            "INSERT INTO payloads(id, bytes) SELECT 'filler-' || i, zeroblob(20000) FROM n;",
                            std::chrono::milliseconds(0));
  ASSERT_EQ(wait_child(child), 0);
  ASSERT_TRUE(fs::exists(file + "-journal"));
  const auto journal_size = fs::file_size(file + "-journal");
  const auto file_size = fs::file_size(file);

  auto loaded = load_session_file(file);
  if (loaded.ok()) {
    EXPECT_EQ(loaded->records.size(), 16u);
  } else {
    EXPECT_EQ(loaded.error().rfind("the session file \"" + file + "\" was left half-written", 0), 0u) << loaded.error();
    EXPECT_NE(loaded.error().find(file + "-journal"), std::string::npos);
  }
  EXPECT_EQ(fs::file_size(file + "-journal"), journal_size);
  EXPECT_EQ(fs::file_size(file), file_size);

  // The engine itself, allowed to write, undoes the change: then it loads
  // as committed.
  {
    auto db = Database::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("PRAGMA user_version;").ok());
  }
  auto again = load_session_file(file);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->records.size(), 16u);
}

// Saving over a file that its writer left mid-change (or in write-ahead-log
// mode) removes the old file's journal and log with it: read beside the new
// file they would be played into it.
TEST_F(SessionLoaderTest, SavingOverAFileLeavesNoJournalOrLogOfTheOldOne) {
  const std::string file = saved("over.qtrace", nullptr, 8);
  auto child = start_writer(file,
                            "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 10; BEGIN; DELETE FROM transfers;"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                            "INSERT INTO payloads(id, bytes) SELECT 'filler-' || i, zeroblob(20000) FROM n;",
                            std::chrono::milliseconds(0));
  ASSERT_EQ(wait_child(child), 0);
  ASSERT_TRUE(fs::exists(file + "-journal"));
  // A log and its index of an older writer too.
  { std::ofstream(file + "-wal", std::ios::binary) << std::string(4096, 'w'); }
  { std::ofstream(file + "-shm", std::ios::binary) << std::string(4096, 's'); }

  ASSERT_TRUE(save_session_file(file, sample::make_sample_session(2)).ok());
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"over.qtrace"});
  // The engine itself, with write access, finds a whole file.
  {
    auto db = Database::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db.ok());
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.ok());
    auto row = check->step();
    ASSERT_TRUE(row.ok() && *row) << (row.ok() ? "" : row.error());
    auto verdict = check->column_text(0);
    ASSERT_TRUE(verdict.ok());
    EXPECT_EQ(*verdict, "ok");
  }
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->records.size(), 4u);
}

// Another program writing the file: a short write is waited for and its
// result read; one that goes on is reported as the file being in use, never
// read half-way.
TEST_F(SessionLoaderTest, FileBeingWrittenIsWaitedForThenReportedInUse) {
  const std::string file = saved("busy.qtrace", nullptr, 4);
  const char* take = "PRAGMA journal_mode = DELETE; PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
                     "UPDATE manifest SET session_id = 'rewritten';";
  {
    auto child = start_writer(file, take, std::chrono::milliseconds(300), "COMMIT;");
    auto loaded = load_session_file(file);
    EXPECT_EQ(wait_child(child), 0);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->snapshot.sessionId, "rewritten");
  }
  {
    auto child = start_writer(file, take, std::chrono::milliseconds(7000));
    const auto start = std::chrono::steady_clock::now();
    auto loaded = load_session_file(file);
    const auto waited = std::chrono::steady_clock::now() - start;
    ::kill(child.pid, SIGKILL);
    wait_child(child);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "the session file \"" + file +
                                  "\" is in use: another program is writing it. Try again when it has finished");
    EXPECT_GE(waited, std::chrono::seconds(4));
  }
}

// Changes in the write-ahead log that make the file longer than the main
// file's pages: the engine reads them and so does the load.
TEST_F(SessionLoaderTest, LogThatAddsPagesIsRead) {
  fs::create_directory(path("grow"));
  const std::string file = path("grow/s.qtrace");
  ASSERT_TRUE(save_session_file(file, sample::make_sample_session(3)).ok());
  {
    auto db = Database::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db.ok());
    ASSERT_EQ(sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    ASSERT_TRUE(db->exec("PRAGMA journal_mode = WAL; INSERT INTO payloads(id, bytes) VALUES ('spare', "
                         "zeroblob(300000)); UPDATE manifest SET session_id = 'grown';")
                    .ok())
        << db->error_text();
  }
  fs::remove(file + "-shm");
  ASSERT_GT(fs::file_size(file + "-wal"), fs::file_size(file));
  auto store = open_store_checked(file);
  ASSERT_TRUE(store.ok()) << store.error();
  {
    auto ok = store->db.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(ok.ok());
    auto row = ok->step();
    ASSERT_TRUE(row.ok() && *row);
    auto verdict = ok->column_text(0);
    ASSERT_TRUE(verdict.ok());
    EXPECT_EQ(*verdict, "ok");
  }
  ASSERT_TRUE(store.value().db.close().ok());
  auto loaded = load_session_file(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->snapshot.sessionId, "grown");
}

}  // namespace
}  // namespace quillon
