/*
 * Maps a catalogue byte to a lab and a lab to its script, passing the entry's id and title along
 * so that kLabCatalogue stays the one place that names a session.
 */
#include "backend/capture/lab/lab_capture.h"

namespace quillon {

std::optional<LabCapture> lab_capture_from_value(std::uint8_t value) {
  if (value >= kLabCatalogue.size()) return std::nullopt;
  // The cast relies on the enumerators running from 0 without gaps, in step with the catalogue's
  // size.
  return static_cast<LabCapture>(value);
}

const LabCatalogueEntry& lab_catalogue_entry(LabCapture lab) {
  const auto index = static_cast<std::size_t>(lab);
  // A value forced outside the catalogue falls back to the first lab rather
  // than reading past the table.
  return kLabCatalogue[index < kLabCatalogue.size() ? index : 0];
}

CaptureSession load_lab_capture(LabCapture lab) {
  const LabCatalogueEntry& entry = lab_catalogue_entry(lab);
  switch (entry.value) {
    case LabCapture::Stm32EnumStall:
      return build_stm32_lab_capture(entry.id, entry.title, false);
    case LabCapture::Stm32EnumGolden:
      return build_stm32_lab_capture(entry.id, entry.title, true);
    case LabCapture::HidKeyboardJitter:
      return build_hid_lab_capture(entry.id, entry.title);
    case LabCapture::CdcAtModem:
      return build_cdc_lab_capture(entry.id, entry.title);
    case LabCapture::MscScsiSense:
      return build_msc_lab_capture(entry.id, entry.title);
  }
  // Each catalogue value returns above; this return gives the function a result on the remaining
  // path.
  return build_stm32_lab_capture(entry.id, entry.title, false);
}

}  // namespace quillon
