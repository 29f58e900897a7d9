// Feeds arbitrary text to every record reader. Besides "no crash", a record
// that reads must write a text that reads back to the same record and writes
// the same text again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform-core/process/tool_usage.h"
#include "usb-core/json/writer.h"
#include "usb-core/records/capture_json.h"
#include "usb-core/records/decoded_event_json.h"
#include "usb-core/records/descriptor_node_json.h"
#include "usb-core/records/device_json.h"
#include "usb-core/records/diagnostic_json.h"
#include "usb-core/records/statistics_json.h"
#include "usb-core/records/text_map_json.h"
#include "usb-core/records/trigger_filter_json.h"
#include "usb-core/records/usb_transfer_json.h"

namespace {

// T serves only to single out Diagnostic below; the record type itself comes from what `read`
// returns.
template <class T, class Read>
void check(std::string_view text, Read read) {
  auto first = read(text);
  if (!first.ok()) {
    // Refused input is a normal outcome, but its error must name a position in the text.
    if (first.error().find(" at line ") == std::string::npos) std::abort();
    return;
  }
  // A confidence of infinity would come back as null, which the number readers refuse, so the
  // round trip cannot hold for it.
  if constexpr (std::is_same_v<T, quillon::Diagnostic>) {
    if (!std::isfinite(first->confidence)) return;  // written as null by design
  }
  // The comparison is with the first record and not with the input, since whitespace, key order
  // and unknown keys are not kept by the writer. Both layouts must read back to the same record.
  for (auto style : {quillon::JsonWriter::Style::Compact, quillon::JsonWriter::Style::Pretty}) {
    std::string written;
    quillon::JsonWriter w(written, style);
    write_value(w, *first);
    auto second = read(written);
    if (!second.ok() || !(*second == *first)) std::abort();
    std::string again;
    quillon::JsonWriter w2(again, style);
    write_value(w2, *second);
    // Comparing the texts catches what record equality misses: -0.0 equals 0.0 but is written with
    // a minus sign.
    if (again != written) std::abort();
  }
}

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quillon::answer_fuzz_target_help(*argc, *argv,
                                   "Feeds arbitrary text to every record reader and reads back what it writes.");
  return 0;
}

// The same input goes to each reader in turn, since one text may suit several record types. A
// failed check aborts the process, which the fuzzer reports as a crash; returning 0 is the normal
// end for accepted and refused text alike.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is not null-terminated, so its length must travel with it.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check<quillon::UsbTransfer>(text, quillon::read_transfer_json);
  check<quillon::UsbDeviceSummary>(text, quillon::read_device_json);
  check<quillon::UsbDescriptorNode>(text, quillon::read_descriptor_node_json);
  check<quillon::Diagnostic>(text, quillon::read_diagnostic_json);
  check<quillon::DecodedEvent>(text, quillon::read_decoded_event_json);
  check<quillon::TimelineEvent>(text, quillon::read_timeline_event_json);
  check<quillon::TransferStatistics>(text, quillon::read_statistics_json);
  check<quillon::CaptureState>(text, quillon::read_capture_state_json);
  check<quillon::CaptureRequest>(text, quillon::read_capture_request_json);
  check<quillon::CaptureTrigger>(text, quillon::read_trigger_json);
  check<quillon::PacketFilter>(text, quillon::read_filter_json);
  // The text map is written by a function that takes the output string directly and no style, so
  // it cannot go through check. Here only the maps are compared, not a second written text.
  auto map = quillon::read_text_map_json(text);
  if (map.ok()) {
    std::string written;
    quillon::write_text_map_json(written, *map);
    auto back = quillon::read_text_map_json(written);
    if (!back.ok() || *back != *map) std::abort();
  }
  return 0;
}
