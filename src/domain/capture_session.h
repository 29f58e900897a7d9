#pragma once
// One whole capture as a value, as it travels between the worker, the session
// file, the exporters and the session model.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/records/session_view.h"
#include "domain/transaction_row.h"

namespace quillon {

struct CaptureSession {
  SessionView snapshot;
  std::string title;
  ChunkedList<PreviewedTransfer> records;  // URB events in capture order
  ChunkedList<TransactionRow> rows;         // build_transaction_index of the records
  PayloadMap payloads;                     // keyed by packet id
  UsbmonIsoMap usbmonIso;                  // keyed by packet id

  bool operator==(const CaptureSession&) const = default;
};

// What a save or export writes: a session that no longer changes, handed to
// the worker and shared by the copies of its request. Whichever copy lets go
// last frees it, which for a request is the worker.
class SessionToWrite {
 public:
  SessionToWrite() : session_(std::make_shared<const CaptureSession>()) {}
  SessionToWrite(CaptureSession session)  // NOLINT(google-explicit-constructor)
      : session_(std::make_shared<const CaptureSession>(std::move(session))) {}

  const CaptureSession& get() const { return *session_; }

  bool operator==(const SessionToWrite& other) const { return get() == other.get(); }

 private:
  std::shared_ptr<const CaptureSession> session_;
};

}  // namespace quillon
