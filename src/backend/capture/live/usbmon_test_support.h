#pragma once
// Test support for the live capture: usbmon event headers, a scripted fake
// usbmon device, a fake clock and a recording live event sink.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "backend/capture/live/usbmon_capture_loop.h"
#include "usb-core/convert/capture_record.h"
#include "domain/chunked_list.h"
#include "domain/transaction_row.h"

namespace quillon::test_support {

// Rows with their packet ids blanked, to compare a live capture's rows with
// an import's: the importer numbers packets from 0 and the live sink from 1.
inline std::vector<TransactionRow> rows_without_packet_ids(ChunkedSpan<TransactionRow> listed) {
  std::vector<TransactionRow> rows = listed.to_vector();
  for (TransactionRow& row : rows) {
    row.primaryPacketId.clear();
    if (row.submitPacketId) row.submitPacketId->clear();
    if (row.completePacketId) row.completePacketId->clear();
  }
  return rows;
}

struct UsbmonEventSpec {
  std::uint64_t urb = 1;
  char type = 'S';
  std::uint8_t xfer = 3;  // bulk
  std::uint8_t epnum = 0x81;
  std::uint8_t devnum = 5;
  std::uint16_t bus = 1;
  char setup_flag = '-';
  char data_flag = '=';
  std::int64_t sec = 1764325000;
  std::int32_t usec = 0;
  std::int32_t status = -115;
  std::uint32_t length = 0;
  std::uint32_t captured = 0;  // 0: the data size
  std::array<std::uint8_t, 8> setup{};
  std::uint32_t interval = 0;
  std::uint32_t start_frame = 0;
  std::uint32_t transfer_flags = 0;
  std::uint32_t iso_descriptors = 0;
  std::vector<std::uint8_t> data;
};

// A GET_DESCRIPTOR(device) request on the default pipe and its 18-byte
// answer (1209:b501, 64-byte control endpoint), 250 µs later.
inline std::array<UsbmonEventSpec, 2> device_descriptor_exchange(std::uint64_t urb) {
  UsbmonEventSpec get;
  get.urb = urb;
  get.xfer = 2;
  get.epnum = 0x80;
  get.setup_flag = 0;
  get.length = 18;
  get.setup = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  UsbmonEventSpec answer = get;
  answer.type = 'C';
  answer.status = 0;
  answer.usec = 250;
  answer.data = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x09, 0x12,
                 0x01, 0xb5, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
  return {get, answer};
}

// `count` bulk OUT URBs on endpoint 0x02, each a submission carrying
// `length` bytes and its completion `turnaround_us` later, a thousand a
// second from 1764325001; the completion at `stalled` answers -32.
inline std::vector<UsbmonEventSpec> bulk_out_exchanges(int count, std::uint32_t length, int stalled,
                                                       std::int32_t turnaround_us) {
  std::vector<UsbmonEventSpec> specs;
  specs.reserve(static_cast<std::size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    UsbmonEventSpec s;
    s.urb = 0x1000 + static_cast<std::uint64_t>(i);
    s.epnum = 0x02;
    s.length = length;
    s.data.assign(length, static_cast<std::uint8_t>(i));
    s.sec = 1764325001 + i / 1000;
    s.usec = (i % 1000) * 1000;
    specs.push_back(s);
    UsbmonEventSpec c = s;
    c.type = 'C';
    c.status = i == stalled ? -32 : 0;
    c.data.clear();
    c.usec += turnaround_us;
    specs.push_back(c);
  }
  return specs;
}

inline UsbmonHeader make_usbmon_header(const UsbmonEventSpec& e) {
  UsbmonHeader h{};
  auto put = [&](size_t off, const void* v, size_t n) { std::memcpy(h.data() + off, v, n); };
  put(0, &e.urb, 8);
  h[8] = static_cast<std::uint8_t>(e.type);
  h[9] = e.xfer;
  h[10] = e.epnum;
  h[11] = e.devnum;
  put(12, &e.bus, 2);
  h[14] = static_cast<std::uint8_t>(e.setup_flag);
  h[15] = static_cast<std::uint8_t>(e.data_flag);
  put(16, &e.sec, 8);
  put(24, &e.usec, 4);
  put(28, &e.status, 4);
  put(32, &e.length, 4);
  const std::uint32_t captured = e.captured ? e.captured : static_cast<std::uint32_t>(e.data.size());
  put(36, &captured, 4);
  put(40, e.setup.data(), 8);
  put(48, &e.interval, 4);
  put(52, &e.start_frame, 4);
  put(56, &e.transfer_flags, 4);
  put(60, &e.iso_descriptors, 4);
  return h;
}

// The same events as the records of a usbmon capture file, for comparing a
// live session with the import of what it read.
inline std::vector<CaptureRecord> usbmon_file_records(const std::vector<UsbmonEventSpec>& specs) {
  std::vector<CaptureRecord> records;
  records.reserve(specs.size());
  for (const UsbmonEventSpec& spec : specs) {
    CaptureRecord r;
    const UsbmonHeader h = make_usbmon_header(spec);
    r.data.assign(h.begin(), h.end());
    r.data.insert(r.data.end(), spec.data.begin(), spec.data.end());
    r.ts_sec = static_cast<std::uint32_t>(spec.sec);
    r.ts_usec = static_cast<std::uint32_t>(spec.usec);
    r.link_type = 220;
    records.push_back(std::move(r));
  }
  return records;
}

// A clock whose time moves only when told to (or when the loop sleeps).
struct FakeClock {
  std::chrono::steady_clock::time_point t{};
  std::string wall = "2026-11-28T10:15:00.000Z";
  LiveClock clock() {
    return LiveClock{[this] { return t; }, [this] { return wall; },
                     [this](std::chrono::milliseconds d) { t += d; }};
  }
};

// A scripted usbmon device: each step is an event (with the time it takes to
// arrive) or an error number. When the script runs out it returns EAGAIN and,
// if asked, sets the stop flag.
struct FakeUsbmonScript {
  struct Event {
    UsbmonHeader header;
    std::vector<std::uint8_t> data;
    std::chrono::microseconds arrives_after{0};
  };
  std::deque<std::variant<Event, int>> steps;
  FakeClock* clock = nullptr;
  StopFlag stop_when_done;
  std::function<void()> on_each_read;
  int reads = 0;
  // Events the kernel dropped since the device was last asked.
  std::uint64_t kernel_dropped = 0;
  int drop_queries = 0;

  void event(const UsbmonEventSpec& spec, std::chrono::microseconds after = std::chrono::microseconds(0)) {
    steps.push_back(Event{make_usbmon_header(spec), spec.data, after});
  }
  void error(int e) { steps.push_back(e); }
};

class FakeUsbmonDevice final : public UsbmonDevice {
 public:
  explicit FakeUsbmonDevice(FakeUsbmonScript& s) : s_(s) {}
  int read_event(UsbmonHeader& header, std::span<std::uint8_t> data) override {
    ++s_.reads;
    if (s_.on_each_read) s_.on_each_read();
    if (s_.steps.empty()) {
      if (s_.stop_when_done) s_.stop_when_done->store(true);
      return EAGAIN;
    }
    auto step = std::move(s_.steps.front());
    s_.steps.pop_front();
    if (auto* err = std::get_if<int>(&step)) return *err;
    auto& ev = std::get<FakeUsbmonScript::Event>(step);
    if (s_.clock) s_.clock->t += ev.arrives_after;
    header = ev.header;
    const std::size_t n = std::min(data.size(), ev.data.size());
    if (n > 0) std::memcpy(data.data(), ev.data.data(), n);
    return 0;
  }
  std::optional<std::uint64_t> take_dropped_events(bool /*at_end*/) override {
    ++s_.drop_queries;
    return std::exchange(s_.kernel_dropped, 0);
  }

 private:
  FakeUsbmonScript& s_;
};

// Records everything the loop sends.
struct RecordingEventSink final : LiveEventSink {
  std::mutex mutex;
  std::vector<CaptureState> states;
  std::vector<LiveCaptureBatch> batches;
  void send_live_state_event(CaptureState state) override {
    std::lock_guard lock(mutex);
    states.push_back(std::move(state));
  }
  void send_live_batch_event(LiveCaptureBatch batch) override {
    std::lock_guard lock(mutex);
    batches.push_back(std::move(batch));
  }
};

}  // namespace quillon::test_support
