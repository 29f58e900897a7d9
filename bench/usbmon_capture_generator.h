#pragma once
// A synthetic Linux usbmon capture (classic pcap, link type 220) of a busy bus
// for measuring the import: HID interrupt reports, bulk traffic in both
// directions, control requests with descriptor answers and a few stalls, every
// submission followed by its completion. Deterministic for a given size.
// Beside it, crafted pcapng files that once took time growing with the square
// of their size to open.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "pcap-core/testing/capture_file_builder.h"
#include "usb-core/testing/link_header_builder.h"

namespace quillon::bench {

inline std::vector<std::uint8_t> generate_usbmon_capture(std::uint64_t events) {
  using testing::UsbmonHeader;
  testing::PcapBuilder pcap(220);
  std::uint32_t state = 0x2545F491u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const std::vector<std::uint8_t> device_descriptor = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x09,
                                                       0x12, 0x01, 0xb5, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
  std::vector<std::uint8_t> data(512);
  std::uint64_t micros = 1767225600ull * 1000000ull;
  for (std::uint64_t pair = 0; pair < events / 2; ++pair) {
    const std::uint32_t pick = next() % 100;
    UsbmonHeader submit;
    submit.urb_id = 0xffff888100000000ull + ((pair % 64) << 8);
    submit.bus = 1;
    submit.device = static_cast<std::uint8_t>(2 + pick % 3);
    submit.status = -115;
    std::vector<std::uint8_t> submit_data;
    std::vector<std::uint8_t> complete_data;
    std::int32_t status = 0;
    for (auto& b : data) b = static_cast<std::uint8_t>(next());
    if (pick < 45) {  // keyboard report
      submit.transfer_type = 1;
      submit.endpoint = 0x81;
      submit.length = 8;
      complete_data.assign(data.begin(), data.begin() + 8);
    } else if (pick < 75) {  // bulk OUT
      submit.transfer_type = 3;
      submit.endpoint = 0x02;
      submit.length = 64;
      submit_data.assign(data.begin(), data.begin() + 64);
    } else if (pick < 93) {  // bulk IN
      submit.transfer_type = 3;
      submit.endpoint = 0x83;
      submit.length = 512;
      complete_data.assign(data.begin(), data.end());
    } else {  // GET_DESCRIPTOR(device), sometimes stalled
      submit.transfer_type = 2;
      submit.endpoint = 0x80;
      submit.setup_flag = 0;
      submit.setup = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
      submit.length = 18;
      if (pick == 99) {
        status = -32;
      } else {
        complete_data = device_descriptor;
      }
    }
    UsbmonHeader complete = submit;
    complete.event = 'C';
    complete.status = status;
    complete.setup_flag = '-';
    pcap.record(static_cast<std::uint32_t>(micros / 1000000), static_cast<std::uint32_t>(micros % 1000000),
                submit.record(submit_data));
    micros += 20 + next() % 200;
    pcap.record(static_cast<std::uint32_t>(micros / 1000000), static_cast<std::uint32_t>(micros % 1000000),
                complete.record(complete_data));
    micros += 50 + next() % 500;
  }
  return pcap.bytes();
}

// Each interrupt transfer on a device of its own (bus and address counting
// up), each failing as a device that does not answer does.
inline std::vector<std::uint8_t> failing_devices_capture(std::uint64_t devices) {
  testing::PcapngBuilder b;
  b.section().interface(220);
  std::uint64_t micros = 1767225600ull * 1000000ull;
  testing::UsbmonHeader h;
  h.transfer_type = 1;  // interrupt
  h.length = 8;
  for (std::uint64_t i = 0; i < devices; ++i) {
    h.urb_id = 0xffff888000000000ull + i * 0x40;
    h.bus = static_cast<std::uint16_t>(1 + i / 120);
    h.device = static_cast<std::uint8_t>(1 + i % 120);
    for (const char event : {'S', 'C'}) {
      h.event = event;
      h.status = event == 'S' ? -115 : -71;
      h.ts_sec = static_cast<std::int64_t>(micros / 1000000);
      h.ts_usec = static_cast<std::int32_t>(micros % 1000000);
      b.enhanced(0, micros, h.record());
      micros += 10;
    }
  }
  return b.bytes();
}

// After each bulk submission an interface statistics block naming an
// interface id of its own, which counts one more dropped event: every block
// raises the file's running count of drops.
inline std::vector<std::uint8_t> statistics_blocks_capture(std::uint64_t blocks) {
  testing::PcapngBuilder b;
  b.section().interface(220);
  std::uint64_t micros = 1767225600ull * 1000000ull;
  testing::UsbmonHeader h;
  h.length = 64;
  for (std::uint64_t i = 0; i < blocks; ++i) {
    h.urb_id = 0xffff888000000000ull + i * 0x40;
    h.ts_sec = static_cast<std::int64_t>(micros / 1000000);
    h.ts_usec = static_cast<std::int32_t>(micros % 1000000);
    b.enhanced(0, micros, h.record());
    b.statistics(static_cast<std::uint32_t>(i), micros, 1);
    micros += 10;
  }
  return b.bytes();
}

// A mass-storage device reading a long run of data: one whole command first
// (so that its CSW tells which IN endpoint answers commands), then a READ(10)
// whose data comes in `reads` reads of 512 bytes. With `answered` false no
// read completes, as where the kernel dropped their completions.
inline std::vector<std::uint8_t> mass_storage_reads_capture(std::uint64_t reads, bool answered) {
  testing::PcapngBuilder b;
  b.section().interface(220);
  std::uint64_t micros = 1767225600ull * 1000000ull;
  std::uint64_t next_urb = 0xffff888000000000ull;
  const auto write = [&](testing::UsbmonHeader h, char event, std::span<const std::uint8_t> data) {
    h.event = event;
    h.status = event == 'S' ? -115 : 0;
    h.ts_sec = static_cast<std::int64_t>(micros / 1000000);
    h.ts_usec = static_cast<std::int32_t>(micros % 1000000);
    b.enhanced(0, micros, h.record(data));
    micros += 10;
  };
  const auto cbw = [](std::uint32_t tag, std::uint8_t operation, std::uint32_t length) {
    std::vector<std::uint8_t> out{0x55, 0x53, 0x42, 0x43};
    for (const std::uint32_t word : {tag, length}) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    out.push_back(length != 0 ? 0x80 : 0x00);  // data IN
    out.push_back(0);                          // LUN
    out.push_back(10);
    out.push_back(operation);
    out.resize(31, 0);
    return out;
  };
  const auto csw = [](std::uint32_t tag) {
    std::vector<std::uint8_t> out{0x55, 0x53, 0x42, 0x53};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
    out.resize(13, 0);
    return out;
  };
  testing::UsbmonHeader out;
  out.endpoint = 0x02;
  testing::UsbmonHeader in;
  in.endpoint = 0x81;
  const auto command = [&](std::uint32_t tag, std::uint8_t operation, std::uint32_t length) {
    out.urb_id = next_urb++ << 6;
    out.length = 31;
    write(out, 'S', cbw(tag, operation, length));
    write(out, 'C', {});
  };
  command(1, 0x00, 0);  // TEST UNIT READY
  in.urb_id = next_urb++ << 6;
  in.length = 13;
  write(in, 'S', {});
  write(in, 'C', csw(1));
  command(2, 0x28, static_cast<std::uint32_t>(std::min<std::uint64_t>(reads * 512, 0xffffffffull)));
  const std::vector<std::uint8_t> data(512, 0xA5);
  in.length = 512;
  for (std::uint64_t i = 0; i < reads; ++i) {
    in.urb_id = next_urb++ << 6;
    write(in, 'S', {});
    if (answered) write(in, 'C', data);
  }
  return b.bytes();
}

}  // namespace quillon::bench
