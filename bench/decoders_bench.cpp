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

constexpr std::size_t kEvents = 1'000'000;

struct Event {
  UsbTransfer transfer;
  Bytes payload;
};

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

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
  if (kind != kEventSubmission) t.status = 0;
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
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);

  std::vector<Event> events;
  events.reserve(kEvents);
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

const std::vector<Event>& capture() {
  static const std::vector<Event> events = mixed_capture();
  return events;
}

void BM_DecodeMixedCapture(benchmark::State& state) {
  const auto& events = capture();
  for (auto _ : state) {
    std::size_t produced = 0;
    for (const auto& e : events) {
      auto decoded = decode_transfer_payload(e.transfer, e.payload);
      auto findings = diagnose_failed_transfer(e.transfer);
      produced += decoded.descriptors.size() + decoded.events.size() + findings.size();
    }
    benchmark::DoNotOptimize(produced);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
}
BENCHMARK(BM_DecodeMixedCapture)->Unit(benchmark::kMillisecond);

void BM_StatisticsMixedCapture(benchmark::State& state) {
  std::vector<UsbTransfer> transfers;
  transfers.reserve(capture().size());
  for (const auto& e : capture()) transfers.push_back(e.transfer);
  for (auto _ : state) {
    auto stats = compute_transfer_statistics(transfers, "2026-03-01T12:00:00.000000Z",
                                             std::string_view("2026-03-01T12:00:10.000000Z"));
    benchmark::DoNotOptimize(stats);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * transfers.size()));
}
BENCHMARK(BM_StatisticsMixedCapture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
