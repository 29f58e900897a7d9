/*
 * Both ways of building events end in one function that appends a record, numbers it, stamps it
 * and files its payload under the new packet id. A script can be filled by hand through the
 * submission and completion helpers, or a seeded generator can fill a run of scripts, one for each
 * batch. The generator carries its clock, its packet count and its list of open URBs from batch to
 * batch, so a completion can answer a submission of an earlier script.
 */
#pragma once
// Hand-written URB events for the domain tests: submissions and completions on
// a few endpoints, stamped relative to a fixed instant, with their payload
// bytes kept in a payload map under the event's packet id.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "usb-core/text/endpoint_label.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/rfc3339.h"

namespace quillon::testing {

inline constexpr std::int64_t kScriptBase = 1767225600;  // 2026-01-01T00:00:00Z

struct UrbScript {
  std::vector<PreviewedTransfer> events;
  PayloadMap payloads;
  std::size_t numberBase = 0;  // packet ids run on from here

  // `us` counts microseconds from kScriptBase and should not be negative: 2'500'000 becomes two
  // whole seconds and 500000 microseconds. The returned reference lasts only until the next event
  // is added, since the vector may then move its records.
  PreviewedTransfer& add(std::string_view event_type, std::string urb, std::int64_t us, UsbTransferType type,
                         std::uint8_t endpoint, std::optional<std::int32_t> status,
                         std::vector<std::uint8_t> payload = {}) {
    PreviewedTransfer& e = events.emplace_back();
    UsbTransfer& t = e.transfer;
    // The record is already in `events`, so its own place counts: with numberBase 3 the first id
    // is packet-4. Set numberBase before adding events, or ids may repeat.
    t.id = "packet-" + std::to_string(numberBase + events.size());
    t.timestamp = format_rfc3339_micros(kScriptBase + us / 1'000'000, us % 1'000'000);
    t.urbId = std::move(urb);
    t.eventType = std::string(event_type);
    t.deviceKey = "linux:1:7";
    t.direction = (endpoint & 0x80) != 0 ? UsbDirection::In : UsbDirection::Out;
    t.endpoint = endpoint;
    t.endpointLabel = format_endpoint_label(endpoint, t.direction);
    t.transferType = type;
    t.status = status;
    t.requestedLength = 64;
    if (!payload.empty()) {
      t.actualLength = payload.size();
      t.capturedLength = payload.size();
      t.dataRef = "payload-" + std::to_string(numberBase + events.size());
      // The record keeps at most kPayloadPreviewLimit bytes, while the map receives the whole
      // payload. The move into the map comes last because the lengths and the preview are still
      // read from it.
      const std::size_t shown = std::min(payload.size(), kPayloadPreviewLimit);
      const std::span<const std::uint8_t> preview(payload.data(), shown);
      e.payloadPreview = PayloadPreview(preview);
      e.payloadPreviewLength = shown;
      e.payloadTruncated = payload.size() > kPayloadPreviewLimit;
      payloads[t.id] = std::move(payload);
    }
    return e;
  }

  PreviewedTransfer& submit(std::string urb, std::int64_t us, UsbTransferType type, std::uint8_t endpoint,
                            std::vector<std::uint8_t> payload = {}) {
    return add(kEventSubmission, std::move(urb), us, type, endpoint, std::nullopt, std::move(payload));
  }

  PreviewedTransfer& complete(std::string urb, std::int64_t us, UsbTransferType type, std::uint8_t endpoint,
                              std::optional<std::int32_t> status, std::vector<std::uint8_t> payload = {}) {
    return add(kEventCallback, std::move(urb), us, type, endpoint, status, std::move(payload));
  }
};

// A live capture cut into batches of random size: submissions on a few
// endpoints, completions that often arrive in a later batch (some failing,
// some bringing the payload), unpaired completions and other events.
struct RandomCapture {
  std::vector<UrbScript> batches;

  // Every choice comes from one generator by plain remainders, so a seed gives the same capture
  // each time. Adding, dropping or reordering a draw changes all that follows it.
  RandomCapture(std::uint64_t seed, std::size_t batch_count, std::size_t max_batch) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> open;  // URBs submitted and not completed
    std::size_t next_urb = 0;
    std::size_t event_number = 0;
    std::int64_t now = 0;
    const std::uint8_t endpoints[] = {0x00, 0x80, 0x81, 0x02, 0x83};
    const UsbTransferType types[] = {UsbTransferType::Control, UsbTransferType::Control, UsbTransferType::Bulk,
                                     UsbTransferType::Bulk, UsbTransferType::Interrupt};
    for (std::size_t b = 0; b < batch_count; ++b) {
      UrbScript& batch = batches.emplace_back();
      batch.numberBase = event_number;
      // May be 0, which leaves an empty batch.
      const std::size_t size = rng() % (max_batch + 1);
      for (std::size_t i = 0; i < size; ++i) {
        now += static_cast<std::int64_t>(rng() % 400);
        const std::size_t e = rng() % 5;
        const unsigned roll = static_cast<unsigned>(rng() % 10);
        std::vector<std::uint8_t> payload;
        if (rng() % 3 == 0) {
          payload.resize(1 + rng() % 120);
          for (auto& byte : payload) byte = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xa5 : 'a' + rng() % 26);
        }
        // With nothing open a submission is forced, which also keeps the remainder by open.size()
        // below from dividing by zero.
        if (roll < 4 || open.empty()) {
          // About one submission in seven takes the latest number again without advancing the
          // counter: at next_urb 5 it is urb4. An id can therefore stand in `open` twice.
          std::string urb = "urb" + std::to_string(rng() % 7 == 0 && !open.empty() ? next_urb - 1 : next_urb++);
          batch.submit(urb, now, types[e], endpoints[e], std::move(payload));
          open.push_back(std::move(urb));
        } else if (roll < 8) {
          const std::size_t which = rng() % open.size();
          std::optional<std::int32_t> status = 0;
          if (rng() % 4 == 0) status = -32;
          // Drawn after the failure and overriding it, so a completion may also carry no status.
          if (rng() % 9 == 0) status = std::nullopt;
          batch.complete(open[which], now, types[e], endpoints[e], status, std::move(payload));
          open.erase(open.begin() + static_cast<std::ptrdiff_t>(which));
        } else if (roll < 9) {
          batch.complete("lost" + std::to_string(next_urb++), now, types[e], endpoints[e], -71, std::move(payload));
        } else {
          batch.add(kEventOther, "", now, types[e], endpoints[e], std::nullopt, std::move(payload));
        }
      }
      // Batches of 3 and 2 events thus hold packet-1 to packet-3, then packet-4 and packet-5.
      event_number += batch.events.size();
    }
  }
};

}  // namespace quillon::testing
