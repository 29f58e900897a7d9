/*
 * Sorts failed URB events into real faults and failures that are expected. completion_verdict
 * tries its cases in a fixed order and the first match decides, so Fault is what remains when no
 * excuse applies. For a stalled control transfer it asks allowed_stall_reason, which judges the
 * setup packet together with what is known of the device. Where a rule depends on the device,
 * missing knowledge leans towards allowing the stall.
 */
#include "usb-core/stats/completion_verdict.h"

namespace quillon {
namespace {

constexpr std::uint8_t kRequestGetStatus = 0;
constexpr std::uint8_t kRequestClearFeature = 1;
constexpr std::uint8_t kRequestSetFeature = 3;
constexpr std::uint8_t kRequestGetDescriptor = 6;
constexpr std::uint8_t kDescriptorString = 3;
constexpr std::uint8_t kDescriptorDeviceQualifier = 6;
constexpr std::uint8_t kDescriptorOtherSpeed = 7;

constexpr std::uint8_t kHidGetIdle = 0x02;
constexpr std::uint8_t kHidSetIdle = 0x0A;
constexpr std::uint8_t kHidSetProtocol = 0x0B;
constexpr std::uint8_t kClassHid = 3;
constexpr std::uint8_t kSubclassBoot = 1;
constexpr std::uint8_t kProtocolKeyboard = 1;

// The mask keeps the direction and type bits and drops the recipient, so 0x80 (device) and 0x81
// (interface) both match, while the class request 0xA1 gives 0xA0 and does not.
bool is_get_descriptor(const UsbSetupPacket& setup) {
  return setup.bRequest == kRequestGetDescriptor && (setup.bmRequestType & 0xE0) == 0x80;
}

// A missing device or speed gives false, which means "not known to be high-speed" and not "known
// to be slower".
bool known_high_speed(const UsbDeviceSummary* device) {
  return device != nullptr && device->speed && *device->speed == "480";
}

// The result points into the device's own interface list, so it is valid only as long as that list
// is. If a number occurs twice, the first entry is used.
const UsbInterfaceSummary* find_interface(const UsbDeviceSummary* device, std::uint8_t number) {
  if (device == nullptr) return nullptr;
  for (const UsbInterfaceSummary& i : device->interfaces) {
    if (i.number == number) return &i;
  }
  return nullptr;
}

// HID requests an interface need not support: SET_IDLE and GET_IDLE are
// required only of a boot keyboard, SET_PROTOCOL only of a boot interface.
// An interface the session does not know is not known to need them; one
// known to be of another class gives the request codes another meaning.
std::optional<std::string_view> optional_hid_request(const UsbSetupPacket& setup, const UsbDeviceSummary* device) {
  // Class requests to an interface: 0x21 goes to the device, 0xA1 comes from it. Other request
  // types cannot match, even with the same request code.
  const bool out = setup.bmRequestType == 0x21;
  const bool in = setup.bmRequestType == 0xA1;
  const bool idle = (out && setup.bRequest == kHidSetIdle) || (in && setup.bRequest == kHidGetIdle);
  const bool protocol = out && setup.bRequest == kHidSetProtocol;
  if (!idle && !protocol) return std::nullopt;
  // For a request to an interface, the low byte of wIndex is the interface number.
  const UsbInterfaceSummary* interface = find_interface(device, static_cast<std::uint8_t>(setup.wIndex & 0xFF));
  if (interface != nullptr) {
    if (interface->classCode != kClassHid) return std::nullopt;
    // A boot interface that is not a keyboard, such as a boot mouse, must accept SET_PROTOCOL but
    // may still stall SET_IDLE and GET_IDLE.
    const bool boot = interface->subclassCode == kSubclassBoot;
    if (protocol && boot) return std::nullopt;
    if (idle && boot && interface->protocolCode == kProtocolKeyboard) return std::nullopt;
  }
  if (protocol) {
    return "HID SET_PROTOCOL, which only a boot interface must support";
  }
  return setup.bRequest == kHidSetIdle ? "HID SET_IDLE, which only a boot keyboard must support"
                                       : "HID GET_IDLE, which only a boot keyboard must support";
}

}  // namespace

// Gives no value when the stall has no known excuse. The texts are string literals, so the
// returned view stays valid.
std::optional<std::string_view> allowed_stall_reason(const UsbSetupPacket& setup, const UsbDeviceSummary* device) {
  if (is_get_descriptor(setup)) {
    // The high byte of wValue is the descriptor type and the low byte its index: 0x0302 asks for
    // string 2.
    const auto type = static_cast<std::uint8_t>(setup.wValue >> 8);
    if (type == kDescriptorDeviceQualifier && !known_high_speed(device)) {
      return "GET_DESCRIPTOR(Device Qualifier), which a full-speed device must stall (a high-speed device answers "
             "it)";
    }
    if (type == kDescriptorOtherSpeed && !known_high_speed(device)) {
      return "GET_DESCRIPTOR(Other Speed Configuration), which a full-speed device must stall (a high-speed device "
             "answers it)";
    }
    if (type == kDescriptorString) {
      return "GET_DESCRIPTOR(String), which a device stalls for a string it does not have";
    }
    // A stall of another descriptor type, such as the device descriptor, has no excuse.
    return std::nullopt;
  }
  // Hub class requests to a port (GET_STATUS, CLEAR_FEATURE, SET_FEATURE):
  // a hub stalls them for a port it does not have.
  if ((setup.bmRequestType & 0x7F) == 0x23 &&
      (setup.bRequest == kRequestGetStatus || setup.bRequest == kRequestClearFeature ||
       setup.bRequest == kRequestSetFeature)) {
    // Clearing bit 7 lets both directions match: GET_STATUS arrives as 0xA3, the feature requests
    // as 0x23.
    return "a hub port request (GET_STATUS/SET_FEATURE/CLEAR_FEATURE), which a hub stalls for a port it does not "
           "have";
  }
  return optional_hid_request(setup, device);
}

CompletionVerdict completion_verdict(const UsbTransfer& transfer, const VerdictContext& context) {
  if (!transfer.status || *transfer.status >= 0) return CompletionVerdict::NoFailure;
  const bool callback = transfer.eventType == kEventCallback;
  // A submission can carry a negative status without having failed: usbmon records -115
  // (EINPROGRESS) while the URB is under way.
  if (!callback && transfer.eventType != kEventSubmitError) return CompletionVerdict::NoFailure;
  const std::int32_t status = *transfer.status;
  // Only a callback can be routine; a submit error with the same status goes on to the checks
  // below. The timeout test comes first within this case, or a control request that timed out
  // would pass as routine.
  if (callback && is_routine_failure_status(status)) {
    return is_control_timeout(status, transfer.transferType, context.waitedUs) ? CompletionVerdict::TimedOut
                                                                              : CompletionVerdict::Routine;
  }
  if (is_shutdown_status(status)) return CompletionVerdict::Teardown;
  // No answer is excused only when the device is known to be gone; otherwise the status goes on
  // and can end as a fault.
  if (is_no_answer_status(status) && context.deviceGone) return CompletionVerdict::Teardown;
  if (is_stall_status(status) && transfer.transferType == UsbTransferType::Bulk && context.commandPassed) {
    return CompletionVerdict::AllowedStall;
  }
  if (is_stall_status(status) && transfer.transferType == UsbTransferType::Control) {
    // The context's packet takes precedence over the one in the record itself. With neither, the
    // request is unknown, no excuse can be found and the stall counts as a fault.
    const UsbSetupPacket* setup = context.setup != nullptr ? context.setup
                                  : transfer.setup         ? &*transfer.setup
                                                           : nullptr;
    if (setup != nullptr && allowed_stall_reason(*setup, context.device)) return CompletionVerdict::AllowedStall;
  }
  return CompletionVerdict::Fault;
}

}  // namespace quillon
