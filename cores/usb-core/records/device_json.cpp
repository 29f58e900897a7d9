/*
 * Converts devices and their interfaces to and from JSON, with one field table for each of the two
 * records. A device's interfaces row holds a list of the other record, so reading or writing a
 * device also uses the interface table. An interface can also be read or written as a document of
 * its own.
 */
#include "usb-core/records/device_json.h"

#include "usb-core/json/binding.h"

namespace quillon {
namespace {

// className is the only required key; an interface given as just {} is refused. Optional rows are
// still written, as null when empty.
constexpr std::array kInterfaceFields{
    field<&UsbInterfaceSummary::number>("number", Presence::Optional),
    field<&UsbInterfaceSummary::className>("className"),
    field<&UsbInterfaceSummary::classCode>("classCode", Presence::Optional),
    field<&UsbInterfaceSummary::subclassCode>("subclassCode", Presence::Optional),
    field<&UsbInterfaceSummary::protocolCode>("protocolCode", Presence::Optional),
    field<&UsbInterfaceSummary::driver>("driver", Presence::Optional),
};

// key, platform and interfaces are required, and an empty interface list must be given as []. Row
// order sets both the order of written keys and the positions in the array form, so moving a row
// changes what existing arrays mean.
constexpr std::array kDeviceFields{
    field<&UsbDeviceSummary::key>("key"),
    field<&UsbDeviceSummary::platform>("platform"),
    field<&UsbDeviceSummary::bus>("bus", Presence::Optional),
    field<&UsbDeviceSummary::address>("address", Presence::Optional),
    field<&UsbDeviceSummary::vid>("vid", Presence::Optional),
    field<&UsbDeviceSummary::pid>("pid", Presence::Optional),
    field<&UsbDeviceSummary::manufacturer>("manufacturer", Presence::Optional),
    field<&UsbDeviceSummary::product>("product", Presence::Optional),
    field<&UsbDeviceSummary::serial>("serial", Presence::Optional),
    field<&UsbDeviceSummary::usbVersion>("usbVersion", Presence::Optional),
    field<&UsbDeviceSummary::deviceClass>("deviceClass", Presence::Optional),
    field<&UsbDeviceSummary::speed>("speed", Presence::Optional),
    field<&UsbDeviceSummary::interfaces>("interfaces"),
};

}  // namespace

// The record name passed here appears in error messages, such as "expected struct
// UsbInterfaceSummary", so changing it changes texts that the tests compare.
bool read_value(JsonReader& r, UsbInterfaceSummary& out) {
  return read_record(r, kInterfaceFields, "UsbInterfaceSummary", out);
}
void write_value(JsonWriter& w, const UsbInterfaceSummary& interface_summary) {
  write_record(w, kInterfaceFields, interface_summary);
}
bool read_value(JsonReader& r, UsbDeviceSummary& out) { return read_record(r, kDeviceFields, "UsbDeviceSummary", out); }
void write_value(JsonWriter& w, const UsbDeviceSummary& device) { write_record(w, kDeviceFields, device); }

void write_device_json(std::string& out, const UsbDeviceSummary& device) { append_compact_json(out, device); }
void write_device_pretty(JsonWriter& w, const UsbDeviceSummary& device) { write_value(w, device); }
void write_interface_json(std::string& out, const UsbInterfaceSummary& interface_summary) {
  append_compact_json(out, interface_summary);
}
void write_interface_pretty(JsonWriter& w, const UsbInterfaceSummary& interface_summary) {
  write_value(w, interface_summary);
}
Result<UsbDeviceSummary> read_device_json(std::string_view text) { return read_json_document<UsbDeviceSummary>(text); }
Result<UsbInterfaceSummary> read_interface_json(std::string_view text) {
  return read_json_document<UsbInterfaceSummary>(text);
}

}  // namespace quillon
