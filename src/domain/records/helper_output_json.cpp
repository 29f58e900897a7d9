/*
 * Reads the helper's reply into a HelperOutput by way of one table that ties each JSON key to its
 * member.
 */
#include "domain/records/helper_output_json.h"

#include "usb-core/json/binding.h"

namespace quillon {
namespace {

// The order counts: the array form is matched by position, so the second element sets cancelled.
constexpr std::array kHelperFields{
    field<&HelperOutput::success>("success"),
    field<&HelperOutput::cancelled>("cancelled"),
    field<&HelperOutput::usbmonLoaded>("usbmonLoaded"),
    field<&HelperOutput::aclAppliedPaths>("aclAppliedPaths"),
    field<&HelperOutput::udevRuleInstalled>("udevRuleInstalled"),
    field<&HelperOutput::needsRestart>("needsRestart"),
    field<&HelperOutput::message>("message"),
};

}  // namespace

bool read_value(JsonReader& r, HelperOutput& out) { return read_record(r, kHelperFields, "HelperOutput", out); }

Result<HelperOutput> read_helper_output_json(std::string_view text) { return read_json_document<HelperOutput>(text); }

}  // namespace quillon
