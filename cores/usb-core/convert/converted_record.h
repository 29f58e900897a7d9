#pragma once
// What a link-type converter makes of one capture record: the URB event and
// the payload bytes that follow the link-type header.
#include <cstdint>
#include <string_view>
#include <vector>

#include "usb-core/bytes/byte_reader.h"
#include "usb-core/bytes/payload_bytes.h"
#include "usb-core/records/usb_transfer.h"
#include "usb-core/records/usbmon_header.h"

namespace quillon {

struct ConvertedRecord {
  UsbTransfer transfer;               // id is provisional; dataRef is absent
  PayloadBytes payload;               // transfer.capturedLength bytes
  // The device's link speed when the link-type header tells it, in megabits
  // per second as text ("1.5", "12", "480", "5000", ...); empty where it does
  // not. Kept beside the event, which does not carry it; the text is static.
  std::string_view link_speed;
  // The record's capture interface and the usbmon header fields the event
  // does not carry.
  UsbmonHeaderFields header;
  // An isochronous usbmon record's own header fields, bytes 40 to 63 of the
  // 64-byte header (error count, packet count, interval, start frame,
  // transfer flags, descriptor count), followed by its table of 16-byte
  // packet descriptors, as captured. Another usbmon record whose interval or
  // start frame does not fit `header` keeps bytes 40 to 63 alone here. Empty
  // for every other record. The event
  // has no place for them; the pcapng export writes them back. A view into
  // the bytes of the record a copying converter was given, so the common
  // record costs nothing; a converter that takes the record over leaves it
  // empty.
  ByteSpan usbmon_iso;
};

}  // namespace quillon
