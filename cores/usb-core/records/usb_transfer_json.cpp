/*
 * Converts setup packets and URB records to and from JSON by way of two field tables. Reading and
 * writing a type use the same table, so a key's name, place and optional mark are stated once for
 * both directions. The functions for whole texts and for single pretty entries hand over to the
 * JSON layer.
 */
#include "usb-core/records/usb_transfer_json.h"

#include "usb-core/json/binding.h"

namespace quillon {
namespace {

// The order also fixes the array form: [128,6,256,0,18] sets bmRequestType to 128 and wLength to
// 18.
constexpr std::array kSetupFields{
    field<&UsbSetupPacket::bmRequestType>("bmRequestType"), field<&UsbSetupPacket::bRequest>("bRequest"),
    field<&UsbSetupPacket::wValue>("wValue"),               field<&UsbSetupPacket::wIndex>("wIndex"),
    field<&UsbSetupPacket::wLength>("wLength"),
};

// Moving an entry changes the written key order and the meaning of positions in the array form.
// Presence::Optional lets an object omit the key, but an array still needs all 17 elements.
constexpr std::array kTransferFields{
    field<&UsbTransfer::id>("id"),
    field<&UsbTransfer::timestamp>("timestamp"),
    field<&UsbTransfer::urbId>("urbId"),
    field<&UsbTransfer::eventType>("eventType"),
    field<&UsbTransfer::deviceKey>("deviceKey"),
    field<&UsbTransfer::bus>("bus", Presence::Optional),
    field<&UsbTransfer::address>("address", Presence::Optional),
    field<&UsbTransfer::direction>("direction"),
    field<&UsbTransfer::endpoint>("endpoint"),
    field<&UsbTransfer::endpointLabel>("endpointLabel"),
    field<&UsbTransfer::transferType>("transferType"),
    field<&UsbTransfer::status>("status", Presence::Optional),
    field<&UsbTransfer::requestedLength>("requestedLength"),
    field<&UsbTransfer::actualLength>("actualLength"),
    field<&UsbTransfer::capturedLength>("capturedLength"),
    field<&UsbTransfer::setup>("setup", Presence::Optional),
    field<&UsbTransfer::dataRef>("dataRef", Presence::Optional),
};

}  // namespace

bool read_value(JsonReader& r, UsbSetupPacket& out) { return read_record(r, kSetupFields, "UsbSetupPacket", out); }
void write_value(JsonWriter& w, const UsbSetupPacket& setup) { write_record(w, kSetupFields, setup); }
bool read_value(JsonReader& r, UsbTransfer& out) { return read_record(r, kTransferFields, "UsbTransfer", out); }
void write_value(JsonWriter& w, const UsbTransfer& transfer) { write_record(w, kTransferFields, transfer); }

void write_transfer_json(std::string& out, const UsbTransfer& transfer) { append_compact_json(out, transfer); }

Result<UsbTransfer> read_transfer_json(std::string_view text) { return read_json_document<UsbTransfer>(text); }

// The optional sits inside the Result, so null is a success without a packet, distinct from a
// failed read.
Result<std::optional<UsbSetupPacket>> read_setup_packet_json(std::string_view text) {
  return read_json_document<std::optional<UsbSetupPacket>>(text);
}

// Needs an object open in the writer; an absent packet still writes its key, with null.
void write_setup_field_pretty(JsonWriter& w, std::string_view key, const std::optional<UsbSetupPacket>& setup) {
  w.key(key);
  write_value(w, setup);
}

void write_direction_field_pretty(JsonWriter& w, std::string_view key, UsbDirection direction) {
  w.key(key);
  write_value(w, direction);
}

void write_transfer_type_field_pretty(JsonWriter& w, std::string_view key, UsbTransferType type) {
  w.key(key);
  write_value(w, type);
}

}  // namespace quillon
