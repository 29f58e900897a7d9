/*
 * Declares the JSON entry points for devices and for single interfaces. Each record has a compact
 * form written to a string, a pretty form written to the caller's writer, and a reader that
 * returns the record or an error.
 */
#pragma once
// JSON form of devices and their interfaces.
#include <string>
#include <string_view>

#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/records/device.h"
#include "usb-core/result.h"

namespace quillon {

void write_device_json(std::string& out, const UsbDeviceSummary& device);
void write_device_pretty(JsonWriter& w, const UsbDeviceSummary& device);
void write_interface_json(std::string& out, const UsbInterfaceSummary& interface_summary);
void write_interface_pretty(JsonWriter& w, const UsbInterfaceSummary& interface_summary);
Result<UsbDeviceSummary> read_device_json(std::string_view text);
Result<UsbInterfaceSummary> read_interface_json(std::string_view text);

// The two pairs of overloads differ only in record type, and take a reader or writer that the
// caller already has.
bool read_value(JsonReader& r, UsbInterfaceSummary& out);
void write_value(JsonWriter& w, const UsbInterfaceSummary& interface_summary);
bool read_value(JsonReader& r, UsbDeviceSummary& out);
void write_value(JsonWriter& w, const UsbDeviceSummary& device);

}  // namespace quillon
