#pragma once
// The five built-in lab captures: scripted recordings of four USB devices that
// show typical firmware faults, and one clean reference enumeration.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/capture_session.h"

namespace quillon {

enum class LabCapture : std::uint8_t {
  Stm32EnumStall = 0,
  Stm32EnumGolden = 1,
  HidKeyboardJitter = 2,
  CdcAtModem = 3,
  MscScsiSense = 4,
};

struct LabCatalogueEntry {
  LabCapture value;
  std::string_view id;     // becomes the session id
  std::string_view title;  // becomes the session title
};

inline constexpr std::array<LabCatalogueEntry, 5> kLabCatalogue{{
    {LabCapture::Stm32EnumStall, "lab-stm32-enum-stall", "STM32H7 \u2014 Bulk STALL & BOS Failure"},
    {LabCapture::Stm32EnumGolden, "lab-stm32-enum-golden", "STM32H7 \u2014 Reference Capture"},
    {LabCapture::HidKeyboardJitter, "lab-hid-keyboard-jitter", "HID Keyboard & Mouse \u2014 Jitter"},
    {LabCapture::CdcAtModem, "lab-cdc-at-modem", "CDC-ACM Modem \u2014 AT Handshake"},
    {LabCapture::MscScsiSense, "lab-msc-scsi-sense", "Mass Storage BOT \u2014 SCSI Error"},
}};

// The lab with this catalogue value; nothing for a byte outside 0..4.
std::optional<LabCapture> lab_capture_from_value(std::uint8_t value);

const LabCatalogueEntry& lab_catalogue_entry(LabCapture lab);

// Builds the lab from nothing; the same lab built twice gives equal sessions.
CaptureSession load_lab_capture(LabCapture lab);

// The scripts themselves. The STM32 sensor hub script gives the failing
// enumeration with `golden` clear and the clean reference with it set.
CaptureSession build_stm32_lab_capture(std::string_view lab_id, std::string_view title, bool golden);
CaptureSession build_hid_lab_capture(std::string_view lab_id, std::string_view title);
CaptureSession build_cdc_lab_capture(std::string_view lab_id, std::string_view title);
CaptureSession build_msc_lab_capture(std::string_view lab_id, std::string_view title);

}  // namespace quillon
