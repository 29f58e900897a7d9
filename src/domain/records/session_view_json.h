#pragma once
// JSON form of the session snapshot (written only, pretty, inside the JSON
// export) and of annotations.
#include <string>
#include <string_view>

#include "domain/records/session_view.h"
#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/result.h"

namespace quillon {

// The snapshot as an indented object at the writer's current depth.
void write_session_view_pretty(JsonWriter& w, const SessionView& view);
// The entry "view" of the enclosing pretty object.
void write_view_field_pretty(JsonWriter& w, const SessionView& view);

void write_annotation_json(std::string& out, const SessionAnnotation& annotation);
void write_annotation_pretty(JsonWriter& w, const SessionAnnotation& annotation);
Result<SessionAnnotation> read_annotation_json(std::string_view text);

bool read_value(JsonReader& r, SessionAnnotation& out);
void write_value(JsonWriter& w, const SessionAnnotation& annotation);

}  // namespace quillon
