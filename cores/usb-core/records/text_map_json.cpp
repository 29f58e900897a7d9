/*
 * Converts a text map to compact JSON, appended to the caller's string, and back.
 */
#include "usb-core/records/text_map_json.h"

#include "usb-core/json/binding.h"

namespace quillon {

void write_text_map_json(std::string& out, const TextMap& map) { append_compact_json(out, map); }

Result<TextMap> read_text_map_json(std::string_view text) { return read_json_document<TextMap>(text); }

}  // namespace quillon
