#pragma once
// The generated usbmon capture (usbmon_capture_generator.h) as a session
// whose packet ids take one of the forms a session file may hold
// (domain/testing/packet_id_forms.h), for measuring what opening, exporting
// and viewing cost by the shape of the ids rather than their number. The
// session has HID reports, bulk payloads, descriptors, findings and a
// bookmark every 500 records; it is numbered as a live session is (no source
// file), so that frame numbers come from the records' places.
#include <cstddef>
#include <string>

#include "backend/capture/import/capture_import.h"
#include "domain/testing/packet_id_forms.h"
#include "usbmon_capture_generator.h"

namespace quillon::bench {

inline Result<CaptureSession> id_forms_session(std::size_t events, testing::PacketIdForm form) {
  const std::vector<std::uint8_t> bytes = generate_usbmon_capture(events);
  Result<CaptureSession> session = import_capture(ByteSpan(bytes.data(), bytes.size()), "generated.pcap");
  if (!session) return session;
  session->snapshot.metadata.erase("sourcePath");
  for (std::size_t i = 0; i < session->records.size(); i += 500) {
    SessionAnnotation note;
    note.id = "note-" + std::to_string(i / 500 + 1);
    note.targetKind = "packet";
    note.targetId = session->records[i].transfer.id.str();
    note.text = "bookmark " + std::to_string(i / 500 + 1);
    note.createdAt = "2026-01-01T00:00:00.000Z";
    session->snapshot.annotations.push_back(std::move(note));
  }
  testing::rename_packet_ids(*session, form);
  return session;
}

}  // namespace quillon::bench
