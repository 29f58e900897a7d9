#pragma once
// One whole capture as a value, as it travels between the worker, the session
// file, the exporters and the session model.
#include <string>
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

}  // namespace quillon
