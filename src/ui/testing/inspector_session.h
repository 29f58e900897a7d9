#pragma once
// A small hand-written session for the inspector's tests and screenshots: a
// stalled control request, a two-byte and a 5000-byte bulk transfer, an
// EPROTO failure, an in-flight (-115) completion and a submission that never
// completed, on one device.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "domain/session/session_model.h"
#include "domain/testing/urb_script.h"
#include "domain/transaction/pairing.h"

namespace quillon::testing {

inline constexpr const char* kInspectorDevice = "linux:1:7";

inline SessionModel make_inspector_session() {
  UrbScript s;
  UsbSetupPacket setup;
  setup.bmRequestType = 0x80;
  setup.bRequest = 6;
  setup.wValue = 0x0100;
  setup.wLength = 18;
  s.submit("c1", 100, UsbTransferType::Control, 0x80).transfer.setup = setup;
  s.complete("c1", 350, UsbTransferType::Control, 0x80, -32);
  s.submit("b1", 1000, UsbTransferType::Bulk, 0x81);
  s.complete("b1", 1200, UsbTransferType::Bulk, 0x81, 0, {0x0a, 0xff});
  std::vector<std::uint8_t> big(5000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  s.submit("b2", 2000, UsbTransferType::Bulk, 0x02, big);
  s.complete("b2", 2300, UsbTransferType::Bulk, 0x02, 0);
  s.submit("b3", 3000, UsbTransferType::Bulk, 0x81);
  s.complete("b3", 3100, UsbTransferType::Bulk, 0x81, -71);
  s.submit("i1", 4000, UsbTransferType::Interrupt, 0x83);
  s.complete("i1", 4100, UsbTransferType::Interrupt, 0x83, -115);
  s.submit("b5", 5000, UsbTransferType::Bulk, 0x81);

  CaptureSession session;
  session.title = "Inspector bench";
  session.snapshot = new_session_snapshot("inspector-test", "2026-01-01T00:00:00.000Z");
  UsbDeviceSummary device;
  device.key = kInspectorDevice;
  device.vid = "0483";
  device.pid = "5740";
  device.product = "Bench Gadget";
  session.snapshot.devices.push_back(device);
  session.records = s.events;
  session.payloads = s.payloads;
  session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);

  SessionModel model = initial_session_state();
  load_capture_session(model, std::move(session), SessionSource::from_file("bench.qtrace"));
  return model;
}

// The seq of the transaction of URB `urb` (0 when there is none).
inline std::uint64_t seq_of_urb(const SessionModel& model, std::string_view urb) {
  const auto it = std::find_if(model.rows.begin(), model.rows.end(),
                               [&](const TransactionRow& r) { return r.urbId == urb; });
  return it == model.rows.end() ? 0 : it->seq;
}

inline const TransactionRow& row_of_urb(const SessionModel& model, std::string_view urb) {
  return model.rows.at(seq_of_urb(model, urb) - 1);
}

}  // namespace quillon::testing
