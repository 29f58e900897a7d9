#pragma once
// The descriptor decoders' own words in the window's language: node titles
// and kinds, field names, class, subclass and language names. The decoders
// store English, which saved sessions and exports carry; the views look each
// stored text up here by its English wording (or its kind) and show it in the
// active language, and show anything unknown (vendor strings, values) as
// stored. Static data and pure functions; GUI thread only where a context is
// read.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Context;
}

namespace quillon {

std::span<const orvik::CatalogEntry> descriptor_words_base();
orvik::Catalog descriptor_words_in(orvik::Language language);

// A node's title: "Device Descriptor", "Interface 0 CDC Control",
// "Endpoint 0x81 IN", "String Descriptor 2", a title ending in " (re-read)".
std::string localize_descriptor_title(const orvik::Catalog& words, std::string_view title);
// A node's kind as the detail pane names it: "device-descriptor" reads
// "device descriptor" in English.
std::string localize_descriptor_kind(const orvik::Catalog& words, std::string_view kind);
// A field's name: "Configurations", "Max Packet Size".
std::string localize_descriptor_field(const orvik::Catalog& words, std::string_view key);
// A USB class's name as the decoders give it ("Miscellaneous", "CDC Control").
std::string localize_class_name(const orvik::Catalog& words, std::string_view name);
// A device's name that the capture made from its place on the bus
// ("USB Device Bus 3 Addr 1 (1d6b:0002)"); any other name as it is.
std::string localize_device_name(const orvik::Catalog& words, std::string_view name);
// A field's value: the names inside class, language and packet-size values;
// anything else as stored.
std::string localize_descriptor_value(const orvik::Catalog& words, std::string_view key, std::string_view value);
// A node's one-line summary from its fields: the first two as "key: value",
// joined by " · ".
std::string localize_descriptor_summary(const orvik::Catalog& words,
                                        std::span<const std::pair<std::string, std::string>> fields);

}  // namespace quillon
