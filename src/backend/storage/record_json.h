/*
 * Turns the session's records into JSON text and back by handing each one to the reader or writer
 * that its own header provides. Writing goes through overloads that the argument's type selects,
 * each naming its writer to one shared helper that owns the output string. Reading goes through
 * explicit specializations, since a return type cannot select an overload, so callers spell the
 * type out, as in record_from_json<Diagnostic>(text). The same twelve types appear on both sides,
 * and no state is kept between calls.
 */
#pragma once
// The records' one compact JSON form, as the session file's `json` columns
// hold it: one overload set for writing and one template for reading, so the
// table code can stay generic.
#include <string>
#include <string_view>

#include "domain/records/session_view_json.h"
#include "usb-core/records/capture_json.h"
#include "usb-core/records/decoded_event_json.h"
#include "usb-core/records/descriptor_node_json.h"
#include "usb-core/records/device_json.h"
#include "usb-core/records/diagnostic_json.h"
#include "usb-core/records/statistics_json.h"
#include "usb-core/records/text_map_json.h"
#include "usb-core/records/trigger_filter_json.h"
#include "usb-core/records/usb_transfer_json.h"
#include "usb-core/result.h"

namespace quillon {

// The writers cannot fail on these records.
template <class Record, void (*Write)(std::string&, const Record&)>
std::string compact_json(const Record& record) {
  // Write gets a fresh empty string by reference, so the result holds this record's text alone.
  // Because Write is a template argument typed on Record, pairing a record with another record's
  // writer does not compile.
  std::string out;
  Write(out, record);
  return out;
}

// To make a new record type storable both ways, add an overload here and a specialization of
// record_from_json below.
inline std::string record_to_json(const UsbTransfer& r) { return compact_json<UsbTransfer, write_transfer_json>(r); }
inline std::string record_to_json(const UsbDeviceSummary& r) { return compact_json<UsbDeviceSummary, write_device_json>(r); }
inline std::string record_to_json(const UsbDescriptorNode& r) {
  return compact_json<UsbDescriptorNode, write_descriptor_node_json>(r);
}
inline std::string record_to_json(const DecodedEvent& r) { return compact_json<DecodedEvent, write_decoded_event_json>(r); }
inline std::string record_to_json(const Diagnostic& r) { return compact_json<Diagnostic, write_diagnostic_json>(r); }
inline std::string record_to_json(const TimelineEvent& r) {
  return compact_json<TimelineEvent, write_timeline_event_json>(r);
}
inline std::string record_to_json(const SessionAnnotation& r) {
  return compact_json<SessionAnnotation, write_annotation_json>(r);
}
inline std::string record_to_json(const PacketFilter& r) { return compact_json<PacketFilter, write_filter_json>(r); }
inline std::string record_to_json(const TransferStatistics& r) {
  return compact_json<TransferStatistics, write_statistics_json>(r);
}
inline std::string record_to_json(const CaptureState& r) { return compact_json<CaptureState, write_capture_state_json>(r); }
inline std::string record_to_json(const CaptureRequest& r) {
  return compact_json<CaptureRequest, write_capture_request_json>(r);
}
inline std::string record_to_json(const TextMap& r) { return compact_json<TextMap, write_text_map_json>(r); }

// Declared without a body on purpose of dispatch: asking for a type that has no specialization
// still compiles, but fails at link time. Malformed text is reported through the Result, so check
// it before taking the record.
template <class Record>
Result<Record> record_from_json(std::string_view text);

// A full specialization is an ordinary function, not a template, so each needs its own inline;
// without it, two source files including this header would define the function twice.
template <>
inline Result<UsbTransfer> record_from_json<UsbTransfer>(std::string_view t) { return read_transfer_json(t); }
template <>
inline Result<UsbDeviceSummary> record_from_json<UsbDeviceSummary>(std::string_view t) { return read_device_json(t); }
template <>
inline Result<UsbDescriptorNode> record_from_json<UsbDescriptorNode>(std::string_view t) {
  return read_descriptor_node_json(t);
}
template <>
inline Result<DecodedEvent> record_from_json<DecodedEvent>(std::string_view t) { return read_decoded_event_json(t); }
template <>
inline Result<Diagnostic> record_from_json<Diagnostic>(std::string_view t) { return read_diagnostic_json(t); }
template <>
inline Result<TimelineEvent> record_from_json<TimelineEvent>(std::string_view t) { return read_timeline_event_json(t); }
template <>
inline Result<SessionAnnotation> record_from_json<SessionAnnotation>(std::string_view t) {
  return read_annotation_json(t);
}
template <>
inline Result<PacketFilter> record_from_json<PacketFilter>(std::string_view t) { return read_filter_json(t); }
template <>
inline Result<TransferStatistics> record_from_json<TransferStatistics>(std::string_view t) {
  return read_statistics_json(t);
}
template <>
inline Result<CaptureState> record_from_json<CaptureState>(std::string_view t) { return read_capture_state_json(t); }
template <>
inline Result<CaptureRequest> record_from_json<CaptureRequest>(std::string_view t) {
  return read_capture_request_json(t);
}
// As with the other specializations, this must be declared before any code that calls it for its
// type.
template <>
inline Result<TextMap> record_from_json<TextMap>(std::string_view t) { return read_text_map_json(t); }

}  // namespace quillon
