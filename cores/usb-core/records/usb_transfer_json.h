#pragma once
// JSON form of URB events and setup packets.
#include <optional>
#include <string>
#include <string_view>

#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/records/usb_transfer.h"
#include "usb-core/result.h"

namespace quillon {

// Compact object of the 17 keys (the session file's transfers column).
void write_transfer_json(std::string& out, const UsbTransfer& transfer);
// A transfer from its object or 17-element array form.
Result<UsbTransfer> read_transfer_json(std::string_view text);
// null gives an absent packet; otherwise the five-key object or array.
Result<std::optional<UsbSetupPacket>> read_setup_packet_json(std::string_view text);

// Entries of a pretty object being written (transaction rows).
void write_setup_field_pretty(JsonWriter& w, std::string_view key, const std::optional<UsbSetupPacket>& setup);
void write_direction_field_pretty(JsonWriter& w, std::string_view key, UsbDirection direction);
void write_transfer_type_field_pretty(JsonWriter& w, std::string_view key, UsbTransferType type);

bool read_value(JsonReader& r, UsbSetupPacket& out);
void write_value(JsonWriter& w, const UsbSetupPacket& setup);
bool read_value(JsonReader& r, UsbTransfer& out);
void write_value(JsonWriter& w, const UsbTransfer& transfer);

}  // namespace quillon
