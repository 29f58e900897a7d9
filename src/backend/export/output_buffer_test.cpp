// Streamed exports: the bytes handed to the file are those of the in-memory
// rendering, in pieces whose size does not grow with the output.
#include "backend/export/output_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "backend/capture/lab/lab_capture.h"
#include "backend/export/csv_export.h"
#include "backend/export/html_report.h"
#include "backend/export/json_export.h"
#include "backend/export/pcapng_export.h"
#include "backend/export/text_report.h"

namespace quillon {
namespace {

// What a streamed export handed on: the bytes, and its largest piece.
struct Collected {
  std::string bytes;
  std::size_t largest_piece = 0;
  std::size_t pieces = 0;
};

Collected stream(const std::function<void(ExportOutput&)>& write, std::size_t flush_bytes) {
  Collected out;
  ExportOutput output(
      [&](std::string_view piece) {
        out.bytes.append(piece);
        out.largest_piece = std::max(out.largest_piece, piece.size());
        ++out.pieces;
        return Status{};
      },
      flush_bytes);
  write(output);
  EXPECT_TRUE(output.finish().ok());
  EXPECT_TRUE(output.text().empty());
  return out;
}

// A session whose transfers all name one large payload: every export that
// writes payloads repeats it once per transfer.
CaptureSession one_payload_named_by_many(std::size_t transfers, std::size_t payload_bytes) {
  CaptureSession session = load_lab_capture(LabCapture::MscScsiSense);
  const PayloadBytes shared(payload_bytes, 0xA5);
  session.records.resize(std::min(session.records.size(), std::size_t{1}));
  const PreviewedTransfer model = session.records.front();
  session.records.clear();
  session.payloads.clear();
  for (std::size_t i = 0; i < transfers; ++i) {
    PreviewedTransfer r = model;
    r.transfer.id = "packet-" + std::to_string(i + 1);
    r.transfer.dataRef = "payload-shared";
    session.records.push_back(r);
    session.payloads[r.transfer.id] = shared;
  }
  return session;
}

// A session whose view holds many decoded events and timeline entries: the
// JSON export's view part is as large as its rows.
CaptureSession many_view_records(std::size_t copies) {
  CaptureSession session = load_lab_capture(LabCapture::MscScsiSense);
  std::vector<DecodedEvent> events;
  std::vector<TimelineEvent> timeline;
  for (std::size_t i = 0; i < copies; ++i) {
    for (const DecodedEvent& event : session.snapshot.decodedEvents) events.push_back(event);
    for (const TimelineEvent& entry : session.snapshot.timeline) timeline.push_back(entry);
  }
  session.snapshot.decodedEvents = std::move(events);
  session.snapshot.timeline = std::move(timeline);
  return session;
}

TEST(StreamedExport, EveryKindHandsOnItsRenderingInBoundedPieces) {
  constexpr std::size_t kFlush = 64 * 1024;
  constexpr std::size_t kPayload = 1 << 20;
  const CaptureSession lab = load_lab_capture(LabCapture::MscScsiSense);
  const CaptureSession heavy = one_payload_named_by_many(24, kPayload);
  const CaptureSession eventful = many_view_records(1000);
  ASSERT_GT(render_json_export(eventful).size(), 16 * kFlush);
  struct Case {
    const char* name;
    const CaptureSession& session;
    std::function<void(const CaptureSession&, ExportOutput&)> write;
    std::function<std::string(const CaptureSession&)> render;
    std::size_t largest_entry;  // the most one entry adds past a piece
  };
  const Case cases[] = {
      {"pcapng", lab, write_pcapng_export, render_pcapng_export, 0},
      {"csv", lab, write_csv_export, render_csv_export, 0},
      {"html", lab, write_html_report, render_html_report, 0},
      {"json", lab, write_json_export, render_json_export, 0},
      {"text", lab, write_text_report, render_text_report, 0},
      // One packet block carries the whole payload; the hex of a payload is
      // written 256 KiB of bytes at a time.
      {"pcapng of a repeated payload", heavy, write_pcapng_export, render_pcapng_export, kPayload + 128},
      {"json of a repeated payload", heavy, write_json_export, render_json_export, 3 * 256 * 1024},
      // The view's events and timeline are handed on as they are written.
      {"json of many view records", eventful, write_json_export, render_json_export, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Collected streamed = stream([&](ExportOutput& out) { c.write(c.session, out); }, kFlush);
    EXPECT_EQ(streamed.bytes, c.render(c.session));
    // Rows and blocks are small next to the piece size: a piece is the
    // piece size and at most one more entry.
    EXPECT_LE(streamed.largest_piece, kFlush + std::max<std::size_t>(c.largest_entry, 8 * 1024));
  }
}

TEST(StreamedExport, TheSinksFirstFailureStopsTheExportAndIsReturned) {
  const CaptureSession heavy = one_payload_named_by_many(16, 256 * 1024);
  std::size_t calls = 0;
  ExportOutput output(
      [&](std::string_view) {
        ++calls;
        return Status(make_error("file too large"));
      },
      4096);
  write_pcapng_export(heavy, output);
  const Status done = output.finish();
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "file too large");
  EXPECT_EQ(calls, 1u);  // nothing more was made once the file refused bytes
}

}  // namespace
}  // namespace quillon
