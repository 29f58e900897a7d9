/*
 * Runs sample transaction rows and raw URB records through the filter and compares the names of
 * the accepted ones with the names expected. Two fixtures supply the entries together with a
 * payload map, and small builders make filters that constrain a single field. The truth tables
 * exercise the one-shot functions, and later tests hold a prepared TraceFilter to the same
 * answers, so a rule changed in only one of the two paths shows up as a disagreement. Further
 * tests cover what a filter can decide before it sees an entry, when one filter narrows another,
 * the sidebar's HID count, preset label keys and the decoding of hex previews.
 */
#include "domain/filter/trace_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/filter/hex_preview.h"
#include "domain/filter/preset_counts.h"
#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

struct NamedRow {
  std::string name;
  TransactionRow row;
};

// Derives the packet ids from `seq` so that no two rows share one: row n owns packet-(2n-1) as its
// submission and packet-(2n) as its completion. Row 5, for example, has packet-9 and packet-10,
// which is why the bookmark case on packet-10 expects "cdc-bulk". The primary packet starts out as
// the submission and the status as 0; callers overwrite these fields for failed rows.
TransactionRow make_row(std::uint64_t seq, UsbTransferType type, std::uint8_t endpoint, std::string label,
                        UsbDirection direction, std::string badge, std::string summary, std::string device) {
  TransactionRow row;
  row.seq = seq;
  row.txId = "tx-" + std::to_string(seq);
  row.urbId = "u" + std::to_string(seq);
  row.primaryPacketId = "packet-" + std::to_string(2 * seq - 1);
  row.submitPacketId = row.primaryPacketId;
  row.completePacketId = "packet-" + std::to_string(2 * seq);
  row.transferType = type;
  row.endpoint = endpoint;
  row.endpointLabel = std::move(label);
  row.direction = direction;
  row.badge = std::move(badge);
  row.summary = std::move(summary);
  row.deviceKey = std::move(device);
  row.status = 0;
  return row;
}

// The marker a5 5a sits at offsets 150 and 151, past the 96 bytes that the fixtures put in a
// preview, and every other byte is 0x11. A search that finds the marker must therefore have read
// the full payload, while 11 11 can be found in the preview as well.
std::vector<std::uint8_t> msc_payload() {
  std::vector<std::uint8_t> bytes(200, 0x11);
  bytes[150] = 0xa5;
  bytes[151] = 0x5a;
  return bytes;
}

// Seven transactions covering every preset, with labels that do and do not
// begin with their address.
struct RowFixture {
  std::vector<NamedRow> rows;
  PayloadMap payloads;

  // The order of the pushes matters twice: the expected lists are compared as vectors in this
  // order, and one test picks the MSC row as rows[5]. Add new rows at the end, as the HID count
  // test does.
  RowFixture() {
    using T = UsbTransferType;
    using D = UsbDirection;
    rows.push_back({"ctrl", make_row(1, T::Control, 0x80, "0x80 IN", D::In, "ENUM", "GET_DESCRIPTOR Device",
                                     "linux:1:2")});
    TransactionRow stall = make_row(2, T::Control, 0x00, "0x00 OUT", D::Out, "CTRL",
                                    "SET_CONFIGURATION \u00b7 STALL", "linux:1:2");
    stall.status = -32;
    stall.isError = true;
    // Makes packet-4, the completion, the primary packet while submitPacketId stays packet-3. The
    // case that bookmarks packet-3 then passes only if the submission id is looked up too, and not
    // just the primary one.
    stall.primaryPacketId = *stall.completePacketId;
    rows.push_back({"stall", stall});
    TransactionRow hid = make_row(3, T::Interrupt, 0x81, "0x81 IN", D::In, "HID", "HID report", "linux:1:3");
    hid.payloadPreview = PayloadPreview::from_texts("00 00 04", "...");
    rows.push_back({"hid", hid});
    rows.push_back({"cdc-intr", make_row(4, T::Interrupt, 0x82, "0x82 IN", D::In, "CDC", "Serial state",
                                         "linux:1:4")});
    // The label "bulk out" holds no address, so the endpoint text "0X02" can match this row only
    // through the address written as "0x02". The text "2" is merely contained in that address, not
    // equal to it, and so must not show the row. It also gets no entry in the payload map, which
    // forces a hex search for 41 54 onto the preview.
    TransactionRow at = make_row(5, T::Bulk, 0x02, "bulk out", D::Out, "CDC", "Bulk OUT (6 B)", "linux:1:4");
    at.payloadPreview = PayloadPreview::from_texts("41 54 2b 47 4d 52", "AT+GMR");
    rows.push_back({"cdc-bulk", at});
    // The leading space in the device key is deliberate: device keys are compared exactly, so the
    // filter "linux:1:5" must miss this row and " linux:1:5" must find it, while the text "1.5"
    // finds it regardless of the space.
    TransactionRow msc = make_row(6, T::Bulk, 0x01, "0x01 OUT", D::Out, "MSC", "CBW", " linux:1:5");
    const auto bytes = msc_payload();
    msc.payloadPreview = PayloadPreview(std::span(bytes).first(96));
    payloads[msc.primaryPacketId] = bytes;
    rows.push_back({"msc", msc});
    TransactionRow iso = make_row(7, T::Isochronous, 0x83, "0x83 IN", D::In, "ISO", "Isochronous IN", "linux:1:6");
    iso.status = -18;
    iso.isError = true;
    rows.push_back({"iso", iso});
  }
};

// Each of these builders sets one field and leaves the rest of the filter at its defaults, so a
// failing case points at a single test. Combined filters are made by setting a second field on the
// result.
PacketFilter with_device(std::string key) {
  PacketFilter f;
  f.deviceKey = std::move(key);
  return f;
}
PacketFilter with_endpoint(std::string text) {
  PacketFilter f;
  f.endpoint = std::move(text);
  return f;
}
PacketFilter with_text(std::string text) {
  PacketFilter f;
  f.text = std::move(text);
  return f;
}
PacketFilter with_hex(std::string text) {
  PacketFilter f;
  f.hex = std::move(text);
  return f;
}
PacketFilter with_direction(UsbDirection d) {
  PacketFilter f;
  f.direction = d;
  return f;
}
PacketFilter with_type(UsbTransferType t) {
  PacketFilter f;
  f.transferType = t;
  return f;
}

BookmarkSet bookmarks_of(std::vector<std::string> ids) {
  std::vector<SessionAnnotation> annotations;
  for (auto& id : ids) annotations.push_back(SessionAnnotation{"note-x", "packet", std::move(id), "", ""});
  return build_bookmark_set(annotations);
}

// Tables fill this by position, so the order of the members must stay in step with the cases.
// `shown` lists entry names in fixture order, because the result is compared as a whole vector: a
// missing, extra or reordered name fails the case.
struct FilterCase {
  const char* name;
  PacketFilter filter;
  QuickFilterPreset preset;
  bool errors_only;
  std::vector<std::string> bookmarks;
  std::vector<std::string> shown;
};

constexpr auto All = QuickFilterPreset::All;

TEST(TraceFilter, RowTruthTable) {
  const RowFixture fixture;
  const std::vector<std::string> every{"ctrl", "stall", "hid", "cdc-intr", "cdc-bulk", "msc", "iso"};
  // Blank input in an active field must not hide anything, which is why a text of only a space, a
  // tab and U+3000 expects every row, and so does a hex text made only of separators. An odd digit
  // count is different: "a5 5" leaves half a byte, the pattern is invalid and nothing is shown.
  // The text "1." matches all rows since each device key here has the form linux:1:n, searched as
  // 1.n.
  const std::vector<FilterCase> cases{
      {"empty filter", {}, All, false, {}, every},
      {"blank text", with_text(" \t\u3000"), All, false, {}, every},
      {"empty device key", with_device(""), All, false, {}, every},
      {"device key is exact", with_device("linux:1:5"), All, false, {}, {}},
      {"device key keeps its space", with_device(" linux:1:5"), All, false, {}, {"msc"}},
      {"device key", with_device("linux:1:4"), All, false, {}, {"cdc-intr", "cdc-bulk"}},
      {"endpoint address upper case", with_endpoint("0X02"), All, false, {}, {"cdc-bulk"}},
      {"endpoint digit is contained in labels", with_endpoint("2"), All, false, {}, {"cdc-intr"}},
      {"endpoint direction word", with_endpoint(" in "), All, false, {}, {"ctrl", "hid", "cdc-intr", "iso"}},
      {"endpoint full label", with_endpoint("0x81 IN"), All, false, {}, {"hid"}},
      {"endpoint bare hex", with_endpoint("81"), All, false, {}, {"hid"}},
      {"direction unknown", with_direction(UsbDirection::Unknown), All, false, {}, every},
      {"direction out", with_direction(UsbDirection::Out), All, false, {}, {"stall", "cdc-bulk", "msc"}},
      {"type unknown", with_type(UsbTransferType::Unknown), All, false, {}, every},
      {"type interrupt", with_type(UsbTransferType::Interrupt), All, false, {}, {"hid", "cdc-intr"}},
      {"text in summary", with_text("Stall"), All, false, {}, {"stall"}},
      {"text in ascii preview", with_text("at+gmr"), All, false, {}, {"cdc-bulk"}},
      {"text in badge", with_text("cdc"), All, false, {}, {"cdc-intr", "cdc-bulk"}},
      {"text in urb id", with_text("U3"), All, false, {}, {"hid"}},
      // The device as the table shows it beside the endpoint.
      {"text names a device", with_text("1.4"), All, false, {}, {"cdc-intr", "cdc-bulk"}},
      {"text names a device of a spaced key", with_text("1.5"), All, false, {}, {"msc"}},
      {"text begins a device", with_text("1."), All, false, {}, every},
      {"hex in payload beyond the preview", with_hex("a5 5a"), All, false, {}, {"msc"}},
      {"hex in preview without payload", with_hex("0x4154"), All, false, {}, {"cdc-bulk"}},
      {"odd hex digits hide everything", with_hex("a5 5"), All, false, {}, {}},
      {"separators only hide nothing", with_hex(" ,:- "), All, false, {}, every},
      {"preset errors", {}, QuickFilterPreset::Errors, false, {}, {"stall", "iso"}},
      {"preset control", {}, QuickFilterPreset::Control, false, {}, {"ctrl", "stall"}},
      {"preset hid leaves a serial port's interrupt rows out", {}, QuickFilterPreset::Hid, false, {}, {"hid"}},
      {"preset cdc by badge only", {}, QuickFilterPreset::Cdc, false, {}, {"cdc-intr", "cdc-bulk"}},
      {"preset msc", {}, QuickFilterPreset::Msc, false, {}, {"msc"}},
      {"preset uvc takes isochronous rows", {}, QuickFilterPreset::Uvc, false, {}, {"iso"}},
      {"bookmarked without bookmarks", {}, QuickFilterPreset::Bookmarked, false, {}, {}},
      {"bookmark on the completion", {}, QuickFilterPreset::Bookmarked, false, {"packet-10"}, {"cdc-bulk"}},
      {"bookmark on the submission", {}, QuickFilterPreset::Bookmarked, false, {"packet-3"}, {"stall"}},
      {"bookmark on no packet", {}, QuickFilterPreset::Bookmarked, false, {"packet-99"}, {}},
      {"errors only", {}, All, true, {}, {"stall", "iso"}},
      {"errors only with control", {}, QuickFilterPreset::Control, true, {}, {"stall"}},
      {"errors only and a text", with_text("iso"), All, true, {}, {"iso"}},
  };
  for (const FilterCase& c : cases) {
    const BookmarkSet bookmarks = bookmarks_of(c.bookmarks);
    std::vector<std::string> shown;
    for (const NamedRow& r : fixture.rows) {
      if (filter_matches_transfer(r.row, c.filter, c.preset, c.errors_only, bookmarks, fixture.payloads)) {
        shown.push_back(r.name);
      }
    }
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

TEST(TraceFilter, HexSearchesOnlyThePreviewWhenThePayloadIsMissing) {
  const RowFixture fixture;
  const TransactionRow& msc = fixture.rows[5].row;
  const BookmarkSet none;
  EXPECT_TRUE(filter_matches_transfer(msc, with_hex("a5 5a"), All, false, none, fixture.payloads));
  // Same row and pattern, but with no map entry only the preview is left to search. It ends at
  // byte 95 and the marker starts at byte 150, so the row is hidden.
  EXPECT_FALSE(filter_matches_transfer(msc, with_hex("a5 5a"), All, false, none, PayloadMap{}));
  // An empty entry counts as no payload, so the preview is searched instead.
  PayloadMap empty_entry{{msc.primaryPacketId, {}}};
  EXPECT_TRUE(filter_matches_transfer(msc, with_hex("11 11"), All, false, none, empty_entry));
}

struct NamedRecord {
  std::string name;
  PreviewedTransfer record;
  bool inHidRow = false;  // the row holding the record is in_hid_reports
};

// The direction comes from bit 7 of the endpoint address, so 0x81 gives In and 0x02 gives Out. The
// device key is the same for every record, which lets the filter "linux:1:8" stand for a device
// that matches none. No payload fields are set here: a record has captured bytes only after
// add_payload, and `status` may be absent, as for the "iso" record.
PreviewedTransfer make_record(std::string id, std::string event_type, UsbTransferType type, std::uint8_t endpoint,
                              std::string label, std::optional<std::int32_t> status) {
  PreviewedTransfer r;
  r.transfer.id = std::move(id);
  r.transfer.eventType = std::move(event_type);
  r.transfer.deviceKey = "linux:1:9";
  r.transfer.transferType = type;
  r.transfer.endpoint = endpoint;
  r.transfer.endpointLabel = std::move(label);
  r.transfer.direction = (endpoint & 0x80) != 0 ? UsbDirection::In : UsbDirection::Out;
  r.transfer.status = status;
  return r;
}

struct RecordFixture {
  std::vector<NamedRecord> records;
  PayloadMap payloads;

  RecordFixture() {
    using T = UsbTransferType;
    records.push_back({"submit", make_record("packet-1", "submission", T::Control, 0x80, "0x80 IN", -115)});
    // The completion of a HID class request: its row is under HID Reports.
    records.push_back({"ctrl-done", make_record("packet-2", "callback", T::Control, 0x80, "0x80 IN", 0), true});
    records.push_back({"bulk-stall", make_record("packet-3", "callback", T::Bulk, 0x81, "0x81 IN", -32)});
    add_payload(records.back().record, {'h', 'e', 'l', 'l', 'o'});
    records.push_back({"submit-error", make_record("packet-4", "submit-error", T::Interrupt, 0x02, "0x02 OUT", -19)});
    records.push_back({"msc", make_record("packet-5", "callback", T::Bulk, 0x01, "0x01 OUT", 0)});
    add_payload(records.back().record, msc_payload());
    records.push_back({"iso", make_record("packet-6", "event", T::Isochronous, 0x83, "0x83 IN", std::nullopt)});
  }

  // Keeps the record's own fields consistent with the map entry, because the prepared filter
  // relies on both: without a dataRef it treats the payload as absent, and with payloadTruncated
  // clear it may settle a text search from the preview alone. "hello" has 5 bytes and is not
  // truncated; the MSC payload has 200 and is. Call it right after the push, while back() is still
  // the record meant.
  void add_payload(PreviewedTransfer& record, PayloadBytes bytes) {
    record.transfer.dataRef = "payload-" + record.transfer.id.str();
    record.transfer.capturedLength = bytes.size();
    // The length is capped first because taking more bytes than a span holds is undefined
    // behaviour; for "hello" the minimum of 5 and 96 gives 5.
    const auto preview = std::span<const std::uint8_t>(bytes).first(std::min<std::size_t>(bytes.size(), 96));
    record.payloadPreview = PayloadPreview(preview);
    record.payloadPreviewLength = preview.size();
    record.payloadTruncated = bytes.size() > 96;
    // Must stay last: the preview, its length and the truncated flag are all worked out from
    // `bytes`, which is moved away here.
    payloads[record.transfer.id] = std::move(bytes);
  }

  // Returns a view into the fixture's map, valid as long as the fixture and that entry live. A
  // record with no entry gives nullopt rather than an empty span, so the absent case is exercised
  // too.
  OptionalPayload payload_of(const PreviewedTransfer& r) const {
    const auto it = payloads.find(r.transfer.id);
    if (it == payloads.end()) return std::nullopt;
    return std::span<const std::uint8_t>(it->second);
  }
};

TEST(TraceFilter, RawRecordTruthTable) {
  const RecordFixture fixture;
  const std::vector<std::string> every{"submit", "ctrl-done", "bulk-stall", "submit-error", "msc", "iso"};
  // Raw records follow other endpoint rules than rows: the whole label, the address or its decimal
  // value must match, so "129" finds 0x81 while "81" and "in" find nothing. The text test runs
  // over the fields joined into one line, so "in bulk" finds the inbound bulk record across two
  // fields but not the outbound one. Status -115 on a submission is not counted as an error. The
  // hex text "0x" is invalid and hides everything, whereas " - " has no token and hides nothing.
  const std::vector<FilterCase> cases{
      {"empty filter", {}, All, false, {}, every},
      {"preset errors takes error completions only", {}, QuickFilterPreset::Errors, false, {}, {"bulk-stall", "submit-error"}},
      {"errors only", {}, All, true, {}, {"bulk-stall", "submit-error"}},
      {"preset control", {}, QuickFilterPreset::Control, false, {}, {"submit", "ctrl-done"}},
      {"preset hid follows the record's row, not its type", {}, QuickFilterPreset::Hid, false, {}, {"ctrl-done"}},
      {"preset cdc takes every bulk record", {}, QuickFilterPreset::Cdc, false, {}, {"bulk-stall", "msc"}},
      {"preset msc takes every bulk record", {}, QuickFilterPreset::Msc, false, {}, {"bulk-stall", "msc"}},
      {"preset uvc by type", {}, QuickFilterPreset::Uvc, false, {}, {"iso"}},
      {"bookmarked without bookmarks", {}, QuickFilterPreset::Bookmarked, false, {}, {}},
      {"bookmarked by id", {}, QuickFilterPreset::Bookmarked, false, {"packet-4"}, {"submit-error"}},
      {"endpoint address", with_endpoint("0x81"), All, false, {}, {"bulk-stall"}},
      {"endpoint decimal", with_endpoint("129"), All, false, {}, {"bulk-stall"}},
      {"endpoint label", with_endpoint(" 0X81 in "), All, false, {}, {"bulk-stall"}},
      {"endpoint is not contained", with_endpoint("81"), All, false, {}, {}},
      {"endpoint direction word alone", with_endpoint("in"), All, false, {}, {}},
      {"text in payload", with_text("HELLO"), All, false, {}, {"bulk-stall"}},
      {"text is the status", with_text("-32"), All, false, {}, {"bulk-stall"}},
      {"text is the display type", with_text("bulk"), All, false, {}, {"bulk-stall", "msc"}},
      {"text spans two fields", with_text("in bulk"), All, false, {}, {"bulk-stall"}},
      {"hex in payload", with_hex("a5:5a"), All, false, {}, {"msc"}},
      {"hex invalid", with_hex("0x"), All, false, {}, {}},
      {"hex without a token", with_hex(" - "), All, false, {}, every},
  };
  for (const FilterCase& c : cases) {
    const BookmarkSet bookmarks = bookmarks_of(c.bookmarks);
    std::vector<std::string> shown;
    for (const NamedRecord& r : fixture.records) {
      if (filter_matches_event(r.record, c.filter, c.preset, c.errors_only, bookmarks, r.inHidRow,
                               fixture.payload_of(r.record))) {
        shown.push_back(r.name);
      }
    }
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

// The prepared filter that whole passes use must decide exactly like the
// one-record function, with the payload given or looked up on demand.
TEST(TraceFilter, PreparedRecordTestAgreesWithTheEventMatch) {
  const RecordFixture fixture;
  // The text filters aim at different stages of the prepared test. "....." is already in the MSC
  // record's preview, where 0x11 shows as a dot. ".z" comes from bytes 150 and 151, with 0xa5 as a
  // dot and 0x5a as Z in lower case, so a truncated preview must not settle the search. Failure
  // messages give the index in this list: 17 and 18 are the two combined filters appended below.
  std::vector<PacketFilter> filters{{},
                                    with_device("linux:1:9"),
                                    with_device("linux:1:8"),
                                    with_endpoint("0x02 out"),
                                    with_endpoint("2"),
                                    with_endpoint("1"),
                                    with_direction(UsbDirection::In),
                                    with_type(UsbTransferType::Bulk),
                                    with_text("packet-"),
                                    with_text("ll"),
                                    with_text("\xc3\xa9"),
                                    with_text("out -19"),
                                    with_text("....."),
                                    with_text(".z"),  // only past the 96 bytes of the preview
                                    with_hex("11"),
                                    with_hex("6c 6c 6f"),
                                    with_hex("zz")};
  // Text and hex both hit the same payload, 0x68 being the "h" of "hello", so the bytes have to
  // serve two tests for one record.
  PacketFilter both = with_text("hello");
  both.hex = "68";
  filters.push_back(both);
  // "callback" is the event type of three records, yet no payload in the fixture contains 0xff. A
  // text hit found without the payload must therefore not let a record skip the hex test.
  PacketFilter text_and_missing_hex = with_text("callback");
  text_and_missing_hex.hex = "ff";
  filters.push_back(text_and_missing_hex);
  const BookmarkSet bookmarks = bookmarks_of({"packet-2", "packet-5"});
  // Walks the presets by number, which relies on their values running from 0 up to the count
  // without gaps. The messages print int(p), since a uint8_t would be streamed as a character.
  for (std::uint8_t p = 0; p < kQuickFilterPresetCount; ++p) {
    const auto preset = static_cast<QuickFilterPreset>(p);
    for (const bool errors_only : {false, true}) {
      for (std::size_t f = 0; f < filters.size(); ++f) {
        // One instance judges all the records through both overloads, as a real pass would. It
        // reuses its internal buffers between calls, so bytes or text left over from one record
        // can surface here as a wrong answer for the next.
        const TraceFilter prepared(filters[f], preset, errors_only);
        for (const NamedRecord& r : fixture.records) {
          const bool expected = filter_matches_event(r.record, filters[f], preset, errors_only, bookmarks,
                                                     r.inHidRow, fixture.payload_of(r.record));
          EXPECT_EQ(prepared.matches_record(r.record, bookmarks, r.inHidRow, fixture.payloads), expected)
              << "filter " << f << " preset " << int(p) << " errors " << errors_only << " " << r.name;
          EXPECT_EQ(prepared.matches_record(r.record, bookmarks, r.inHidRow, fixture.payload_of(r.record)), expected)
              << "filter " << f << " preset " << int(p) << " errors " << errors_only << " " << r.name;
        }
      }
    }
  }
}

// A failed completion the verdict on its row excused (an allowed STALL, an
// unplug's -71) is no error of the raw view either: neither the Errors preset
// nor errors-only shows it, in the one-record test or the prepared one, while
// every other filter still finds it by its status.
TEST(TraceFilter, ExcusedRecordsAreNoErrors) {
  using T = UsbTransferType;
  // Takes the record by value and returns the changed copy, so an excused record is built by the
  // same call as its plain partner and differs from it only in id and in this flag.
  auto excused = [](PreviewedTransfer r) {
    r.failureExcused = true;
    return r;
  };
  // The first four records form two pairs with equal status, -32 and -71, so only the excuse can
  // explain why one of a pair is hidden as an error. The "cancel" record is not excused and has a
  // non-zero status, yet -2 is still expected to stay out of the errors.
  const std::vector<NamedRecord> records{
      {"stall", make_record("packet-1", "callback", T::Control, 0x80, "0x80 IN", -32)},
      {"allowed-stall", excused(make_record("packet-2", "callback", T::Control, 0x80, "0x80 IN", -32))},
      {"no-answer", make_record("packet-3", "callback", T::Bulk, 0x81, "0x81 IN", -71)},
      {"unplug", excused(make_record("packet-4", "callback", T::Bulk, 0x81, "0x81 IN", -71))},
      {"cancel", make_record("packet-5", "callback", T::Bulk, 0x81, "0x81 IN", -2)},
  };
  struct Case {
    const char* name;
    PacketFilter filter;
    QuickFilterPreset preset;
    bool errors_only;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases{
      {"errors preset", {}, QuickFilterPreset::Errors, false, {"stall", "no-answer"}},
      {"errors only", {}, All, true, {"stall", "no-answer"}},
      {"errors only with the status text", with_text("-71"), All, true, {"no-answer"}},
      {"the status text alone", with_text("-71"), All, false, {"no-answer", "unplug"}},
      {"control preset", {}, QuickFilterPreset::Control, false, {"stall", "allowed-stall"}},
  };
  const BookmarkSet bookmarks;
  const PayloadMap payloads;
  for (const Case& c : cases) {
    const TraceFilter prepared(c.filter, c.preset, c.errors_only);
    std::vector<std::string> shown;
    for (const NamedRecord& r : records) {
      const bool one =
          filter_matches_event(r.record, c.filter, c.preset, c.errors_only, bookmarks, false, std::nullopt);
      EXPECT_EQ(prepared.matches_record(r.record, bookmarks, false, payloads), one) << c.name << " " << r.name;
      if (one) shown.push_back(r.name);
    }
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

TEST(TraceFilter, WhatAFilterCanDecideUpFront) {
  EXPECT_TRUE(TraceFilter({}, All, false).accepts_everything());
  EXPECT_TRUE(TraceFilter(with_direction(UsbDirection::Unknown), All, false).accepts_everything());
  EXPECT_TRUE(TraceFilter(with_hex(",,"), All, false).accepts_everything());
  // A device key is neither trimmed nor treated as blank when it holds a space, so this filter
  // does constrain the entries; only an empty key is inactive.
  EXPECT_FALSE(TraceFilter(with_device(" "), All, false).accepts_everything());
  EXPECT_FALSE(TraceFilter({}, All, true).accepts_everything());
  EXPECT_FALSE(TraceFilter({}, QuickFilterPreset::Hid, false).accepts_everything());
  EXPECT_TRUE(TraceFilter(with_hex("abc"), All, false).rejects_everything());
  EXPECT_FALSE(TraceFilter(with_hex("ab"), All, false).rejects_everything());
}

// A narrowing filter may only be applied to what the wider one shows when it
// can never accept an entry the wider one hides.
TEST(TraceFilter, NarrowsOnlyWhenItCannotShowMore) {
  PacketFilter text_and_hex = with_text("ab");
  text_and_hex.hex = "a5";
  PacketFilter longer_text_same_hex = with_text("abc");
  longer_text_same_hex.hex = "a5";
  PacketFilter device_and_text = with_device("linux:1:2");
  device_and_text.text = "ab";
  struct Case {
    const char* name;
    PacketFilter wider;
    PacketFilter narrower;
    bool narrows;
  };
  // The answer is judged from the filters alone and may be false even where the second one does
  // show less, as when a direction is added; the full list is then tested again. A longer endpoint
  // text really can show more: a raw record on 0x81 matches "0x81" but not "0x8". An invalid
  // pattern such as "a5 5" accepts nothing and so narrows any pattern, but a list it filtered is
  // empty and cannot serve "a5 5a".
  const std::vector<Case> cases{
      {"same filter", with_text("ab"), with_text("ab"), true},
      {"one more letter", with_text("ab"), with_text("abc"), true},
      {"a letter in front", with_text("ab"), with_text("xab"), true},
      {"from no text", {}, with_text("a"), true},
      {"case and white space do not count", with_text(" AB"), with_text("aBc\u00a0"), true},
      {"Unicode letters extend too", with_text("\u00e9"), with_text("\u00e9t\u00e9"), true},
      {"backspace widens", with_text("abc"), with_text("ab"), false},
      {"a different letter", with_text("ab"), with_text("ac"), false},
      {"to no text", with_text("a"), {}, false},
      {"case is folded on ASCII only", with_text("\u00e9"), with_text("\u00c9"), false},
      {"one more hex byte", with_hex("a5"), with_hex("a5 5a"), true},
      {"hex written differently", with_hex("a55a"), with_hex("0xA5,0x5a:00"), true},
      {"a hex byte in front", with_hex("5a"), with_hex("a5 5a"), true},
      {"from no pattern", with_hex(",,"), with_hex("a5"), true},
      {"hex bytes apart", with_hex("a5 00"), with_hex("a5 11 00"), false},
      {"hex backspace", with_hex("a5 5a"), with_hex("a5"), false},
      {"to an unfinished byte", with_hex("a5"), with_hex("a5 5"), true},
      {"from an unfinished byte", with_hex("a5 5"), with_hex("a5 5a"), false},
      {"text with the hex kept", text_and_hex, longer_text_same_hex, true},
      {"hex dropped", text_and_hex, with_text("abc"), false},
      {"text moved to another field", with_text("ab"), device_and_text, false},
      {"longer endpoint", with_endpoint("0x8"), with_endpoint("0x81"), false},
      {"direction set", with_text("ab"), [] {
         PacketFilter f = with_text("abc");
         f.direction = UsbDirection::In;
         return f;
       }(), false},
  };
  for (const Case& c : cases) {
    // Mind the direction: the table names the wider filter first, while the call is made on the
    // narrower one with the wider as its argument.
    EXPECT_EQ(TraceFilter(c.narrower, All, false).narrows(TraceFilter(c.wider, All, false)), c.narrows) << c.name;
  }
  // The text alone would narrow in both of these checks. The errors-only flag and the preset have
  // to be equal as well, even though turning on errors-only can only hide more.
  EXPECT_FALSE(TraceFilter(with_text("abc"), All, true).narrows(TraceFilter(with_text("ab"), All, false)));
  EXPECT_FALSE(TraceFilter(with_text("abc"), QuickFilterPreset::Hid, false)
                   .narrows(TraceFilter(with_text("ab"), All, false)));
}

// The sidebar's HID count and the rows the HID preset shows are one rule:
// interrupt rows of a hub or a serial port are in neither; a HID class
// request on the control pipe, and interrupt rows whose class the capture
// does not show, are in both.
TEST(TraceFilter, HidPresetShowsWhatTheSidebarCounts) {
  // Not const, unlike in the other tests, because three rows are added to probe the edges of the
  // rule. With the fixture's "hid" row and its serial port row "cdc-intr", the expected result is
  // three rows: "hid", "intr" and "set-idle".
  RowFixture fixture;
  using T = UsbTransferType;
  using D = UsbDirection;
  fixture.rows.push_back({"hub", make_row(8, T::Interrupt, 0x81, "0x81 IN", D::In, "HUB", "Hub port change: port 1",
                                          "linux:1:1")});
  fixture.rows.push_back({"intr", make_row(9, T::Interrupt, 0x83, "0x83 IN", D::In, "INTR", "Interrupt IN",
                                           "linux:1:7")});
  fixture.rows.push_back({"set-idle", make_row(10, T::Control, 0x00, "0x00 OUT", D::Out, "HID", "HID_SET_IDLE",
                                               "linux:1:3")});
  std::vector<TransactionRow> rows;
  std::vector<std::string> shown;
  for (const NamedRow& r : fixture.rows) {
    rows.push_back(r.row);
    if (filter_matches_transfer(r.row, {}, QuickFilterPreset::Hid, false, {}, fixture.payloads)) shown.push_back(r.name);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"hid", "intr", "set-idle"}));
  // Comparing against shown.size() ties the sidebar's number to the filter's own result, so
  // changing the HID rule in one place only breaks this line.
  EXPECT_EQ(count_preset_rows(rows)[QuickFilterPreset::Hid], shown.size());
}

TEST(TraceFilter, PresetLabelKeys) {
  EXPECT_EQ(quick_filter_label_key(QuickFilterPreset::All), "preset.all");
  EXPECT_EQ(quick_filter_label_key(QuickFilterPreset::Bookmarked), "preset.bookmarked");
  // A value with no label of its own must give an empty key instead of one belonging to another
  // preset.
  EXPECT_EQ(quick_filter_label_key(static_cast<QuickFilterPreset>(8)), "");
}

TEST(DecodeHexPreview, SkipsWhatIsNotAByte) {
  // A token counts by its value, not its length: "000000001" is 0x01 and "0ff" is 0xff, but "100"
  // exceeds a byte and is dropped. One leading plus is accepted, so "+0f" gives 0x0f, while "+",
  // "++1" and "-1" are skipped without ending the scan. U+00A0 and U+3000 separate tokens just as
  // ASCII white space does, and a lone digit such as "7" is a whole byte here, unlike in the
  // filter's hex pattern.
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases{
      {"a5 zz 5a 100 +0f", {0xa5, 0x5a, 0x0f}},
      {"", {}},
      {" \t\n", {}},
      {"0ff 000000001 FF", {0xff, 0x01, 0xff}},
      {"+ ++1 -1 1", {0x01}},
      {"de\u00a0ad\u3000be", {0xde, 0xad, 0xbe}},
      {"7", {0x07}},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(decode_hex_preview(text), bytes) << text;
}

}  // namespace
}  // namespace quillon
