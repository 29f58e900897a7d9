#pragma once
// The PDF "USB Lab Report": a title, a block of key facts and the sections
// built from a capture session, rendered by the report engine.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/capture_session.h"
#include "pdf-core/report/report_document.h"
#include "usb-core/records/device.h"
#include "usb-core/result.h"

namespace quillon {

// The cells of one device inventory row: name, "VID:PID", bus and address,
// manufacturer, serial, speed, device class.
std::array<std::string, 7> describe_device_label(const UsbDeviceSummary& device);

// The report's document; `generated_at` is the "Generated" value.
ReportDocument build_lab_report_document(const CaptureSession& session, ChunkedSpan<PreviewedTransfer> records,
                                         std::string_view generated_at);

// The report's PDF bytes, generated now; the error is the report's own text
// (for example "report font does not contain U+1F600").
Result<std::vector<std::uint8_t>> build_lab_report(const CaptureSession& session,
                                                   ChunkedSpan<PreviewedTransfer> records);
Result<std::vector<std::uint8_t>> build_lab_report(const CaptureSession& session,
                                                   ChunkedSpan<PreviewedTransfer> records,
                                                   std::string_view generated_at);

}  // namespace quillon
