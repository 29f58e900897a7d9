// Live capture sink throughput: decode a usbmon event, number, decode the
// payload, preview, count and batch it, as the capture thread does per event.
#include <benchmark/benchmark.h>

#include <cstring>

#include "backend/capture/linux/usbmon_event.h"
#include "backend/capture/live/live_capture_sink.h"

namespace {

using namespace quillon;

// Builds a fixed ring of synthetic usbmon events before timing starts, then sends one per
// iteration through decoding and ingestion into a live sink. Once 128 transfers are pending, the
// sink is flushed into a receiver that only tallies what arrives, so no consumer work is timed.
struct CountingSink final : LiveEventSink {
  std::size_t batches = 0;
  std::size_t transfers = 0;
  void send_live_state_event(CaptureState) override {}
  void send_live_batch_event(LiveCaptureBatch batch) override {
    ++batches;
    transfers += batch.transfers.size();
  }
};

struct Event {
  UsbmonHeader header{};
  std::vector<std::uint8_t> data;
};

Event make_event(std::uint64_t urb, char type, std::uint8_t xfer, std::uint8_t ep, std::uint32_t len,
                 std::size_t bytes) {
  Event e;
  auto& h = e.header;
  // Fields are copied at usbmon's binary header offsets in host byte order; bytes not set here
  // stay zero.
  std::memcpy(h.data(), &urb, 8);
  h[8] = static_cast<std::uint8_t>(type);
  h[9] = xfer;
  h[10] = ep;
  h[11] = 5;
  h[12] = 1;
  h[14] = '-';
  std::int64_t sec = 1764325000;
  std::memcpy(h.data() + 16, &sec, 8);
  // -115 is EINPROGRESS, the status usbmon shows for a URB just submitted; completions report
  // success.
  std::int32_t status = type == 'S' ? -115 : 0;
  std::memcpy(h.data() + 28, &status, 4);
  std::memcpy(h.data() + 32, &len, 4);
  // Captured bytes are separate from the URB length: an IN submission asks for 512 but carries 0.
  auto cap = static_cast<std::uint32_t>(bytes);
  std::memcpy(h.data() + 36, &cap, 4);
  e.data.resize(bytes);
  for (std::size_t i = 0; i < bytes; ++i) e.data[i] = static_cast<std::uint8_t>(i * 7);
  return e;
}

// A busy high-speed bus: bulk IN/OUT with 512-byte payloads and HID reports.
std::vector<Event> mixed_events() {
  std::vector<Event> events;
  for (std::uint64_t i = 0; i < 1024; ++i) {
    switch (i % 4) {
      case 0: events.push_back(make_event(i, 'S', 3, 0x02, 512, 512)); break;
      // A completion reuses the id of the submission just before it: i = 5 completes URB 4.
      case 1: events.push_back(make_event(i - 1, 'C', 3, 0x02, 512, 0)); break;
      case 2: events.push_back(make_event(i, 'S', 3, 0x81, 512, 0)); break;
      default: events.push_back(make_event(i - 1, 'C', 3, 0x81, 512, 512)); break;
    }
  }
  return events;
}

void BM_LiveSinkIngest(benchmark::State& state) {
  const std::vector<Event> events = mixed_events();
  CountingSink out;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  LiveCaptureSink sink = new_live_capture_sink({}, {}, stop);
  std::size_t n = 0;
  for (auto _ : state) {
    // 1024 is a multiple of four, so wrapping round never splits a submission from its completion.
    const Event& e = events[n++ % events.size()];
    DecodedUsbmonEvent decoded = decode_usbmon_event(e.header, e.data);
    ingest_live_transfer(sink, std::move(decoded.transfer), std::move(decoded.payload), decoded.header,
                         std::move(decoded.usbmonIso));
    // Fewer than 128 transfers left pending when the loop ends are not sent.
    if (sink.pendingTransfers.size() >= 128) flush_live_batch(sink, out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  benchmark::DoNotOptimize(out.transfers);
}
BENCHMARK(BM_LiveSinkIngest);

}  // namespace

BENCHMARK_MAIN();
