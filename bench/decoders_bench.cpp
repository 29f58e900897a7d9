// Decoding speed over a synthetic mixed capture of one million URB events:
// submissions without data, HID reports, serial text, mass-storage wrappers,
// UVC payloads, binary bulk data, descriptor answers and failed completions.
// Every event goes through the decoders and the failed-transfer check, as the
// capture sources do; the statistics run once over the whole list.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "usb-core/decoder/transfer_payload.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/stats/transfer_statistics.h"

namespace {

using namespace quillon;
using Bytes = std::vector<std::uint8_t>;

// One pass over the mixed capture covers this many events, so BM_DecodeMixedCapture and the
// statistics report in milliseconds while the small pools keep the library's default unit.
constexpr std::size_t kEvents = 1'000'000;

// The payload is held beside the transfer because the decoders take the two as separate arguments,
// while the failed-transfer check and the statistics read the transfer alone.
struct Event {
  UsbTransfer transfer;
  Bytes payload;
};

// Takes ints so that hex values and characters such as 'Q' can stand in one list without casts;
// each is cut to its low eight bits.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The view of a literal ends before its terminating zero, so "USBC" gives four bytes.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Builds event number n. Dividing n by two gives an even number and the odd one after it the same
// URB id: 6 and 7 both get "3". A caller that wants a submission matched with its completion must
// therefore number them that way. Direction and label both follow from the top bit of ep, so 0x81
// becomes In and "0x81 IN".
Event make(std::size_t n, UsbTransferType type, std::uint8_t ep, std::string_view kind, Bytes payload) {
  Event e;
  UsbTransfer& t = e.transfer;
  t.id = "packet-" + std::to_string(n);
  t.timestamp = "2026-03-01T12:00:00.000000Z";
  t.urbId = std::to_string(n / 2);
  t.eventType = std::string(kind);
  t.deviceKey = "linux:1:4";
  t.endpoint = ep;
  t.direction = (ep & 0x80) ? UsbDirection::In : UsbDirection::Out;
  t.endpointLabel = (ep & 0x80) ? "0x8" + std::to_string(ep & 0xF) + " IN" : "0x0" + std::to_string(ep & 0xF) + " OUT";
  t.transferType = type;
  // A submission has no outcome yet, so its status stays as constructed. Everything else starts as
  // a success, and cases that need a failure overwrite the status afterwards.
  if (kind != kEventSubmission) t.status = 0;
  // Both lengths must be read before the payload is moved out below. They are equal, so no event
  // looks cut short by a capture limit.
  t.actualLength = payload.size();
  t.capturedLength = payload.size();
  e.payload = std::move(payload);
  return e;
}

std::vector<Event> mixed_capture() {
  const Bytes device = bytes({0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0x40, 0x09, 0x12, 0x01, 0xB5, 0, 1, 1, 2, 3, 1});
  const Bytes bundle = bytes({9, 2, 34, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 3, 1, 1, 0,
                              9, 0x21, 0x11, 1, 0, 1, 0x22, 0x3F, 0, 7, 5, 0x81, 3, 8, 0, 10});
  const Bytes string_desc = bytes({0x0A, 3, 'Q', 0, 'u', 0, 'i', 0, 'l', 0});
  Bytes cbw = text("USBC");
  cbw.resize(31, 0);
  cbw[15] = 0x28;
  Bytes csw = text("USBS");
  csw.resize(13, 0);
  Bytes uvc(1024, 0x5A);
  uvc[0] = 12;
  uvc[1] = 0x8D;
  Bytes binary(512);
  // The factor 7 is odd, so the low byte runs through all 256 values before it repeats, and 512
  // bytes hold each value exactly twice. For example i = 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);

  std::vector<Event> events;
  events.reserve(kEvents);
  // Each case pushes exactly one event, so n stays equal to the list's size. URB ids pair
  // neighbouring cases here, such as 4 and 5, which differ in endpoint, so they do not join a
  // submission to its own completion.
  for (std::size_t n = 0; events.size() < kEvents; ++n) {
    switch (n % 12) {
      case 0: events.push_back(make(n, UsbTransferType::Bulk, 0x81, kEventSubmission, {})); break;
      case 1: events.push_back(make(n, UsbTransferType::Interrupt, 0x81, kEventCallback, bytes({2, 0, 4, 0, 0, 0, 0, 0}))); break;
      case 2: events.push_back(make(n, UsbTransferType::Interrupt, 0x82, kEventCallback, bytes({1, 0xFF, 2, 0}))); break;
      case 3: events.push_back(make(n, UsbTransferType::Bulk, 0x83, kEventCallback, text("AT+CGMR\r\n+CGMR: 1.2.3\r\nOK\r\n"))); break;
      case 4: events.push_back(make(n, UsbTransferType::Bulk, 0x02, kEventSubmission, cbw)); break;
      case 5: events.push_back(make(n, UsbTransferType::Bulk, 0x81, kEventCallback, csw)); break;
      case 6: events.push_back(make(n, UsbTransferType::Isochronous, 0x85, kEventCallback, uvc)); break;
      case 7: events.push_back(make(n, UsbTransferType::Bulk, 0x86, kEventCallback, binary)); break;
      case 8: {
        const Bytes* answers[] = {&device, &bundle, &string_desc};
        // n / 12 is the number of the round, so the three answers take turns: n = 8 sends the
        // device descriptor, n = 20 the configuration bundle, n = 32 the string, and n = 44 the
        // device descriptor again.
        events.push_back(make(n, UsbTransferType::Control, 0x80, kEventCallback, *answers[(n / 12) % 3]));
        break;
      }
      case 9: {
        auto e = make(n, UsbTransferType::Bulk, 0x02, kEventCallback, {});
        e.transfer.status = -32;
        events.push_back(std::move(e));
        break;
      }
      default: events.push_back(make(n, UsbTransferType::Control, 0x00, kEventSubmission, {})); break;
    }
  }
  return events;
}

// Built on the first call and then shared by the decoding and statistics cases. Both call it ahead
// of their timed loop, so the cost of building a million events is not measured.
const std::vector<Event>& capture() {
  static const std::vector<Event> events = mixed_capture();
  return events;
}


// Cases shaped like the synthetic usbmon capture the import is measured on:
// random 8-byte interrupt reports (rarely boot-keyboard shaped), random bulk
// data of 64 and 512 bytes, device-descriptor answers and stalled requests.
// Each runs a pool of events through the decoders and the failed-transfer
// check, as the import does per event.
std::uint32_t next_random(std::uint32_t& state) {
  // A xorshift step: the state must not be zero, because zero would map to itself for good. The
  // caller keeps the state, so equal seeds give equal sequences.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

Bytes random_bytes(std::uint32_t& state, std::size_t n) {
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(next_random(state));
  return out;
}

constexpr std::size_t kPool = 4096;

std::vector<Event> pool_of(UsbTransferType type, std::uint8_t ep, std::string_view kind, std::size_t bytes) {
  // The seed is fixed, so every run decodes the same data. Pools of different sizes cut the same
  // byte stream differently: event 1 of the 8-byte pool equals bytes 8 to 15 of event 0 in the
  // 64-byte pool.
  std::uint32_t state = 0x2545F491u;
  std::vector<Event> events;
  events.reserve(kPool);
  for (std::size_t n = 0; n < kPool; ++n) events.push_back(make(n, type, ep, kind, random_bytes(state, bytes)));
  return events;
}

// The import's mix: 45 % interrupt reports, 30 % bulk OUT of 64 bytes, 18 %
// bulk IN of 512 bytes, 7 % GET_DESCRIPTOR(device) of which one in seven
// stalls; each as a submission followed by its completion.
std::vector<Event> import_mix() {
  const Bytes device = bytes({0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0x40, 0x09, 0x12, 0x01, 0xB5, 0, 1, 1, 2, 3, 1});
  std::uint32_t state = 0x2545F491u;
  std::vector<Event> events;
  events.reserve(2 * kPool);
  // Stepping by two keeps n even, so the submission n and the completion n + 1 share a URB id.
  // Each pass adds two events, and the list ends at exactly 8192.
  for (std::size_t n = 0; events.size() < 2 * kPool; n += 2) {
    const std::uint32_t pick = next_random(state) % 100;
    // Drawn on every pass, even when the branch uses little or none of it, so each pass advances
    // the generator by the same 513 steps and the later picks do not depend on the branch taken.
    Bytes data = random_bytes(state, 512);
    if (pick < 45) {
      events.push_back(make(n, UsbTransferType::Interrupt, 0x81, kEventSubmission, {}));
      events.push_back(make(n + 1, UsbTransferType::Interrupt, 0x81, kEventCallback, Bytes(data.begin(), data.begin() + 8)));
    } else if (pick < 75) {
      events.push_back(make(n, UsbTransferType::Bulk, 0x02, kEventSubmission, Bytes(data.begin(), data.begin() + 64)));
      events.push_back(make(n + 1, UsbTransferType::Bulk, 0x02, kEventCallback, {}));
    } else if (pick < 93) {
      events.push_back(make(n, UsbTransferType::Bulk, 0x83, kEventSubmission, {}));
      events.push_back(make(n + 1, UsbTransferType::Bulk, 0x83, kEventCallback, std::move(data)));
    } else {
      auto submit = make(n, UsbTransferType::Control, 0x80, kEventSubmission, {});
      submit.transfer.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
      events.push_back(std::move(submit));
      // Picks 93 to 99 reach this branch, and only 99 stalls: its completion has no data and its
      // status is replaced below.
      auto complete = make(n + 1, UsbTransferType::Control, 0x80, kEventCallback, pick == 99 ? Bytes{} : device);
      if (pick == 99) complete.transfer.status = -32;
      events.push_back(std::move(complete));
    }
  }
  return events;
}

// One iteration covers the whole list, whose length differs between cases (4096, 8192 or a
// million), so compare cases by items per second and not by time per iteration.
void run_pool(benchmark::State& state, const std::vector<Event>& events) {
  for (auto _ : state) {
    std::size_t produced = 0;
    for (const auto& e : events) {
      auto decoded = decode_transfer_payload(e.transfer, e.payload);
      auto findings = diagnose_failed_transfer(e.transfer);
      // Summing the result sizes makes each pass depend on what was decoded; handing the sum to
      // DoNotOptimize keeps the compiler from dropping it as unused.
      produced += decoded.descriptors.size() + decoded.events.size() + findings.size();
    }
    benchmark::DoNotOptimize(produced);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
}

void BM_DecodeMixedCapture(benchmark::State& state) { run_pool(state, capture()); }
BENCHMARK(BM_DecodeMixedCapture)->Unit(benchmark::kMillisecond);

void BM_DecodeHidReport8(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static pool is filled only once.
  static const auto events = pool_of(UsbTransferType::Interrupt, 0x81, kEventCallback, 8);
  run_pool(state, events);
}
BENCHMARK(BM_DecodeHidReport8);

void BM_DecodeBulkRandom64(benchmark::State& state) {
  static const auto events = pool_of(UsbTransferType::Bulk, 0x02, kEventSubmission, 64);
  run_pool(state, events);
}
BENCHMARK(BM_DecodeBulkRandom64);

void BM_DecodeBulkRandom512(benchmark::State& state) {
  static const auto events = pool_of(UsbTransferType::Bulk, 0x83, kEventCallback, 512);
  run_pool(state, events);
}
BENCHMARK(BM_DecodeBulkRandom512);

void BM_DecodeSerialText(benchmark::State& state) {
  // Not static, so the pool is rebuilt on each call, but before run_pool starts the timed loop.
  std::vector<Event> events;
  for (std::size_t n = 0; n < kPool; ++n) {
    events.push_back(make(n, UsbTransferType::Bulk, 0x83, kEventCallback, text("AT+CGMR\r\n+CGMR: 1.2.3\r\nOK\r\n")));
  }
  run_pool(state, events);
}
BENCHMARK(BM_DecodeSerialText);

void BM_DecodeGetDescriptorAnswer(benchmark::State& state) {
  const Bytes device = bytes({0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0x40, 0x09, 0x12, 0x01, 0xB5, 0, 1, 1, 2, 3, 1});
  std::vector<Event> events;
  for (std::size_t n = 0; n < kPool; ++n) events.push_back(make(n, UsbTransferType::Control, 0x80, kEventCallback, device));
  run_pool(state, events);
}
BENCHMARK(BM_DecodeGetDescriptorAnswer);

void BM_DecodeStall(benchmark::State& state) {
  std::vector<Event> events;
  for (std::size_t n = 0; n < kPool; ++n) {
    auto e = make(n, UsbTransferType::Control, 0x80, kEventCallback, {});
    e.transfer.status = -32;
    events.push_back(std::move(e));
  }
  run_pool(state, events);
}
BENCHMARK(BM_DecodeStall);

void BM_DecodeImportMix(benchmark::State& state) {
  static const auto events = import_mix();
  run_pool(state, events);
}
BENCHMARK(BM_DecodeImportMix);

void BM_StatisticsMixedCapture(benchmark::State& state) {
  std::vector<UsbTransfer> transfers;
  transfers.reserve(capture().size());
  // Copies only the transfers into one contiguous list, leaving the payloads behind, since the
  // count takes no payload. This happens ahead of the timed loop.
  for (const auto& e : capture()) transfers.push_back(e.transfer);
  for (auto _ : state) {
    auto counts = count_transfer_events(transfers);
    benchmark::DoNotOptimize(counts);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * transfers.size()));
}
BENCHMARK(BM_StatisticsMixedCapture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
