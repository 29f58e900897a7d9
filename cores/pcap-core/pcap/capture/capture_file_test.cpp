/*
 * Builds small capture files in memory and checks what the readers make of them: records, exact
 * error texts, drop counts, comments and reports of files that end early. Malformed files sit in
 * one table that runs through both read_capture_file and walk_capture_file, which must fail with
 * the same text. The other tests write one file with PcapBuilder or PcapngBuilder, or byte by byte
 * where a block must be malformed, and compare the result with values worked out by hand. Tests
 * share no state, only the helpers that turn a read into an error text, a list of records or a
 * list of views.
 */
#include "pcap-core/pcap/capture/capture_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pcap-core/pcap/capture/pcapng_frame.h"
#include "pcap-core/pcap/capture/pcapng_section.h"
#include "pcap-core/pcap/capture/record.h"
#include "pcap-core/testing/capture_file_builder.h"

namespace quillon {
namespace {

using testing::Bytes;
using testing::PcapBuilder;
using testing::PcapngBuilder;
using testing::put_u16;
using testing::put_u32;
using testing::put_u64;
using testing::PcapngOption;

// Fills `n` bytes counting up from `first`, wrapping after 255: payload(4, 10) is 10, 11, 12, 13.
// As neighbouring bytes differ, data read from a shifted position does not compare equal, and
// different `first` values tell packets of one file apart.
Bytes payload(std::size_t n, std::uint8_t first = 0) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// A successful read gives a marker text, so that a comparison with the expected message fails
// visibly and error() is not called on a result that holds records.
std::string read_error(const Bytes& bytes) {
  auto result = read_capture_file(bytes);
  return result ? std::string("<no error>") : result.error();
}

// A little-endian section with one interface of the given link type.
PcapngBuilder usb_section(std::uint32_t snaplen = 0) {
  // Callers append packets for interface 0, the only one described here. A `snaplen` of 0 sets no
  // limit on the captured length.
  PcapngBuilder b;
  b.section().interface(220, snaplen);
  return b;
}

struct ErrorCase {
  // Becomes part of the test's name, so it has to be unique in the table and use only letters,
  // digits and underscores.
  const char* name;
  // Kept as a function so that the bytes are made when the case runs, not while the table is
  // initialised.
  std::function<Bytes()> build;
  const char* message;
};

class ReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReaderErrors, FailWithExactText) {
  EXPECT_EQ(read_error(GetParam().build()), GetParam().message);
}

// Each file is well formed up to the one fault its name tells, so that the expected text can come
// only from that check. A new case should keep to this, since the walk stops at the first fault it
// meets.
const ErrorCase kErrorCases[] = {
    {"three_bytes", [] { return Bytes{0xD4, 0xC3, 0xB2}; }, "capture file is too short"},
    {"empty", [] { return Bytes{}; }, "capture file is too short"},
    {"network_monitor", [] { return Bytes{'G', 'M', 'B', 'U'}; },
     "unsupported capture file format: Microsoft Network Monitor"},
    {"classic_23_bytes",
     [] {
       // The classic global header takes 24 bytes; with 23 the file still passes the checks of its
       // leading bytes, and the pcap walk reports the length.
       Bytes b = PcapBuilder(220).bytes();
       b.pop_back();
       return b;
     },
     "pcap stream is shorter than global header"},
    {"unknown_magic",
     [] {
       // Both signature bytes must match for the gzip message. With only the first one right, the
       // file goes on to the pcap walk, which refuses the magic.
       Bytes b = PcapBuilder(220).bytes();
       b[0] = 0x1F;  // one byte off the gzip signature 1F 8B
       b[1] = 0x8C;
       return b;
     },
     "unsupported pcap magic"},
    {"record_longer_than_file",
     [] { return PcapBuilder(220).record(1, 2, payload(10), 11).bytes(); },
     "pcap packet record is truncated"},
    {"record_length_near_4g",
     [] { return PcapBuilder(220).record(1, 2, payload(10), 0xFFFFFFF0u).bytes(); },
     "pcap packet record is truncated"},
    {"one_stray_byte",
     [] { return PcapBuilder(220).record(1, 2, payload(4)).raw(Bytes{0}).bytes(); },
     "pcap packet record is truncated"},
    {"fifteen_stray_bytes",
     [] { return PcapBuilder(220).record(1, 2, payload(4)).raw(Bytes(15, 0)).bytes(); },
     "pcap packet record is truncated"},
    {"pcapng_block_header_cut",
     [] { return PcapngBuilder().section().raw(Bytes{1, 0, 0, 0, 12, 0, 0, 0}).bytes(); },
     "pcapng block header is truncated"},
    {"pcapng_magic_alone", [] { return Bytes{0x0A, 0x0D, 0x0D, 0x0A}; }, "pcapng block header is truncated"},
    {"byte_order_magic_invalid",
     [] {
       // Byte 8 is the first one after the block type and length, where the byte-order magic
       // starts. With it changed, the magic reads right in neither byte order.
       Bytes b = PcapngBuilder().section().bytes();
       b[8] = 0x12;
       return b;
     },
     "pcapng byte-order magic is invalid"},
    {"section_length_24",
     [] {
       // Six words make 24 bytes, and both lengths say 24, so the block agrees with itself and is
       // complete. What it breaks is the section header's own minimum of 28: 12 bytes of framing
       // and 16 of fixed fields.
       Bytes b{0x0A, 0x0D, 0x0D, 0x0A};
       put_u32(b, 24);
       put_u32(b, 0x1A2B3C4D);
       put_u32(b, 0x00000001);
       put_u32(b, 0);
       put_u32(b, 24);
       return b;
     },
     "pcapng block is truncated"},
    {"block_length_below_12",
     [] {
       // Type and the two lengths alone take 12 bytes, so no block can be 8 long. Both lengths
       // agree and 12 bytes are present, which leaves the minimum as the only rule broken.
       Bytes b = PcapngBuilder().section().bytes();
       put_u32(b, 5);
       put_u32(b, 8);
       put_u32(b, 8);
       return b;
     },
     "pcapng block is truncated"},
    {"block_length_not_multiple_of_4",
     [] {
       // A length of 14 is above the minimum of 12 and within the 16 bytes present; it fails
       // because 14 % 4 is 2.
       Bytes b = PcapngBuilder().section().bytes();
       put_u32(b, 5);
       put_u32(b, 14);
       put_u32(b, 0);
       put_u32(b, 14);
       return b;
     },
     "pcapng block is truncated"},
    {"block_past_end_of_file",
     [] {
       // The length is above 12 and a multiple of four, so only the comparison with the bytes left
       // can refuse it. The block starts at offset 28, and 28 + 0xFFFFFFFC would wrap to 24 in 32
       // bits, which looks like a place inside the file.
       Bytes b = PcapngBuilder().section().bytes();
       put_u32(b, 5);
       put_u32(b, 0xFFFFFFFC);  // would wrap a 32-bit offset
       put_u32(b, 0);
       return b;
     },
     "pcapng block is truncated"},
    {"trailer_mismatch",
     [] {
       // The block is complete: 8 bytes of header, 24 of body and 4 of trailer make the 36 stated
       // at its start. Only the trailer's 32 disagrees.
       Bytes b = PcapngBuilder().section().bytes();
       put_u32(b, 5);
       put_u32(b, 36);
       for (int i = 0; i < 6; ++i) put_u32(b, 0);
       put_u32(b, 32);
       return b;
     },
     "pcapng block length trailer mismatch"},
    {"interface_body_short",
     [] { return PcapngBuilder().section().block(1, Bytes{220, 0, 0, 0}).bytes(); },
     "truncated pcapng interface description block"},
    {"simple_packet_empty_body",
     [] { return usb_section().block(3, Bytes{}).bytes(); }, "truncated pcapng simple packet"},
    {"simple_packet_without_interface",
     [] { return PcapngBuilder().section().simple(4, payload(4)).bytes(); },
     "pcapng simple packet has no interface"},
    {"simple_packet_snaplen_mismatch",
     [] { return usb_section(64).simple(100, payload(100)).bytes(); },
     "pcapng simple packet length does not match interface snaplen"},
    {"enhanced_body_short",
     [] { return usb_section().block(6, Bytes(16, 0)).bytes(); }, "truncated pcapng enhanced packet block"},
    {"enhanced_missing_interface",
     [] { return usb_section().enhanced(1, 0, payload(4)).bytes(); },
     "pcapng packet references missing interface 1"},
    {"enhanced_captured_length_too_long",
     [] { return usb_section().enhanced(0, 0, payload(8), 9).bytes(); }, "pcapng enhanced packet is truncated"},
    {"enhanced_captured_length_huge",
     [] { return usb_section().enhanced(0, 0, payload(8), 0xFFFFFFFFu).bytes(); },
     "pcapng enhanced packet is truncated"},
};

// The walk that the import uses fails with the same text as the whole read.
TEST_P(ReaderErrors, WalkFailsWithTheSameText) {
  const Bytes bytes = GetParam().build();
  // `cut` is left null, so files that end early are errors here. With it given, a case such as
  // pcapng_block_header_cut would end the walk without an error.
  auto walked = walk_capture_file(bytes, [](const CaptureRecordView&) {});
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error(), GetParam().message);
}

// Every case runs once for each TEST_P of the fixture, under its own name, as in
// All/ReaderErrors.FailWithExactText/empty.
INSTANTIATE_TEST_SUITE_P(All, ReaderErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The block is well formed in little-endian order: 12 bytes of framing and 8 of body make its 20.
// It is refused because no section has set a byte order to read it with.
TEST(PcapngFraming, BlockBeforeAnySectionIsRefused) {
  Bytes b;
  put_u32(b, 1);
  put_u32(b, 20);
  put_u32(b, 220);
  put_u32(b, 0);
  put_u32(b, 20);
  auto block = read_pcapng_block(b, 0, std::nullopt);
  ASSERT_FALSE(block);
  EXPECT_EQ(block.error(), "pcapng section header is missing");
  // Calls read_pcapng directly: read_capture_file picks the format from the first four bytes and
  // would hand this file to the classic pcap walk, which gives another error.
  auto whole = read_pcapng(b);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error(), "pcapng section header is missing");
}

TEST(PcapngFraming, SectionBlockCarriesItsOwnByteOrder) {
  PcapngBuilder b;
  b.section(ByteOrder::big);
  // Passes the opposite byte order on purpose, as if a little-endian section came before. A
  // section header has to be read in the order its own magic gives, or its length of 28 would come
  // out byte-swapped.
  auto block = read_pcapng_block(b.bytes(), 0, ByteOrder::little);
  ASSERT_TRUE(block) << block.error();
  EXPECT_EQ(block->type, kPcapngSectionHeader);
  EXPECT_EQ(block->byte_order, ByteOrder::big);
  EXPECT_EQ(block->total_length, 28u);
  EXPECT_EQ(block->body.size(), 16u);
}

TEST(ClassicPcap, HeaderOnlyFileHasNoRecords) {
  auto records = read_capture_file(PcapBuilder(220).bytes());
  ASSERT_TRUE(records) << records.error();
  EXPECT_TRUE(records->empty());
}

TEST(ClassicPcap, ReadsRecordsInBothByteOrdersAndTimeUnits) {
  struct Case {
    ByteOrder order;
    bool nanos;
    std::uint32_t fraction;
    std::uint32_t expected_usec;
  };
  // Nanosecond fractions are divided by 1000 and cut off, not rounded: 999999999 gives 999999. The
  // last case shows that a fraction above one second is not carried into ts_sec: 1999999999 gives
  // 1999999 and the seconds stay.
  const Case cases[] = {
      {ByteOrder::little, false, 123456, 123456},
      {ByteOrder::big, false, 654321, 654321},
      {ByteOrder::little, true, 999999999, 999999},
      {ByteOrder::big, true, 1999999999, 1999999},  // not range-checked, just divided
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fraction);
    const Bytes first = payload(5, 0x10);
    // An empty record is valid. It follows 5 bytes of data, which also shows that classic pcap
    // records are not padded: a reader that skipped to a multiple of four would start this header
    // in the wrong place.
    const Bytes second = payload(0);
    auto records =
        read_capture_file(PcapBuilder(0x000100DC, c.order, c.nanos).record(1700000000, c.fraction, first)
                              .record(7, 0, second)
                              .bytes());
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].ts_sec, 1700000000u);
    EXPECT_EQ((*records)[0].ts_usec, c.expected_usec);
    EXPECT_EQ((*records)[0].link_type, 65756u);  // no bits masked
    EXPECT_EQ((*records)[0].data, first);
    EXPECT_EQ((*records)[1].ts_sec, 7u);
    EXPECT_TRUE((*records)[1].data.empty());
  }
}

TEST(ClassicPcap, StreamFedInPiecesGivesTheSameRecords) {
  const Bytes file =
      PcapBuilder(249).record(1, 1, payload(40)).record(2, 2, payload(3)).record(3, 3, payload(17)).bytes();
  const auto whole = read_pcap(file);
  ASSERT_TRUE(whole);
  // The sizes lie around the 24-byte global header and the 16-byte record header, so that pieces
  // end just before, at and just after such a boundary. With 1 byte at a time, each header and
  // each payload is put together from `pending` over many calls.
  for (std::size_t piece : {1u, 5u, 16u, 23u, 24u, 25u}) {
    PcapStream stream;
    std::vector<CaptureRecord> records;
    for (std::size_t pos = 0; pos < file.size(); pos += piece) {
      const std::size_t n = std::min(piece, file.size() - pos);
      auto part = parse_pcap_stream(stream, ByteSpan(file).subspan(pos, n));
      ASSERT_TRUE(part) << part.error();
      for (auto& r : *part) records.push_back(std::move(r));
    }
    // Bytes still pending after the last piece would mean a record that was not completed. The
    // file ends with a whole one, so nothing may remain.
    EXPECT_TRUE(stream.pending.empty());
    ASSERT_EQ(records.size(), whole->size()) << "piece " << piece;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].data, (*whole)[i].data);
      EXPECT_EQ(records[i].ts_sec, (*whole)[i].ts_sec);
    }
  }
}

// A first piece of 30 bytes holds the 24-byte global header and 6 of the 16 bytes of the record
// header. The header is consumed and sets the link type at once; the 6 bytes wait, and the next
// call joins them with the rest.
TEST(ClassicPcap, StreamKeepsPartialRecordPending) {
  const Bytes file = PcapBuilder(220).record(1, 1, payload(40)).bytes();
  PcapStream stream;
  auto first = parse_pcap_stream(stream, ByteSpan(file).first(30));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(stream.pending.size(), 6u);
  EXPECT_EQ(stream.link_type, 220u);
  auto rest = parse_pcap_stream(stream, ByteSpan(file).subspan(30));
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->size(), 1u);
  EXPECT_EQ((*rest)[0].data, payload(40));
}

// The top bit of if_tsresol chooses the base and the low seven bits are the exponent: 0x06 is
// 10^6, and 0x8A is 2^10 = 1024. An exponent of 0 gives one tick per second in either base. 2^127
// still fits 128 bits, while 10^127 does not and stops at the largest value.
TEST(TimestampResolution, IfTsresolValues) {
  EXPECT_EQ(ticks_per_second_from_tsresol(0x06), Uint128{1000000});
  EXPECT_EQ(ticks_per_second_from_tsresol(0x09), Uint128{1000000000});
  EXPECT_EQ(ticks_per_second_from_tsresol(0x8A), Uint128{1024});
  EXPECT_EQ(ticks_per_second_from_tsresol(0x00), Uint128{1});
  EXPECT_EQ(ticks_per_second_from_tsresol(0x80), Uint128{1});
  EXPECT_EQ(ticks_per_second_from_tsresol(0xFF), Uint128{1} << 127);
  EXPECT_EQ(ticks_per_second_from_tsresol(0x7F), ~Uint128{0});  // 10^127 saturates
}

// Uses EXPECT_TRUE because a fatal assertion cannot be used in a function that returns a value.
// After a failed read the test goes on with an empty list, so callers have to check the size
// before they index it.
std::vector<CaptureRecord> read_ok(const Bytes& bytes) {
  auto records = read_capture_file(bytes);
  EXPECT_TRUE(records) << records.error();
  return records ? std::move(records).value() : std::vector<CaptureRecord>{};
}

TEST(Pcapng, EnhancedPacketTimeFollowsInterfaceResolution) {
  struct Case {
    std::optional<std::uint8_t> tsresol;
    std::initializer_list<testing::PcapngOption> extra;
    std::uint64_t ticks;
    std::uint32_t sec, usec;
  };
  // The expected times are ticks divided by the resolution, with the remainder scaled to
  // microseconds and cut off. With 0x8A, 1024 * 5 + 512 ticks are 5.5 s, so 5 and 500000; with
  // 0x03, 4005 ticks are 4 s and 5 thousandths, so 4 and 5000. Without a usable tsresol a tick is
  // one microsecond.
  const Case cases[] = {
      {std::nullopt, {}, 1700000000123456ull, 1700000000, 123456},
      {0x09, {}, 1700000000123456789ull, 1700000000, 123456},
      {0x8A, {}, 1024ull * 5 + 512, 5, 500000},
      {0x00, {}, 42, 42, 0},
      // A tsresol of the wrong length is skipped and the default stays.
      {std::nullopt, {{9, {0x09, 0x00}}}, 3000001, 3, 1},
      // Other options before tsresol are skipped by their padded length.
      {0x03, {{2, {'u', 's', 'b', 'm', 'o', 'n', '0'}}}, 4005, 4, 5000},
      // 2^127 ticks per second: every 64-bit time is inside the first second.
      {0xFF, {}, ~std::uint64_t{0}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    PcapngBuilder b;
    b.section().interface(220, 0, c.tsresol, c.extra).enhanced(0, c.ticks, payload(3));
    auto records = read_ok(b.bytes());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ts_sec, c.sec);
    EXPECT_EQ(records[0].ts_usec, c.usec);
    EXPECT_EQ(records[0].link_type, 220u);
    EXPECT_EQ(records[0].data, payload(3));
  }
}

TEST(Pcapng, LargestRepresentableSecondIsAccepted) {
  PcapngBuilder b;
  // With tsresol 0 a tick is a whole second, so the tick count is ts_sec itself: 2^32 - 1, the
  // most 32 bits hold. One second more is the case of ARecordWithATimeOutOfRangeIsKeptAndMarked.
  b.section().interface(220, 0, 0x00).enhanced(0, 4294967295ull, payload(1));
  auto records = read_ok(b.bytes());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].ts_sec, 4294967295u);
}

TEST(Pcapng, SimplePacketCapturedLengthUsesSnaplen) {
  {
    PcapngBuilder b;
    // A simple packet block states only the original length, so the captured length is the smaller
    // of that and the snaplen: min(100, 64) = 64. It names no interface and no time either; the
    // link type comes from the section's first interface and the time stays 0.
    b.section().interface(249, 64).simple(100, payload(64));
    auto records = read_ok(b.bytes());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data, payload(64));
    EXPECT_EQ(records[0].link_type, 249u);
    EXPECT_EQ(records[0].ts_sec, 0u);
    EXPECT_EQ(records[0].ts_usec, 0u);
  }
  {
    PcapngBuilder b;
    // A snaplen of 0 means no limit, not an empty capture, so all 100 bytes are kept.
    b.section().interface(249, 0).simple(100, payload(100));
    auto records = read_ok(b.bytes());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data.size(), 100u);
  }
  {
    // Original length 5 is padded to 8 data bytes; only 5 are kept.
    PcapngBuilder b;
    b.section().interface(249, 0).simple(5, payload(5));
    auto records = read_ok(b.bytes());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data, payload(5));
  }
}

TEST(Pcapng, SkippedBlocksDoNotChangeRecords) {
  PcapngBuilder plain;
  plain.section().interface(220).enhanced(0, 1, payload(4)).enhanced(0, 2, payload(6));
  PcapngBuilder noisy;
  noisy.section().interface(220).block(4, Bytes{0, 0, 0, 0}).enhanced(0, 1, payload(4));
  // Type 2 is the obsolete packet block. It is passed over like the custom block 0x00000BAD, so
  // its content does not become a record. The statistics block of type 5 is read, but adds no
  // record either.
  noisy.block(5, Bytes(12, 0)).block(0x00000BAD, Bytes{1, 2, 3}).block(2, Bytes(20, 0));
  noisy.enhanced(0, 2, payload(6));
  auto a = read_ok(plain.bytes());
  auto b = read_ok(noisy.bytes());
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(a[i].data, b[i].data);
    EXPECT_EQ(a[i].ts_usec, b[i].ts_usec);
  }
}

// What the capturing interfaces counted as dropped: the last isb_ifdrop of
// each interface (a running count), summed over the interfaces of every
// section; nothing where no statistics block counts any.
// The count is the total; each block that raises it is a gap after the
// packets before it, so that a reader can place what was dropped.
TEST(Pcapng, InterfaceStatisticsCountTheDroppedPacketsAndWhereTheyWereCounted) {
  // Makes an option of a statistics block that is not the drop count. Cases that use it show that
  // the reader goes by the option's code, since the value 9 must not turn up in any count.
  const auto ifrecv = [](std::uint64_t n) {
    Bytes value;
    put_u64(value, n);
    return PcapngOption{4, value};
  };
  static constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    Bytes file;
    std::optional<std::uint64_t> dropped;
    // An empty list goes with a file that raised no count. Points have strictly rising running
    // counts, and blocks at the same place in the file share one point.
    std::vector<CaptureDropPoint> points;  // records before, running count
  };
  const auto build = [](auto add) {
    PcapngBuilder b;
    add(b);
    return b.bytes();
  };
  const Case cases[] = {
      {"no statistics", build([](PcapngBuilder& b) { b.section().interface(220).enhanced(0, 1, payload(4)); }),
       std::nullopt,
       {}},
      {"one block", build([](PcapngBuilder& b) { b.section().interface(220).enhanced(0, 1, payload(4)).statistics(0, 2, 7); }),
       7,
       {{1, 7}}},
      {"the last of an interface's blocks holds the total",
       build([](PcapngBuilder& b) {
         // Counts are running totals, so the interface's 7 replaces its 3 and the sum is 7, not
         // 10. Both blocks raised the sum, after 0 and after 1 record, so both give a point.
         b.section().interface(220).statistics(0, 1, 3).enhanced(0, 1, payload(4)).statistics(0, 2, 7);
       }),
       7,
       {{0, 3}, {1, 7}}},
      {"a block that counts nothing new is no gap",
       build([](PcapngBuilder& b) {
         // The second block repeats the 4 of the first, so the sum does not rise and no point is
         // added. The next point comes only with the 6, after record 3.
         b.section().interface(220).enhanced(0, 1, payload(4)).statistics(0, 1, 4).enhanced(0, 2, payload(4));
         b.statistics(0, 2, 4).enhanced(0, 3, payload(4)).statistics(0, 3, 6);
       }),
       6,
       {{1, 4}, {3, 6}}},
      {"a later block without the option keeps the count",
       build([&](PcapngBuilder& b) { b.section().interface(220).statistics(0, 1, 3).statistics(0, 2, std::nullopt, {ifrecv(9)}); }),
       3,
       {{0, 3}}},
      {"interfaces add up",
       build([](PcapngBuilder& b) {
         // Both blocks follow the same packet. The first adds a point with 5, and the second
         // raises that point to 5 + 4 = 9 instead of adding another.
         b.section().interface(220).interface(220).enhanced(1, 1, payload(4)).statistics(0, 2, 5).statistics(1, 2, 4);
       }),
       9,
       {{1, 9}}},
      {"sections add up, in either byte order",
       build([](PcapngBuilder& b) {
         // Interface 0 of the second section is a different interface from that of the first. Its
         // 6 is added to the 5 kept from before, giving 11; counts keyed by the number alone over
         // the whole file would end at 6.
         b.section().interface(220).statistics(0, 2, 5);
         b.section(ByteOrder::big).interface(220).enhanced(0, 1, payload(4)).statistics(0, 2, 6);
       }),
       11,
       {{0, 5}, {1, 11}}},
      {"an interface's lower count takes its place; the sum raises a gap only past its highest",
       build([](PcapngBuilder& b) {
         // The sum goes 5, then 5 + 4 = 9, then 2 + 4 = 6 when interface 0 falls back, then 2 + 8
         // = 10. The fall to 6 gives no point; 10 does, as it passes the highest value so far, 9.
         // The final total is what the last counts add up to.
         b.section().interface(220).interface(220).statistics(0, 1, 5).enhanced(0, 1, payload(4)).statistics(1, 1, 4);
         b.enhanced(0, 2, payload(4)).statistics(0, 2, 2).enhanced(0, 3, payload(4)).statistics(1, 3, 8);
       }),
       10,
       {{0, 5}, {1, 9}, {3, 10}}},
      {"counts stop at the largest, and one lower after does not bring the sum back",
       build([](PcapngBuilder& b) {
         // The first count already reaches kMax, so the 3 of interface 7 cannot raise the sum
         // further. Then the counts become 1 and kMax - 1, which add up to exactly kMax, and the
         // next section's 6 goes over it and is held there. One point remains. Interface 7 has no
         // description block; drop counts do not need one.
         b.section().interface(220).enhanced(0, 1, payload(4)).statistics(0, 2, kMax).statistics(7, 2, 3);
         b.enhanced(0, 3, payload(4)).statistics(0, 3, 1).statistics(7, 3, kMax - 1);
         b.section().interface(220).enhanced(0, 4, payload(4)).statistics(0, 4, 6);
       }),
       kMax,
       {{1, kMax}}},
      {"statistics without a drop count", build([&](PcapngBuilder& b) { b.section().interface(220).statistics(0, 2, std::nullopt, {ifrecv(9)}); }),
       std::nullopt,
       {}},
      {"a block too short to name its interface counts nothing",
       build([](PcapngBuilder& b) { b.section().interface(220).block(5, Bytes(8, 0)).statistics(0, 2, 2); }),
       2,
       {{0, 2}}},
      {"a classic pcap file counts none", PcapBuilder(220).record(1, 0, payload(4)).bytes(), std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::uint64_t> dropped;
    std::vector<CaptureDropPoint> points;
    std::size_t records = 0;
    // The null `cut` asks for the strict walk, and `dropped` and `points` start empty for every
    // case because the walk leaves them alone when nothing is counted.
    ASSERT_TRUE(walk_capture_file(c.file, [&](const CaptureRecordView&) { ++records; }, nullptr, &dropped, &points));
    EXPECT_EQ(dropped, c.dropped);
    ASSERT_EQ(points.size(), c.points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].records_before, c.points[i].records_before) << i;
      EXPECT_EQ(points[i].dropped_through, c.points[i].dropped_through) << i;
    }
  }
}

// Interface numbers count from 0 again after each section header. Number 0 in the second section
// therefore has link type 266, not the 220 of the first section.
TEST(Pcapng, InterfaceTableRestartsInEverySection) {
  PcapngBuilder b;
  b.section().interface(220).interface(249).enhanced(1, 0, payload(2));
  b.section().interface(266).enhanced(0, 0, payload(3));
  auto ok = read_ok(b.bytes());
  ASSERT_EQ(ok.size(), 2u);
  EXPECT_EQ(ok[0].link_type, 249u);
  EXPECT_EQ(ok[1].link_type, 266u);

  // The builder still stands in the second section, so this packet is appended there. Interface 1
  // existed in the first section; a table that was not cleared would accept the packet with link
  // type 249.
  b.enhanced(1, 0, payload(4));  // the second section has only interface 0
  EXPECT_EQ(read_error(b.bytes()), "pcapng packet references missing interface 1");
}

// Each section brings its own byte order, interfaces and time resolution: 2'500'000'000 ticks are
// 2.5 s at nanoseconds, and 3'000'250 ticks are 3 s and 250 us at the default. Payloads of 9 bytes
// are padded to 12, so the blocks after them are found only if the padding is skipped. The first
// bytes 1 to 4 show that file order is kept.
TEST(Pcapng, MixedByteOrderSectionsKeepFileOrder) {
  PcapngBuilder b;
  b.section(ByteOrder::little).interface(220, 0, 0x09).enhanced(0, 2'500'000'000ull, payload(4, 1));
  b.section(ByteOrder::big).interface(249, 0x10000).enhanced(0, 3'000'250ull, payload(9, 2));
  b.simple(9, payload(9, 3));
  b.section(ByteOrder::little).interface(266).enhanced(0, 1'000'001ull, payload(1, 4));
  auto records = read_ok(b.bytes());
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].link_type, 220u);
  EXPECT_EQ(records[0].ts_sec, 2u);
  EXPECT_EQ(records[0].ts_usec, 500000u);
  EXPECT_EQ(records[1].link_type, 249u);
  EXPECT_EQ(records[1].ts_sec, 3u);
  EXPECT_EQ(records[1].ts_usec, 250u);
  EXPECT_EQ(records[1].data, payload(9, 2));
  EXPECT_EQ(records[2].link_type, 249u);
  EXPECT_EQ(records[2].data, payload(9, 3));
  EXPECT_EQ(records[3].link_type, 266u);
  EXPECT_EQ(records[3].data, payload(1, 4));
}

TEST(Pcapng, SectionWithoutPacketsYieldsEmptyList) {
  PcapngBuilder b;
  // A statistics block with 8 bytes of body is too short to be read; the walk ignores it instead
  // of failing.
  b.section().interface(220).block(5, Bytes(8, 0));
  auto records = read_ok(b.bytes());
  EXPECT_TRUE(records.empty());
}

TEST(Pcapng, ShortInterfaceBodyIgnoresOptions) {
  // Body of 8 bytes: no options are looked at, resolution stays at microseconds.
  Bytes body;
  put_u16(body, 220);
  put_u16(body, 0);
  put_u32(body, 0);
  PcapngBuilder b;
  // At the default of a million ticks per second, 2'000'001 ticks are 2 s and 1 us.
  b.section().block(1, body).enhanced(0, 2'000'001, payload(1));
  auto records = read_ok(b.bytes());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].ts_sec, 2u);
  EXPECT_EQ(records[0].ts_usec, 1u);
}

TEST(Pcapng, OptionRunningPastBodyEndsTheWalk) {
  // An option whose stated length overruns the body hides a later tsresol.
  Bytes body;
  put_u16(body, 220);
  put_u16(body, 0);
  put_u32(body, 0);
  // This option claims 200 bytes where 8 are left in the body. The option after it is a valid
  // tsresol of 0x09, placed so that a reader that carried on past the overrun would find it.
  put_u16(body, 2);
  put_u16(body, 200);
  put_u16(body, 9);
  put_u16(body, 1);
  body.insert(body.end(), {0x09, 0, 0, 0});
  PcapngBuilder b;
  // 5'000'000 ticks tell the two outcomes apart: 5 s at the default resolution, but 5 ms, so
  // ts_sec 0, had the nanosecond option been applied. The overrun does not make the interface
  // block an error.
  b.section().block(1, body).enhanced(0, 5'000'000, payload(1));
  auto records = read_ok(b.bytes());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].ts_sec, 5u);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The views point into `bytes`, which the caller must keep alive and unchanged for as long as it
// uses them; passing a temporary would leave them dangling. Like read_ok, it reports a failed walk
// but still returns the views collected before the fault.
std::vector<CaptureRecordView> walk_ok(const Bytes& bytes) {
  std::vector<CaptureRecordView> views;
  auto walked = walk_capture_file(bytes, [&views](const CaptureRecordView& view) { views.push_back(view); });
  EXPECT_TRUE(walked) << walked.error();
  return views;
}

// Compares addresses, not content: a copy with equal bytes would fail. An empty view that sits at
// the very end of the file still counts as inside.
bool inside(ByteSpan part, const Bytes& whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Packet comments (opt_comment) come with their packet's index among the
// records, in file order, several on one packet kept apart; other options,
// packets without options, an interface's comment and a simple packet carry
// none, and an option whose length runs past its block ends that block's
// list. A section header's comments come marked as the section's, with the
// number of packets before it, in its own byte order; its other options
// carry none. The records read as they do without options.
TEST(RecordWalk, PacketCommentsComeWithTheirRecordsIndex) {
  const auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  const Bytes flags = {0x01, 0, 0, 0};
  PcapngBuilder b;
  // Code 1 is a comment and code 4 is not, so only "a section" is reported. The interface's own
  // option has the comment code too, but only section headers and enhanced packets are searched
  // for comments.
  b.section(ByteOrder::little, {{4, text("a capture program")}, {1, text("a section")}})
      .interface(220, 0, std::nullopt, {{1, text("an interface")}});
  b.enhanced(0, 1, payload(5));
  // Two comments on one packet stay two entries with the same record number. The option of code 2
  // before them has to be stepped over to reach them.
  b.enhanced(0, 2, payload(6), std::nullopt, {{2, flags}, {1, text("first")}, {1, text("second, longer")}});
  b.simple(3, payload(3));
  b.enhanced(0, 3, payload(4), std::nullopt, {{2, flags}});
  b.enhanced(0, 4, payload(7), std::nullopt, {{1, text("last")}});
  // A comment option that states 200 bytes but has only 4 after it. It must yield no comment, not
  // a shortened "xy", while its packet is still read.
  Bytes overrun;
  put_u16(overrun, 1);
  put_u16(overrun, 200);
  overrun.insert(overrun.end(), {'x', 'y', 0, 0});
  Bytes epb;
  // The fixed fields of an enhanced packet: interface 0, the high and low halves of the time (0
  // and 5), then captured and original length, both 2. The two data bytes are padded to four, and
  // the options start after that.
  for (std::uint32_t v : {0u, 0u, 5u, 2u, 2u}) put_u32(epb, v);
  epb.insert(epb.end(), {0xAA, 0xBB, 0, 0});
  epb.insert(epb.end(), overrun.begin(), overrun.end());
  b.block(6, epb);
  // Six packets come before this header, the simple one and the hand-made one included, so its
  // comment carries record 6. That is also the index of the next packet; the `section` flag tells
  // the two uses of the number apart.
  b.section(ByteOrder::big, {{1, text("the second section")}}).interface(220).enhanced(0, 5, payload(2));
  b.section(ByteOrder::big, {{4, text("no comment")}}).interface(220).enhanced(0, 6, payload(1));

  std::vector<CapturePacketComment> comments;
  std::vector<Bytes> data;
  // The visitor copies the bytes out because it only gets views, and b.bytes() is not kept beyond
  // this call.
  const Status walked = walk_capture_file(
      b.bytes(), [&data](const CaptureRecordView& r) { data.emplace_back(r.data.begin(), r.data.end()); }, nullptr,
      nullptr, nullptr, &comments);
  ASSERT_TRUE(walked) << walked.error();
  EXPECT_EQ(comments, (std::vector<CapturePacketComment>{{0, "a section", true},
                                                         {1, "first", false},
                                                         {1, "second, longer", false},
                                                         {4, "last", false},
                                                         {6, "the second section", true}}));
  // Options lie directly behind the padded data in the block, so a wrong data length would show up
  // here as extra bytes.
  EXPECT_EQ(data, (std::vector<Bytes>{payload(5), payload(6), payload(3), payload(4), payload(7), Bytes{0xAA, 0xBB},
                                      payload(2), payload(1)}));
}

// Compares two ways of reading the same bytes: views from the walk and owned copies from the list.
// Equal content alone would not prove that nothing was copied, so each view's address is checked
// as well. The files cover both formats and both byte orders, and one holds an empty record.
TEST(RecordWalk, VisitsViewsIntoTheContentMatchingTheRecordList) {
  PcapngBuilder mixed;
  mixed.section(ByteOrder::little).interface(220, 0, 0x09).enhanced(0, 2'500'000'000ull, payload(4, 1));
  mixed.section(ByteOrder::big).interface(249, 0x10000).enhanced(0, 3'000'250ull, payload(9, 2)).simple(9, payload(9, 3));
  const Bytes files[] = {
      PcapBuilder(220).record(1, 2, payload(70, 5)).record(3, 4, payload(0)).record(5, 6, payload(9, 9)).bytes(),
      PcapBuilder(249, ByteOrder::big, true).record(7, 8'999'999, payload(30)).bytes(),
      mixed.bytes(),
  };
  for (const Bytes& file : files) {
    const auto records = read_ok(file);
    const auto views = walk_ok(file);
    ASSERT_EQ(views.size(), records.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
      EXPECT_TRUE(inside(views[i].data, file)) << i;
      EXPECT_EQ(Bytes(views[i].data.begin(), views[i].data.end()), records[i].data) << i;
      EXPECT_EQ(views[i].ts_sec, records[i].ts_sec) << i;
      EXPECT_EQ(views[i].ts_usec, records[i].ts_usec) << i;
      EXPECT_EQ(views[i].link_type, records[i].link_type) << i;
    }
  }
}

// There is no partial result for the read, but the walk has visited what came
// before the fault; callers that must not act on a bad file walk it once first.
TEST(RecordWalk, RecordsBeforeAFaultAreVisitedThenTheWalkFails) {
  // The classic file has two whole records and then one stray byte, so two are visited. In the
  // pcapng file the second packet names interface 3, which does not exist, so only the first is
  // visited. A visitor with lasting effects has by then already acted on those records.
  const Bytes classic = PcapBuilder(220).record(1, 0, payload(8)).record(2, 0, payload(8)).raw(Bytes{0}).bytes();
  const Bytes pcapng = usb_section().enhanced(0, 0, payload(4)).enhanced(3, 0, payload(4)).bytes();
  for (const Bytes* file : {&classic, &pcapng}) {
    std::size_t visited = 0;
    auto walked = walk_capture_file(*file, [&visited](const CaptureRecordView&) { ++visited; });
    EXPECT_FALSE(walked);
    EXPECT_EQ(visited, file == &classic ? 2u : 1u);
  }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

struct CutCase {
  const char* name;
  Bytes whole;       // the file as recorded
  // Counted from the start of the file, so it must not exceed the size of `whole`.
  std::size_t keep;  // bytes left after the cut
  std::uint64_t records_read;
  // False only where the type of the cut block can be read and is not a packet type.
  bool inside_record;
};

// A recording killed part-way: the walk reads every whole record before the
// cut, reports where the file ends, and the strict walk still refuses it.
TEST(CutShortFile, WalkStopsAtTheLastWholeRecord) {
  const Bytes classic = PcapBuilder(220).record(1, 0, payload(70)).record(2, 0, payload(70)).record(3, 0, payload(70)).bytes();
  const Bytes pcapng = usb_section().enhanced(0, 0, payload(70)).enhanced(0, 0, payload(70)).enhanced(0, 0, payload(70)).bytes();
  // Record header plus data, unpadded: 86 bytes.
  const std::size_t classic_record = 16 + 70;
  // The 32 bytes are 12 of block framing and 20 of fixed packet fields; the 70 data bytes are
  // padded to 72. A block is therefore 104 bytes long.
  const std::size_t pcapng_record = 32 + 72;
  // Counted back from the end, so the cut positions hold whatever the section and interface blocks
  // before the packets take up.
  const std::size_t pcapng_start = pcapng.size() - 3 * pcapng_record;
  Bytes with_statistics = usb_section().enhanced(0, 0, payload(8)).bytes();
  const std::size_t statistics_at = with_statistics.size();
  testing::put_u32(with_statistics, 5);  // an interface statistics block whose body is missing
  // States 64 bytes, a valid length, while the file ends after these first 8. That makes it a
  // block cut short, not a malformed one, and its type tells that no packet was lost in it.
  testing::put_u32(with_statistics, 64);
  // The cut 6 bytes into a block header leaves the 4-byte type readable but not the length, which
  // is enough to know that a packet was cut. The last case keeps 10 bytes of the first record
  // header, so no record is read, yet the walk still succeeds.
  const CutCase cases[] = {
      {"pcap inside the data of record 3", classic, 24 + 2 * classic_record + 30, 2, true},
      {"pcap inside the header of record 2", classic, 24 + classic_record + 5, 1, true},
      {"pcapng inside record 3", pcapng, pcapng_start + 2 * pcapng_record + 40, 2, true},
      {"pcapng inside the block header of record 2", pcapng, pcapng_start + pcapng_record + 6, 1, true},
      {"pcapng inside a statistics block", with_statistics, statistics_at + 8, 1, false},
      {"pcap inside record 1", classic, 24 + 10, 0, true},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes cut(c.whole.begin(), c.whole.begin() + static_cast<std::ptrdiff_t>(c.keep));
    std::uint64_t visited = 0;
    std::optional<CutShort> where;
    // Giving `where` is what makes the early end acceptable. The read further down has no such
    // argument and so must refuse the same bytes.
    auto walked = walk_capture_file(cut, [&visited](const CaptureRecordView&) { ++visited; }, &where);
    ASSERT_TRUE(walked) << walked.error();
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(visited, c.records_read);
    EXPECT_EQ(where->records_read, c.records_read);
    EXPECT_EQ(where->inside_record, c.inside_record);
    EXPECT_FALSE(read_capture_file(cut));  // the strict read refuses it as before
  }
  // A whole file reports no cut.
  std::optional<CutShort> none;
  ASSERT_TRUE(walk_capture_file(classic, [](const CaptureRecordView&) {}, &none));
  EXPECT_FALSE(none.has_value());
  // A broken block that is not cut short stays an error.
  Bytes broken = pcapng;
  // Overwrites the low byte of the first packet block's length, turning 104 into 13. That is above
  // the minimum and well within the file, so the block is not past the end, and asking for `cut`
  // does not hide the error.
  broken[pcapng_start + 4] = 13;  // a block length that is no multiple of four
  std::optional<CutShort> unused;
  EXPECT_FALSE(walk_capture_file(broken, [](const CaptureRecordView&) {}, &unused));
}

// The record a file ends in is numbered from 1, so 47 whole records put the cut in record 48. Only
// a count of exactly 1 takes the singular "record".
TEST(CutShortFile, DescribesWhereTheFileEnds) {
  EXPECT_EQ(describe_cut_short({47, true}), "file ends inside record 48; 47 records read");
  EXPECT_EQ(describe_cut_short({1, true}), "file ends inside record 2; 1 record read");
  EXPECT_EQ(describe_cut_short({3, false}), "file ends inside a block after record 3; 3 records read");
}

TEST(CompressedFile, GzipIsRefusedWithItsOwnMessage) {
  const Bytes gzip = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02};
  EXPECT_EQ(read_error(gzip), "gzip-compressed capture: decompress it first");
  std::optional<CutShort> cut;
  // Asking for `cut` changes nothing here: the leading bytes are checked before any walk starts,
  // so a compressed file is not taken for a recording that ends early.
  auto walked = walk_capture_file(gzip, [](const CaptureRecordView&) {}, &cut);
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error(), "gzip-compressed capture: decompress it first");
}

// The start of a file is judged as the walk would judge the whole file, so
// that a reader can refuse it before reading on.
TEST(CaptureFileStart, ChecksTheFirstBytesAsTheWalkDoes) {
  const Bytes pcap = PcapBuilder(220).record(1, 2, payload(64)).bytes();
  // The altered copies keep the full length of the pcap file, well above 24 bytes. A shorter head
  // would be accepted unseen and the signatures would not be tested.
  Bytes gzip = pcap;
  gzip[0] = 0x1F;
  gzip[1] = 0x8B;
  Bytes netmon = pcap;
  netmon[0] = 'G', netmon[1] = 'M', netmon[2] = 'B', netmon[3] = 'U';
  const Bytes zeros(4096, 0);
  const struct {
    const char* name;
    Bytes head;
    std::string error;  // "" when accepted
  } cases[] = {
      {"pcap", pcap, ""},
      {"pcapng", PcapngBuilder().section().interface(220).bytes(), ""},
      {"zeros", zeros, "unsupported pcap magic"},
      {"gzip", gzip, "gzip-compressed capture: decompress it first"},
      {"netmon", netmon, "unsupported capture file format: Microsoft Network Monitor"},
      {"too short to judge", Bytes(10, 0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status st = check_capture_file_start(c.head);
    EXPECT_EQ(st.ok() ? std::string() : st.error(), c.error);
    // Only a refusal has to match the full read. Acceptance promises less: the 10 zero bytes pass
    // because they are too few to judge, yet the walk refuses them.
    if (!c.error.empty()) {
      EXPECT_EQ(read_error(c.head), c.error);
    }
  }
}

// One record whose time is beyond what a record carries (2^32 seconds) is
// read at the latest time a record carries and marked; the records around it
// are read as they are.
TEST(CaptureFileTimes, ARecordWithATimeOutOfRangeIsKeptAndMarked) {
  // The second packet lies at exactly 2^32 s, one second beyond what ts_sec can hold. It is set to
  // 4294967295 s and 999999 us, the latest time a record carries, and its data is kept. The third
  // packet, at 2.5 s, shows that neither the mark nor the limited time carries over.
  const Bytes bytes = PcapngBuilder()
                          .section()
                          .interface(220)
                          .enhanced(0, 1'000'000, payload(4))
                          .enhanced(0, 4294967296ull * 1000000ull, payload(4, 10))
                          .enhanced(0, 2'500'000, payload(4, 20))
                          .bytes();
  std::vector<CaptureRecordView> seen;
  ASSERT_TRUE(walk_capture_file(bytes, [&](const CaptureRecordView& r) { seen.push_back(r); }));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].time_out_of_range);
  EXPECT_EQ(seen[0].ts_sec, 1u);
  EXPECT_TRUE(seen[1].time_out_of_range);
  EXPECT_EQ(seen[1].ts_sec, 4294967295u);
  EXPECT_EQ(seen[1].ts_usec, 999999u);
  EXPECT_EQ(seen[1].data[0], 10);
  EXPECT_FALSE(seen[2].time_out_of_range);
  EXPECT_EQ(seen[2].ts_sec, 2u);
  EXPECT_EQ(seen[2].ts_usec, 500000u);
}

}  // namespace
}  // namespace quillon
