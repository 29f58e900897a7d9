#pragma once
// JSON form of the capture state, the capture request and the adapter.
#include <string>
#include <string_view>

#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/records/capture.h"
#include "usb-core/result.h"

namespace quillon {

void write_capture_state_json(std::string& out, const CaptureState& state);
void write_capture_state_pretty(JsonWriter& w, const CaptureState& state);
Result<CaptureState> read_capture_state_json(std::string_view text);

void write_capture_request_json(std::string& out, const CaptureRequest& request);
void write_capture_request_pretty(JsonWriter& w, const CaptureRequest& request);
Result<CaptureRequest> read_capture_request_json(std::string_view text);

// Adapters are only ever written (inside the exported snapshot).
void write_adapter_pretty(JsonWriter& w, const CaptureAdapter& adapter);

bool read_value(JsonReader& r, CaptureState& out);
void write_value(JsonWriter& w, const CaptureState& state);
bool read_value(JsonReader& r, CaptureRequest& out);
void write_value(JsonWriter& w, const CaptureRequest& request);
void write_value(JsonWriter& w, const CaptureAdapter& adapter);

}  // namespace quillon
