#pragma once
// JSON form of a text map (the session metadata): one object, keys ascending.
#include <string>
#include <string_view>

#include "usb-core/records/text_map.h"
#include "usb-core/result.h"

namespace quillon {

void write_text_map_json(std::string& out, const TextMap& map);
// Any object of text values; a repeated key keeps its last value.
Result<TextMap> read_text_map_json(std::string_view text);

}  // namespace quillon
